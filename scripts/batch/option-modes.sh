# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: which of
# the batch's own options go where.

# One row per option: the variable the command line sets (empty, or an
# empty array, when the option is not given), where the option goes (the
# engines of a batch, and the modes list, task and report) and what a
# command line that gives it elsewhere is told. The rows are checked in
# this order, so a command line that breaks two is told the first.
option_modes=(
  "update|local ssh slurm|--update only goes with a batch or --slurm"
  "summary_options|local ssh slurm report|--threshold, --fail-on and --range only go with a batch, --slurm or --report-only"
  "submit_dashes|slurm|-- and sbatch's options only go with --slurm"
  "tasks|slurm list task|--tasks only goes with --slurm, --list or --task"
)

# Refuses an option given where it does not go: WHERE is the engine or the
# mode of the command line.
check_option_modes() {
  local where=$1 row variable places message
  for row in "${option_modes[@]}"; do
    IFS='|' read -r variable places message <<<"$row"
    option_given "$variable" || continue
    [[ " $places " == *" $where "* ]] || fail "$message"
  done
}

option_given() {
  local -n value=$1
  [ -n "${value[*]-}" ]
}
