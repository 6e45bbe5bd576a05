#!/usr/bin/env bash
# The desktop program in a real X server (Xvfb), against the board simulator:
# both windows show with their titles, "Reload now" pressed with keys leads to
# the success banner on the console, "View HTML ranklist" hands a file to the
# desktop's opener. Minimised (trayer is the notification area), both windows
# hide and the icon shows; a left click on it brings them back and removes it;
# its right-click menu views a ranklist while the dialog stays hidden, and its
# "Close" ends the process within 5 seconds, leaving no window and no icon.
# A second start is ended by the window menu's close shortcut (Alt+F4), also
# within 5 seconds. Leaves a screenshot of both windows (SCREENSHOT) and one
# of the icon's menu (SCREENSHOT with -tray before .png) in the build folder.
#
# Usage: desktop_smoke_test.sh PROGRAM SIMULATOR SCREENSHOT
set -euo pipefail

program=$1
simulator=$2
screenshot=$3
tray_screenshot=${screenshot%.png}-tray.png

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

# Starts the program against the simulator; $app is its process.
start_program() {
  PATH="$work/bin:$PATH" TMPDIR="$work" "$program" --board "$address" \
    --name-list-site "$address/" >"$work/program.out" 2>"$work/program.err" &
  app=$!
  pids+=($app)
}

# Waits at most 5 seconds for the program to end; it must end with status 0
# and leave no window (the notification-area icon's included: all carry the
# program's class).
expect_program_ended() {
  local ended=0
  for _ in $(seq 50); do
    if ! kill -0 "$app" 2>/dev/null; then
      ended=1
      break
    fi
    sleep 0.1
  done
  [ $ended = 1 ] || fail "the program still runs 5 s after $1"
  wait "$app" || fail "the program exited with status $? after $1"
  if [ -n "$(xdotool search --class Velmora06Counter 2>/dev/null)" ]; then
    fail "a window or icon of the program is left after $1"
  fi
}

window() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
# The program's windows that are shown now, by id.
shown() { xdotool search --onlyvisible --class Velmora06Counter 2>/dev/null || true; }
is_shown() { shown | grep -qx "$1"; }
is_hidden() { ! is_shown "$1"; }
# The icon: the shown window of the program that is neither dialog nor console.
icon() { shown | grep -vx -e "$dialog" -e "$console" | head -n 1; }
has_icon() { [ -n "$(icon)" ]; }
no_icon() { [ -z "$(icon)" ]; }
click_icon() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$(icon)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click "$1"
}
opened_count() { [ -f "$work/opened" ] && wc -l <"$work/opened" || echo 0; }

# Minimising is the window manager's work, and Xvfb runs none: play its part
# and mark the dialog iconic (WM_STATE), as a window manager does when the
# user minimises; the program sees it as its window being minimised.
set_wm_state() {
  python3 - "$1" "$2" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
wm_state = x.XInternAtom(display, b"WM_STATE", 0)
data = (ctypes.c_long * 2)(int(sys.argv[2]), 0)
x.XChangeProperty(display, int(sys.argv[1]), wm_state, wm_state, 32, 0, data, 2)
x.XCloseDisplay(display)
EOF
}
minimise() {
  set_wm_state "$1" 1 # NormalState first, so that Iconic is a change
  set_wm_state "$1" 3 # IconicState
}

start_program
wait_for 15 has_window Velmora06Counter || fail "no window titled Velmora06Counter"
wait_for 5 has_window 'Velmora Log console' || fail "no window titled Velmora Log console"
dialog=$(window Velmora06Counter)
console=$(window 'Velmora Log console')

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

# To the notification area and back with a left click on the icon.
minimise "$dialog"
wait_for 5 is_hidden "$dialog" || fail "the minimised dialog is still shown"
wait_for 5 is_hidden "$console" || fail "the console is still shown after minimising"
wait_for 5 has_icon || fail "no icon in the notification area after minimising"
click_icon 1
wait_for 5 is_shown "$dialog" || fail "a left click on the icon did not bring the dialog back"
wait_for 5 is_shown "$console" || fail "a left click on the icon did not bring the console back"
wait_for 5 no_icon || fail "the icon stayed after the dialog came back"

sleep 0.5 # let both windows paint
import -window root "$screenshot" || fail "no screenshot"

# The icon's menu: "View latest ranklist" while the dialog stays hidden, then
# "Close" ends the program.
minimise "$dialog"
wait_for 5 has_icon || fail "no icon after minimising again"
click_icon 3
sleep 0.5 # the menu shows
import -window root "$tray_screenshot" || fail "no screenshot of the icon's menu"
xdotool key --delay 50 Down Return
wait_for 10 test "$(opened_count)" -ge 2 || fail "the menu's View latest ranklist opened nothing"
is_hidden "$dialog" || fail "the dialog showed after the menu's View"
has_icon || fail "the icon went after the menu's View"
click_icon 3
sleep 0.5
xdotool key --delay 50 Down Down Return
expect_program_ended "the icon menu's Close"

# Again, closed with the window menu's keyboard shortcut.
start_program
wait_for 15 has_window Velmora06Counter || fail "no window titled Velmora06Counter at the second start"
dialog=$(window Velmora06Counter)
xdotool windowfocus --sync "$dialog"
xdotool key alt+F4
expect_program_ended "Alt+F4"
echo "desktop smoke test: passed; screenshots in $screenshot and $tray_screenshot"
