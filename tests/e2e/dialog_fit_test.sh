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

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }

# Windows mapped in openbox's first moment after it announces itself were
# seen left unframed: a second's start.
sleep 1
unset LC_ALL LC_MESSAGES LANGUAGE
LANG=$lang QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb TMPDIR="$work" "$program"
