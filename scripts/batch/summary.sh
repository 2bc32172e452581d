# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: what the
# summary is told, the tally it shows and the command it records.

# The status that tells a caller an image raised a flag named by --fail-on:
# above GNU parallel's counts of failed jobs (1 to 101), apart from a wrong
# command line (2) and from the statuses of a signal (129 and up).
flag_raised_status=110

# Refuses thresholds and flags that the summary would refuse, before any
# job runs: with vantrel-report's own reason, under the batch's name.
check_summary_options() {
  [ ${#summary_options[@]} -gt 0 ] || return 0
  local why
  why=$("$report" check "${summary_options[@]}" 2>&1 >/dev/null) && return 0
  why=${why%%$'\n'*}
  fail "${why#vantrel-report: }"
}

# Writes the summary of the tree and shows its tally, the first line ended
# by the given text; sets status to the batch's exit status for it: 1 when
# it could not be written, the flag status when an image raised a flag
# named by --fail-on, else unchanged.
summarise() {
  local ending=$1 tally summary_status=0
  shift
  tally=$("$report" summary "$output" "$@" ${summary_options[@]+"${summary_options[@]}"}) || summary_status=$?
  [ -z "$tally" ] || printf '%s\n' "$tally" | sed "1s/\$/$ending/; s/^/$me: /" >&2
  case $summary_status in
    0) ;;
    3) status=$flag_raised_status ;;
    2) exit 2 ;;
    *) [ "$status" -ne 0 ] || status=1 ;;
  esac
}

# The command that measures what this batch left unmeasured: the same batch
# with --update, each word quoted for the shell (bytes that are not text as
# $'\xx'), so it can be pasted as it is shown. The engine adds the words
# that choose it (engine_NAME_finish_words) before the directories, after
# --update and at the end; the options given are GNU parallel's.
finish_command() {
  local words=() name=$me option
  [ "$(command -v -- "$me" 2>/dev/null)" = "$(realpath -- "$0")" ] || name=$(realpath -- "$0")
  [ -z "${VANTREL:-}" ] || words+=("VANTREL=$(q "$tool")")
  [ -z "${VANTREL_SCOPES:-}" ] || words+=("VANTREL_SCOPES=$(q "$VANTREL_SCOPES")")
  words+=("$(q "$name")")
  "engine_${engine}_finish_words" mode
  words+=("$(q "$input")" "$(q "$output")")
  [ "$update" = content ] && words+=(--update=content) || words+=(--update)
  "engine_${engine}_finish_words" options
  for option in ${summary_options[@]+"${summary_options[@]}"} "$@"; do
    case $option in
      --resume|--resume-failed|--dry-run|--dryrun) ;;
      *) words+=("$(q "$option")") ;;
    esac
  done
  "engine_${engine}_finish_words" end
  LC_ALL=C printf '%s' "${words[*]}"
}

