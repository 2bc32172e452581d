# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the engine
# that runs a batch through GNU parallel on this machine. Every engine has
# the same three functions:
#   engine_NAME_check OPTION...  refuses what the engine cannot run, before
#                                anything is written; the OPTIONs are those
#                                after OUTPUT_DIR
#   engine_NAME_run OPTION...    runs or submits the batch, and exits with
#                                its status
#   engine_NAME_finish_words mode|options|end
#                                adds to the caller's words those that choose
#                                the engine in the command that finishes the
#                                batch: before the directories, after
#                                --update, at the end

# GNU parallel takes any option after OUTPUT_DIR.
engine_local_check() {
  :
}

engine_local_finish_words() {
  :
}

# Lists the images (or keeps the list of a resumed run), runs the jobs that
# are due, writes the summary and shows its tally.
engine_local_run() {
  local keep_list=false dry_run=false resumed= skipped=0 option selection total run_list
  for option in "$@"; do
    case $option in
      --resume) keep_list=true; resumed=0 ;;
      --resume-failed) keep_list=true; resumed=1 ;;
      --dry-run|--dryrun) dry_run=true ;;
    esac
  done
  ! $keep_list || [ -z "$update" ] || fail "--update lists the images anew: it does not go with $option"
  # A resumed run reads the job log back; any other run starts it anew, and
  # whatever stands at its name (a link, a FIFO) goes first.
  if $keep_list; then
    require_plain_file_or_absent "$joblog"
    skipped=$(resumed_jobs "$resumed")
  elif ! $dry_run && ! is_plain_file_or_absent "$joblog"; then
    rm -f -- "$joblog"
  fi
  if ! $keep_list || [ ! -e "$list" ]; then
    if $dry_run; then list_anew keep; else list_anew; fi
  else
    remove_stale_temporaries
    "$report" names "$output" || exit 2
  fi
  run_list=("$list" "$outputs" "$joblog")
  total=$(($(count_entries "$list") - skipped))
  if [ -n "$update" ]; then
    # Only the images whose measurement is missing or out of date run. The
    # job log would number them apart from images.list, so an update keeps
    # none (the run's own is a temporary one): source.json tells which jobs
    # ran.
    selection=$(mktemp -d)
    temporaries+=("$selection")
    write_stale_positions "$selection/positions"
    pick_entries "$selection/positions" "$list" "$selection/images"
    pick_entries "$selection/positions" "$outputs" "$selection/names"
    $dry_run || rm -f -- "$joblog"
    run_list=("$selection/images" "$selection/names" "")
    total=$(count_entries "$selection/images")
  fi
  if $dry_run; then
    run_jobs "" "${run_list[@]}" "$@"
    exit "${interrupted:-$status}"
  fi
  [ "$total" -eq 0 ] || run_jobs "$total" "${run_list[@]}" "$@"
  summarise "; $ran run in $((SECONDS / 60))m$(printf %02d $((SECONDS % 60)))s" --command "$(finish_command "$@")"
  echo "$me: summary in $(q "$output")/summary.csv, summary.jsonl and report.html" >&2
  exit "${interrupted:-$status}"
}
