# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the jobs
# and GNU parallel, which runs them for every engine and for --task.

# This run of the batch, named in the source.json of every job it starts:
# drawn at random, so that no file of an earlier run, nor of a tree from
# elsewhere, names it, and the jobs it ended itself when it was stopped can
# be told from those that failed (see end_jobs).
run_id=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

# One job: {1} is an image path relative to INPUT_DIR, {2} its output
# directory name; GNU parallel quotes both itself. source.json comes first:
# it tells that the job ran, which run started it, and what the file was. Whatever else an earlier
# run left in the directory goes next, even when source.json could not be
# written, so a failed run leaves no document and a run with fewer scopes
# leaves no older scope image beside its document. Made when the jobs start:
# a slice task learns from its array whether its jobs hash the files.
job=
progress_job=
build_jobs() {
  local scopes= content=
  [ -z "${VANTREL_SCOPES:-}" ] || scopes=" --scopes $(q "$VANTREL_SCOPES")"
  [ "$update" != content ] || content=" --content"
  # vantrel-report makes the directory below the output tree without
  # following a link, and fails the job when one is in its way.
  job="$(q "$report") prepare$content --run $run_id -- $(q "$output") {2} $(q "$input") {1}"
  # The tool replaces the job's shell, so that ending the job ends the tool.
  job+=" && exec $(q "$tool") --input $(q "$input")/{1} --output $(q "$output")/{2}/result.json --output-dir $(q "$output")/{2}$scopes"
  # A job names its image on standard output, NUL-terminated, for the progress
  # line: GNU parallel passes a job's output on once the job has finished.
  progress_job="printf '%s\\0' {2}; $job"
}

