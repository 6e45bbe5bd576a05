#!/usr/bin/env bash
# The desktop program in a real X server (Xvfb), against the board simulator:
# both windows show with their titles, "Reload now" pressed with keys leads to
# the success banner on the console, "View HTML ranklist" hands a file to the
# desktop's opener, the window menu's close shortcut ends the process within
# 5 seconds, leaving no window and no icon. Leaves a screenshot of both windows in
# the build folder (desktop-smoke.png).
#
# Usage: desktop_smoke_test.sh PROGRAM SIMULATOR SCREENSHOT
set -euo pipefail

program=$1
simulator=$2
screenshot=$3

work=$(mktemp -d /tmp/velmora-smoke-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "desktop smoke test: $*" >&2
  for f in program.out program.err; do
    [ -f "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
  done
  exit 1
}

# Waits (at most $1 seconds) until the command after it succeeds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# A display of our own; Xvfb writes its number once it accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A notification area, so that the icon gets a place.
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype request --height 22 >/dev/null 2>&1 &
  pids+=($!)
fi

# The simulator on a free port; it prints its address first.
"$simulator" --port 0 --seed 11 --vote-threads 4 --posts-per-thread 100 >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'http://127.0.0.1:[0-9]*' "$work/sim.out" || fail "the simulator did not start"
address=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/sim.out" | head -n 1)

# The desktop's opener, replaced: it notes the file it was handed.
mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$1" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"

PATH="$work/bin:$PATH" TMPDIR="$work" "$program" --board "$address" \
  --name-list-site "$address/" >"$work/program.out" 2>"$work/program.err" &
app=$!
pids+=($app)

window() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
wait_for 15 has_window Velmora06Counter || fail "no window titled Velmora06Counter"
wait_for 5 has_window 'Velmora Log console' || fail "no window titled Velmora Log console"
dialog=$(window Velmora06Counter)

# The focus starts in the date box; the next tab stop is "Reload now".
xdotool windowfocus --sync "$dialog"
xdotool key --delay 50 Tab space
wait_for 30 grep -q -- '-----------------Loading succeeded------------------' "$work/program.out" ||
  fail "no success banner on the console after Reload now"

# From "Reload now", two tab stops on: "View HTML ranklist".
xdotool key --delay 50 Tab Tab space
wait_for 10 test -s "$work/opened" || fail "View handed no file to the opener"
opened=$(head -n 1 "$work/opened")
opened=${opened#file://}
case "$opened" in
  "$work"/Velmora06Rank_????????.html) ;;
  *) fail "View opened $opened, not a new ranklist in the temporary directory" ;;
esac
grep -q '^<html>' "$opened" || fail "the opened file is no ranklist"

sleep 0.5 # let the console show the last lines
import -window root "$screenshot" || fail "no screenshot"

# Close with the window menu's keyboard shortcut; the process must end
# within 5 seconds and take its windows (and its icon) with it.
xdotool windowfocus --sync "$dialog"
xdotool key alt+F4
ended=0
for _ in $(seq 50); do
  if ! kill -0 "$app" 2>/dev/null; then
    ended=1
    break
  fi
  sleep 0.1
done
[ $ended = 1 ] || fail "the program still runs 5 s after the dialog was closed"
wait "$app" || fail "the program exited with status $?"
# Every window of the program, the notification-area icon's among them,
# carries its class.
if [ -n "$(xdotool search --class Velmora06Counter 2>/dev/null)" ]; then
  fail "a window or icon of the program is left"
fi
echo "desktop smoke test: passed; screenshot in $screenshot"
