# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the slices
# of the list that a job array's tasks measure, one each.

# Copies the entries of a NUL-separated list at the NUL-separated positions
# (from 1) of another file.
pick_entries() {
  perl -0 -e '
    my ($positions, $from, $to) = @ARGV;
    open my $p, "<", $positions or die "$positions: $!\n";
    open my $in, "<", $from or die "$from: $!\n";
    open my $out, ">", $to or die "$to: $!\n";
    # The positions ascend, so both lists are walked together, one entry
    # of each at a time, however many images the batch has.
    my $next = sub { my $at = <$p>; chomp $at if defined $at; $at };
    my $wanted = $next->();
    my $line = 0;
    while (defined $wanted and defined(my $entry = <$in>)) {
      next if ++$line < $wanted;
      print $out $entry if $line == $wanted;
      $wanted = $next->() while defined $wanted and $wanted <= $line;
    }
    close $out or die "$to: $!\n";
  ' "$@"
}

count_entries() {
  tr -cd '\0' <"$1" | wc -c
}

# The number of slices that --tasks asks for of a list of the given length:
# at most one per entry.
slices_of() {
  echo $(($1 < tasks ? $1 : tasks))
}

# Sets first and last to the positions (from 1) of the entries of slice K
# of M of N entries: contiguous, in order, sizes that differ by one at most.
slice_bounds() {
  local k=$1 m=$2 n=$3
  first=$(((k - 1) * n / m + 1))
  last=$((k * n / m))
}

# Records the number of slices (and "content" when their jobs hash the
# files) in task-logs/, which a task checks before it resumes its log.
record_slices() {
  local new
  require_task_logs
  mkdir -p -- "$task_logs"
  new=$(mktemp "$task_logs/.tasks.XXXXXX")
  printf '%s\n' "$*" >"$new"
  mv -f -- "$new" "$slice_count"
}

# Measures slice $task of $tasks of the list, or of the images an update
# chose, with its own job log, so that a task run again skips the jobs that
# finished and runs those that failed or were cut off.
run_slice() {
  [ -e "$list" ] || fail "$(q "$output") holds no images.list: list the images first (--list or --slurm)"
  "$report" names "$output" || exit 2
  require_task_logs
  require_plain_file_or_absent "$slice_count"
  require_plain_file_or_absent "$slice_selection"
  require_plain_file_or_absent "$task_logs/task-$task.tsv"
  local work=$list count m recorded= kind= slice jobs=() skipped
  if [ -e "$slice_selection" ]; then
    # Positions of the list, each at most twelve digits and a NUL.
    [ "$(stat -c %s -- "$slice_selection")" -le $((13 * $(count_entries "$list"))) ] \
      || fail "$(q "$slice_selection") is larger than any selection of $(q "$list"); list the images anew"
    work=$slice_selection
  fi
  count=$(count_entries "$work")
  m=$(slices_of "$count")
  [ "$task" -le "$m" ] || fail "$(q "$work") makes $m slices of $tasks, none numbered $task"
  if [ -e "$slice_count" ]; then
    read -r recorded kind < <(head -c 64 -- "$slice_count") || true
    [ "$recorded" = "$m" ] || fail "the job logs of $(q "$task_logs") are of $recorded slices, not $m: give --tasks $recorded, or list the images anew"
  else
    record_slices "$m"
  fi
  [ "$kind" != content ] || update=content
  slice_bounds "$task" "$m" "$count"
  slice=$(mktemp -d)
  temporaries+=("$slice")
  if [ "$work" = "$list" ]; then
    LC_ALL=C sed -z -n "${first},${last}p;${last}q" "$list" >"$slice/images"
    LC_ALL=C sed -z -n "${first},${last}p;${last}q" "$outputs" >"$slice/names"
  else
    LC_ALL=C sed -z -n "${first},${last}p;${last}q" "$slice_selection" >"$slice/positions"
    pick_entries "$slice/positions" "$list" "$slice/images"
    pick_entries "$slice/positions" "$outputs" "$slice/names"
  fi
  # Slurm may give the task fewer CPUs than the node has.
  local at_once="one per core"
  if [[ ${SLURM_CPUS_ON_NODE:-} =~ ^[1-9][0-9]*$ ]]; then
    jobs=(--jobs "$SLURM_CPUS_ON_NODE")
    at_once=$SLURM_CPUS_ON_NODE
  fi
  joblog=$task_logs/task-$task.tsv
  skipped=$(resumed_jobs 1)
  echo "$me: task $task of $m: images $first to $last of the $count to measure, $skipped of them measured before;" \
    "$at_once at once" >&2
  run_jobs "" "$slice/images" "$slice/names" "$joblog" ${jobs[@]+"${jobs[@]}"} --resume-failed
}

