# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the engine
# that submits a batch to Slurm as one job array, each of whose tasks runs
# --task K --tasks M on a slice of the list (slices.sh), and a report job
# after it. Its functions are those of every engine (engine-local.sh).

# Slurm's own options come after --, not after OUTPUT_DIR.
engine_slurm_check() {
  [ $# -eq 0 ] || usage
  command -v sbatch >/dev/null && command -v scontrol >/dev/null \
    || fail "--slurm needs Slurm's commands sbatch and scontrol on the PATH"
}

engine_slurm_finish_words() {
  local option
  case $1 in
    mode) words+=(--slurm) ;;
    options) [ -z "$tasks" ] || words+=(--tasks "$tasks") ;;
    end)
      if [ ${#submit_options[@]} -gt 0 ]; then
        words+=(--)
        for option in "${submit_options[@]}"; do
          words+=("$(q "$option")")
        done
      fi
      ;;
  esac
}

# The fewest images that a task of --slurm gets when --tasks is not given:
# a task's start-up is then small beside its work.
images_per_task=100

# A job script for sbatch that writes its output to the given file (a word
# for bash), sets the variables of job_environment and runs the words given:
# bash, which reads them as printf %q quoted them (sbatch --wrap would hand
# them to sh). Slurm's own output file stays unused (/dev/null): it would
# read a % in the path as a pattern.
job_environment=
job_script() {
  local log=$1
  shift
  printf '#!/bin/bash\nexec >>%s 2>&1\n%s\nexec %s\n' "$log" "$job_environment" "$*"
}

# Submits a job script (on standard input) with sbatch, in task-logs/: the
# given options, then the user's, which may override them, then the one
# that makes the job what it is (--array, --dependency), which they may
# not; prints the job's id.
submit() {
  local what=$1 own=$2 printed id
  shift 2
  printed=$(sbatch --parsable --chdir="$task_logs" --output=/dev/null "$@" \
              ${submit_options[@]+"${submit_options[@]}"} ${own:+"$own"}) \
    || { echo "$me: sbatch refused the $what (see above)" >&2; return 1; }
  id=${printed%%;*}
  [[ $id =~ ^[0-9]+$ ]] || { echo "$me: sbatch gave no job id for the $what: $printed" >&2; return 1; }
  printf '%s\n' "$id"
}

# Lists the images, then submits one job array whose tasks measure slices
# of the list, and a report job that writes the summary once all of them
# have ended, however they ended.
engine_slurm_run() {
  local config max_array work count m kind= finish self words option array_id report_id
  config=$(scontrol show config) || fail "scontrol could not read the cluster's configuration (see above)"
  max_array=$(awk '$1 == "MaxArraySize" { print $3 }' <<<"$config")
  [[ $max_array =~ ^[0-9]+$ ]] || fail "scontrol show config tells no MaxArraySize"
  # The indices run from 0 to MaxArraySize - 1; the tasks' from 1, as the slices'.
  [ "$max_array" -ge 2 ] || fail "the cluster takes no job array with tasks from 1 (MaxArraySize is $max_array)"
  list_anew
  # A job log of a batch on one machine numbers the jobs of an older list.
  rm -f -- "$joblog"
  mkdir -p -- "$task_logs"
  work=$list
  if [ -n "$update" ]; then
    [ "$update" != content ] || kind=content
    write_stale_positions "$slice_selection"
    work=$slice_selection
  fi
  # Every image not run yet, and in batch.json the thresholds and the
  # command that finishes the batch.
  finish=$(finish_command)
  "$report" summary "$output" --command "$finish" ${summary_options[@]+"${summary_options[@]}"} >/dev/null || true
  count=$(count_entries "$work")
  [ -n "$tasks" ] || tasks=$(((count + images_per_task - 1) / images_per_task))
  m=$(slices_of "$count")
  [ "$m" -lt "$max_array" ] || m=$((max_array - 1))

  # The jobs get what they need in their scripts, whatever the cluster
  # passes of this environment.
  job_environment="export VANTREL_REPORT=$(q "$(realpath -- "$report")")"
  [ -z "${VANTREL:-}" ] || job_environment+=" VANTREL=$(q "$tool")"
  [ -z "${VANTREL_SCOPES:-}" ] || job_environment+=" VANTREL_SCOPES=$(q "$VANTREL_SCOPES")"
  self=$(q "$(realpath -- "$0")")
  array_id=
  if [ "$m" -gt 0 ]; then
    record_slices "$m" $kind
    array_id=$(submit "job array" --array=1-"$m" --job-name=vantrel-batch \
      <<<"$(job_script "$(q "$task_logs")/task-\"\$SLURM_ARRAY_TASK_ID\".out" \
              "$self" --task '"$SLURM_ARRAY_TASK_ID"' --tasks "$m" "$(q "$input")" "$(q "$output")")") \
      || exit 1
  fi
  words=("$self" --report-only "$(q "$output")")
  for option in ${summary_options[@]+"${summary_options[@]}"}; do
    words+=("$(q "$option")")
  done
  if ! report_id=$(submit "report job" "${array_id:+--dependency=afterany:$array_id}" \
                     --job-name=vantrel-batch-report \
                     <<<"$(job_script "$(q "$task_logs/report.out")" "${words[@]}")"); then
    [ -n "$array_id" ] || exit 1
    if scancel "$array_id"; then
      echo "$me: job array $array_id is cancelled: no report would follow it" >&2
    else
      echo "$me: job array $array_id could not be cancelled; when it has ended, run: $self --report-only $(q "$output")" >&2
    fi
    exit 1
  fi
  if [ -n "$array_id" ]; then
    local noun=tasks
    [ "$m" -ne 1 ] || noun=task
    echo "$me: submitted job array $array_id ($m $noun of up to $(((count + m - 1) / m)) images) and report job $report_id"
    echo "$me: watch them with: squeue -j $array_id,$report_id" >&2
  else
    echo "$me: no image to measure; submitted report job $report_id"
  fi
  echo "$me: once report job $report_id has run, the summary is in $(q "$output")/summary.csv, summary.jsonl and report.html" >&2
}
