# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the engine
# that runs a batch on ssh log-ins, GNU parallel's --sshlogin (-S) and
# --sshloginfile (--slf). GNU parallel sends each job to a log-in, quoted
# for its shell, so the jobs are the local engine's: every machine needs
# the package at the same paths and sees both trees at the same paths too
# (the jobs name them, VANTREL and the helper by absolute paths). Its
# functions are those of every engine (engine-local.sh).

# Whether GNU parallel's options (those after OUTPUT_DIR) name log-ins.
engine_ssh_chosen() {
  local option
  for option in "$@"; do
    case $option in
      -S*|--sshlogin|--sshlogin=*|--sshloginfile|--sshloginfile=*|--slf|--slf=*) return 0 ;;
    esac
  done
  return 1
}

engine_ssh_check() {
  engine_local_check "$@"
}

engine_ssh_finish_words() {
  engine_local_finish_words "$@"
}

# The log-ins' options stay among GNU parallel's, and so in the command
# that finishes the batch.
engine_ssh_run() {
  engine_local_run "$@"
}
