#!/bin/bash
# Runs the dialog's fit test (app/dialog_fit_test.cpp) on a display of its own:
# Xvfb at 1366x768 with a window manager (openbox), in language LANG_VALUE
# and at Qt's scale factor SCALE.
#
# Usage: dialog_fit_test.sh PROGRAM LANG_VALUE SCALE
set -euo pipefail

program=$1
lang=$2
scale=$3

work=$(mktemp -d /tmp/velmora-fit-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/own_display.bash"
start_own_display 1366 768 || { echo "$display_failure" >&2; exit 1; }

# Windows mapped in openbox's first moment after it announces itself were
# seen left unframed: a second's start.
sleep 1
unset LC_ALL LC_MESSAGES LANGUAGE
LANG=$lang QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb TMPDIR="$work" "$program"
