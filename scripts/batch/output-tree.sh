# shellcheck shell=bash
# Part of vantrel-batch (scripts/batch-analyse), which sources it: what may
# stand at the names of the batch's own files in the output tree.

# The output tree is read back as outside input: shared, synced or copied,
# it may hold anything at the names of the batch's own files. Each file that
# a run reads or appends to must be absent or a regular file, never a link
# (which would lead a write outside the tree) nor a FIFO (which would block
# its reader); what lies below the images' directories is reached by
# vantrel-report alone, never through a link.
is_plain_file_or_absent() {
  [ ! -L "$1" ] && { [ ! -e "$1" ] || [ -f "$1" ]; }
}
require_plain_file_or_absent() {
  is_plain_file_or_absent "$1" || fail "$(q "$1") is not a regular file; remove it, or list the images anew"
}

# task-logs/ must be absent or a directory of the tree's own: through a
# link, the slices' files and job logs would be written elsewhere.
require_task_logs() {
  [ ! -L "$task_logs" ] && { [ ! -e "$task_logs" ] || [ -d "$task_logs" ]; } \
    || fail "$(q "$task_logs") is not a directory; remove it, or list the images anew"
}

