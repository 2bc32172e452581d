# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: the list
# of the images, and the images of it that an update measures.

# The suffixes, in lower case and one a line, of the images that the tool
# the jobs run accepts: vantrel's when VANTREL names vantrel, else
# vantrel-qc's; the given helper tells them.
accepted_suffixes() {
  local name=vantrel-qc
  [ "${VANTREL:-}" = "" ] || [ "${VANTREL##*/}" != vantrel ] || name=vantrel
  "$1" formats "$name"
}

# Set when find could not read all of the input tree: the images found are
# measured, but nothing can tell which of the earlier ones are really gone.
listing_incomplete=false

# Tells on standard error which entries of the kind (a type letter of find's
# %Y) are left out, and why.
report_skipped() {
  local found=$1 kind=$2 why=$3 name
  while IFS= read -r -d '' name; do
    echo "$me: skipped $(q "$input/$name"): $why" >&2
  done < <(LC_ALL=C sed -z -n "s/^$kind//p" "$found")
}

# The temporaries that a listing leaves in the output directory when it is
# killed outright (SIGKILL, a machine that went down), recognised by their
# names and removed by the next run that lists the images. Only regular
# files: an image's output directory may have such a name.
remove_stale_temporaries() {
  find "$output" -mindepth 1 -maxdepth 1 -type f \( -name '.images.list.??????' -o -name '.images.found.??????' \) \
    -delete 2>/dev/null || true
}

# Lists the images anew: images.list and outputs.list. With "remove", also
# removes what the batch wrote for images that the earlier list named and
# this one does not, then the directories that leaves empty (anything else
# in them stays); vantrel-report refuses to, and changes nothing, when an
# entry of the earlier outputs.list is not a name the batch gives.
write_list() {
  # find's %Y tells a link's target type, L for a loop and N for nothing,
  # without the error (and exit status) that testing the target would give.
  # Sorted, so that the same tree always gives the same job numbers; an
  # output directory inside the input tree is left out.
  local found new keep=--keep-outputs suffixes suffix image_names=()
  [ "${1:-}" != remove ] || keep=
  suffixes=$(accepted_suffixes "$report") || exit 2
  while IFS= read -r suffix; do
    [ ${#image_names[@]} -eq 0 ] || image_names+=(-o)
    image_names+=(-iname "*.$suffix")
  done <<<"$suffixes"
  remove_stale_temporaries
  found=$(mktemp)
  temporaries+=("$found")
  new=$(mktemp "$output/.images.list.XXXXXX")
  temporaries+=("$new")
  find "$input" -type d -samefile "$output" -prune -o \( -type f -o -type l \) \
    \( "${image_names[@]}" \) -printf '%Y%P\0' >"$found" \
    || listing_incomplete=true
  report_skipped "$found" L "a loop of symbolic links"
  report_skipped "$found" N "a symbolic link to nothing"
  report_skipped "$found" '?' "a symbolic link that cannot be followed"
  ! $listing_incomplete || echo "$me: $(q "$input") could not be read in full (see above); the images found are measured" >&2
  LC_ALL=C sed -z -n 's/^f//p' "$found" | LC_ALL=C sort -z >"$new"
  if [ -z "$keep" ] && $listing_incomplete; then
    keep=--keep-outputs
    [ ! -s "$outputs" ] || echo "$me: the outputs of images no longer listed are kept" >&2
  fi
  "$report" relist $keep -- "$output" "${new##*/}" || exit 2
  # The job logs of slices number the jobs of the list they were cut from.
  rm -rf -- "$task_logs"
}

# Lists the images anew and, unless told to keep them, removes what the
# batch wrote for images that the earlier list named and this one does not.
list_anew() {
  if [ "${1:-}" = keep ]; then write_list; else write_list remove; fi
}

# Writes to the given file the NUL-separated positions (from 1) in the list
# of the images that an update measures again.
write_stale_positions() {
  local options=()
  [ "$update" != content ] || options=(--content)
  "$report" stale "$output" "$input" ${options[@]+"${options[@]}"} >"$1" || exit 2
}