# Shows the progress of the batch from the names of the finished jobs on
# standard input: on a terminal one line, redrawn, with the share done and
# the last image; otherwise a line whenever another percent is done. Names
# come from the tree: control characters are shown as '?'.
show_progress() {
  trap '' HUP INT TERM
  local total=$1 done=0 percent shown=-1 name width line
  local terminal=false
  [ ! -t 2 ] || terminal=true
  while IFS= read -r -d '' name; do
    done=$((done + 1))
    percent=$((total > 0 ? 100 * done / total : 100))
    name=${name//[[:cntrl:]]/?}
    if $terminal; then
      width=$(tput cols 2>/dev/null || echo 80)
      line=$(printf '%3d%% %d/%d %s' "$percent" "$done" "$total" "$name")
      printf '\r\033[K%s' "${line:0:$((width > 1 ? width - 1 : 1))}" >&2
    elif [ "$percent" -ne "$shown" ]; then
      shown=$percent
      printf '%s: %d%% (%d of %d) %s\n' "$me" "$percent" "$done" "$total" "$name" >&2
    fi
  done
  ! $terminal || [ "$done" -eq 0 ] || printf '\n' >&2
}

# Runs the jobs of the images and output names in the given files (NUL-
# separated, in the same order) through GNU parallel, with the given job log
# (a temporary one when empty) and the options given after them; sets
# status to its exit status, or interrupted to the batch's when HUP, INT or
# TERM came, and ran to the number of jobs that ended on their own. GNU
# parallel runs in the background, as bash acts on a trapped signal only
# once a foreground command has ended: the whole batch. Each of the three is
# passed on as TERM, on which GNU parallel ends the running jobs and exits
# (on HUP it would let them finish). With a total, the finished jobs' names
# go to the progress line through a pipe of their own.
interrupted=
status=0
ran=0
parallel_pid=
stop_jobs() {
  interrupted=$1
  [ -z "$parallel_pid" ] || kill -TERM "$parallel_pid" 2>/dev/null || true
}
run_jobs() {
  local total=$1 images=$2 names=$3 log=$4 progress_pid= pipe logged_before=0
  shift 4
  trap 'stop_jobs 129' HUP
  trap 'stop_jobs 130' INT
  trap 'stop_jobs 143' TERM
  [ -z "$interrupted" ] || return 0
  build_jobs
  if [ -z "$log" ]; then
    log=$(mktemp)
    temporaries+=("$log")
  elif [ -f "$log" ]; then
    logged_before=$(stat -c %s -- "$log")
  fi
  if [ -n "$total" ]; then
    pipe=$(mktemp -d)
    temporaries+=("$pipe")
    mkfifo "$pipe/progress"
    show_progress "$total" <"$pipe/progress" &
    progress_pid=$!
    parallel --null --link --arg-file "$images" --arg-file "$names" --joblog "$log" "$@" "$progress_job" \
      </dev/null >"$pipe/progress" &
  else
    parallel --null --link --arg-file "$images" --arg-file "$names" --joblog "$log" "$@" "$job" </dev/null &
  fi
  parallel_pid=$!
  [ -z "$interrupted" ] || stop_jobs "$interrupted"
  await_parallel
  [ -z "$progress_pid" ] || wait "$progress_pid" || true
  end_jobs "$names" "$log" "$logged_before"
}

# Counts the jobs of this run that ended on their own, and tells the jobs
# that GNU parallel ended itself, when the batch was stopped (its signal, or
# --halt now), as interrupted rather than failed. GNU parallel logs a job
# only when it has seen it end: those it kills leave no line. So the jobs
# not logged since this run began are those it never started, those it
# ended, and those it saw to an end without logging them (when it stops,
# it no longer waits for the jobs): vantrel-report tells them apart by
# source.json, which names the run that started the job, and by the result
# document. Only this run's lines of the log are read, and only their job
# number; the names are the batch's own.
end_jobs() {
  local names=$1 log=$2 from=$3 unlogged told
  unlogged=$(mktemp)
  temporaries+=("$unlogged")
  ran=$(perl -e '
    my ($log, $from, $names, $out) = @ARGV;
    open my $n, "<", $names or die "$names: $!\n";
    my $count = 0;
    { local $/ = \65536; while (my $block = <$n>) { $count += ($block =~ tr/\0//) } }
    # One bit per job, however many the batch has.
    my ($logged, $ended) = ("", 0);
    if (open my $l, "<", $log) {
      seek $l, $from, 0;
      while (<$l>) {
        # A record starts with its eight fields; the command after them
        # holds names, which may span lines.
        next unless /^([1-9][0-9]{0,11})\t[^\t\n]*\t[0-9.]+\t *[0-9.]+\t[0-9]+\t[0-9]+\t-?[0-9]+\t[0-9]+\t/
          && $1 <= $count && !vec($logged, $1, 1);
        vec($logged, $1, 1) = 1;
        $ended++;
      }
    }
    seek $n, 0, 0;
    local $/ = "\0";
    open my $o, ">", $out or die "$out: $!\n";
    my $seq = 0;
    while (my $name = <$n>) { print $o $name unless vec($logged, ++$seq, 1) }
    close $o or die "$out: $!\n";
    print "$ended\n";
  ' "$log" "$from" "$names" "$unlogged")
  [ -n "$interrupted" ] || [ "$status" -ne 0 ] || return 0
  if told=$("$report" interrupted "$output" --run "$run_id" <"$unlogged"); then
    ran=$((ran + ${told#* }))
  else
    [ "$status" -ne 0 ] || status=1
  fi
}

# GNU parallel ignores TERM while it starts up: once the batch is stopped, it
# is asked again every second until it has gone.
await_parallel() {
  local tick= finished
  while :; do
    if [ -n "$interrupted" ] && [ -z "$tick" ]; then
      sleep 1 &
      tick=$!
    fi
    finished=
    wait -n -p finished "$parallel_pid" ${tick:+"$tick"} && status=0 || status=$?
    if [ "${finished:-}" = "$parallel_pid" ]; then
      [ -z "$tick" ] || kill "$tick" 2>/dev/null || true
      return 0
    elif [ -n "${finished:-}" ]; then
      tick=
      kill -TERM "$parallel_pid" 2>/dev/null || true
    fi
  done
}

# How many jobs of the job log a resumed run skips: every one with
# --resume, those whose last run succeeded with --resume-failed.
resumed_jobs() {
  [ -s "$joblog" ] || { echo 0; return; }
  awk -F'\t' -v failed_again="$1" 'NR > 1 { ok[$1] = ($7 == 0 && $8 == 0) }
    END { n = 0; for (seq in ok) if (!failed_again || ok[seq]) n++; print n }' "$joblog"
}

