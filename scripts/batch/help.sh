# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the usage
# that --help prints, the version that --version prints, and a wrong command
# line.

# The comment at the head of the script, with the suffixes of the tool's
# images (those the helper tells, see listing.sh) in place of {SUFFIXES}
# and the paragraph that holds them filled again, up to its first line that
# ends a sentence. Without a helper that tells them, the usage is still
# shown, naming where the list comes from.
help_text() {
  local helper suffixes=
  if helper=$(report_tool 2>/dev/null); then
    suffixes=$(accepted_suffixes "$helper" 2>/dev/null) || suffixes=
  fi
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0" | awk -v suffixes="$suffixes" -v width=74 '
    function fill(text,   words, count, line, i) {
      count = split(text, words, " ")
      line = words[1]
      for (i = 2; i <= count; i++) {
        if (length(line) + 1 + length(words[i]) <= width) {
          line = line " " words[i]
        } else {
          print line
          line = words[i]
        }
      }
      print line
    }
    BEGIN {
      count = split(suffixes, names, "\n")
      for (i = 1; i <= count; i++)
        list = list (i == 1 ? "" : i == count ? " or " : ", ") "." names[i]
      if (count == 0)
        list = "one of the suffixes that vantrel-report formats lists"
    }
    !filling && index($0, "{SUFFIXES}") { filling = 1; text = "" }
    filling {
      sub(/\{SUFFIXES\}/, list)
      text = text (text == "" ? "" : " ") $0
      if ($0 ~ /\.$/) { fill(text); filling = 0 }
      next
    }
    { print }'
}

usage() {
  help_text >&2
  exit 2
}

# "vantrel-batch VERSION", the version of the helper: it is built with the
# tools from the one project version, and installed with this script, so the
# script itself keeps no version that could differ from theirs.
version_text() {
  local helper told
  helper=$(report_tool)
  told=$("$helper" --version) || fail "$(q "$helper") tells no version"
  [[ $told =~ ^vantrel-report\ ([0-9][0-9A-Za-z.+~-]*)$ ]] || fail "$(q "$helper") tells no version: $told"
  printf 'vantrel-batch %s\n' "${BASH_REMATCH[1]}"
}
