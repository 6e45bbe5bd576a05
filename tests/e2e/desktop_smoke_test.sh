#!/usr/bin/env bash
# The desktop program in a real X server (Xvfb, 1366x768) with a window manager
# (openbox) and a notification area (trayer), against the board simulator:
#
# - both windows show with their titles, the console below or beside the
#   dialog, the two frames apart and wholly on the screen;
# - "Reload now" pressed with keys leads to the success banner on the console
#   and to the result in the dialog's title; "View HTML ranklist" hands a file
#   to the desktop's opener; "Hide/Show console" twice brings the console back
#   where it was;
# - minimised, both windows hide and the icon shows; a left click on it brings
#   them back and removes it; its right-click menu views a ranklist while the
#   dialog stays hidden;
# - the title says nothing is loaded yet, and after a reload starts with the
#   state's time; the viewed pages lie in a folder of the run's own, F2
#   pressed in the console views the audit page, and a folder an ended run
#   left behind is gone once the program has started;
# - a second start, while the first is in the notification area, shows the
#   first's windows and ends with status 0; a --new-instance start runs
#   beside it with its windows offset and " (2)" ending its titles, and
#   SIGTERM ends it with its folder removed and the first's kept; the icon
#   menu's "Close" then ends the program within 5 seconds, leaving no window,
#   no icon and no folder;
# - against a board that does not answer, the console shows the cause of the
#   failed fetch after the step's FAILED line and the title says the reload
#   failed; Alt+F4 ends that program within 5 seconds;
# - with DISPLAY naming no server, the program says so in one line and exits 1.
#
# Leaves a screenshot of both windows (SCREENSHOT) and one of the icon's menu
# (SCREENSHOT with -tray before .png) in the build folder.
#
# Usage: desktop_smoke_test.sh PROGRAM SIMULATOR SCREENSHOT
set -euo pipefail

program=$1
simulator=$2
screenshot=$3
tray_screenshot=${screenshot%.png}-tray.png
screen_width=1366
screen_height=768
# The program's texts follow the locale; the checks below read the English ones.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES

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
  for f in program.out program.err second.err; do
    [ -f "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
  done
  exit 1
}

# A display of our own with a window manager; wait_for comes with it.
source "$(dirname "$0")/own_display.bash"
start_own_display "$screen_width" "$screen_height" || fail "$display_failure"
# A notification area, so that the icon gets a place.
trayer --edge top --align right --widthtype request --height 22 >/dev/null 2>&1 &
pids+=($!)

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

# Starts the program against board $1 (default: the simulator); $app is its
# process.
start_program() {
  local board=${1:-$address}
  PATH="$work/bin:$PATH" TMPDIR="$work" "$program" --board "$board" \
    --name-list-site "$board/" >"$work/program.out" 2>"$work/program.err" &
  app=$!
  pids+=($app)
}

# Waits at most 5 seconds for process $1 to end; it must end with status 0.
expect_ended() {
  local pid=$1 what=$2
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs 5 s after $what"
  wait "$pid" || fail "the program exited with status $? after $what"
}

# The program ends and leaves no window (the notification-area icon's
# included: all carry the program's class).
expect_program_ended() {
  expect_ended "$app" "$1"
  if [ -n "$(xdotool search --class Velmora06Counter 2>/dev/null)" ]; then
    fail "a window or icon of the program is left after $1"
  fi
}

window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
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
# The icon's pop-up menu, once shown: a window of the program that is none of
# the others. Keys sent before it shows would go to no menu.
has_menu() { [ -n "$(shown | grep -vx -e "$dialog" -e "$console" -e "$tray_icon" | head -n 1)" ]; }
# A click that comes while the notification area still settles the icon in
# place can be lost, so the test clicks again as a user would.
open_icon_menu() {
  for _ in 1 2 3 4 5; do
    tray_icon=$(icon)
    click_icon 3
    wait_for 2 has_menu && return 0
  done
  fail "five right clicks on the icon showed no menu"
}
opened_count() { [ -f "$work/opened" ] && wc -l <"$work/opened" || echo 0; }
# Checked anew at every try (an argument "$(opened_count)" would be read once).
opened_at_least() { [ "$(opened_count)" -ge "$1" ]; }
title_of() { xdotool getwindowname "$1"; }
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
title_starts() { title_of "$1" | grep -q -- "^$2"; }

# "left top right bottom" of a window's frame on the screen: its client area
# widened by the frame extents the window manager set.
frame_of() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local extents
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9][0-9, ]*$' | tr -d ' ')
  [ -n "$extents" ] || extents=0,0,0,0
  local left right top bottom
  IFS=, read -r left right top bottom <<<"$extents"
  echo $((X - left)) $((Y - top)) $((X + WIDTH + right)) $((Y + HEIGHT + bottom))
}
framed() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '='; }
# Both frames lie on the screen and do not overlap.
check_placement() {
  local a b
  read -r -a a <<<"$(frame_of "$dialog")"
  read -r -a b <<<"$(frame_of "$console")"
  for frame in "${a[*]}" "${b[*]}"; do
    read -r l t r bo <<<"$frame"
    [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le $screen_width ] && [ "$bo" -le $screen_height ] ||
      fail "a window's frame ($frame) runs off the ${screen_width}x${screen_height} screen"
  done
  if [ "${a[0]}" -lt "${b[2]}" ] && [ "${b[0]}" -lt "${a[2]}" ] &&
    [ "${a[1]}" -lt "${b[3]}" ] && [ "${b[1]}" -lt "${a[3]}" ]; then
    fail "the console (${b[*]}) overlaps the dialog (${a[*]})"
  fi
}

# The folder of a run whose process is gone (an unused process id).
dead_pid=999999
while kill -0 $dead_pid 2>/dev/null; do dead_pid=$((dead_pid - 1)); done
abandoned="$work/Velmora06Counter-$dead_pid-1234-aBcDeF"
mkdir "$abandoned"
echo '<html>' >"$abandoned/Velmora06Rank_abcdefgh.html"
# The run folders there are now.
run_folders() { find "$work" -maxdepth 1 -name 'Velmora06Counter-*' -type d | sort; }

start_program
wait_for 15 has_window '^nothing loaded yet - Velmora06Counter$' ||
  fail "no window titled 'nothing loaded yet - Velmora06Counter'"
wait_for 5 has_window '^Velmora Log console$' || fail "no window titled Velmora Log console"
dialog=$(window 'Velmora06Counter$')
console=$(window '^Velmora Log console$')
[ ! -e "$abandoned" ] || fail "the folder of an ended run is still there after the start"
wait_for 5 framed "$dialog" || fail "the window manager did not frame the dialog"
sleep 0.5 # the program places both again once the frames are known
check_placement

# The focus starts in the date box; the next tab stop is "Reload now".
xdotool windowactivate --sync "$dialog"
xdotool key --delay 50 Tab space
wait_for 30 grep -q -- '-----------------Loading succeeded------------------' "$work/program.out" ||
  fail "no success banner on the console after Reload now"
wait_for 5 title_starts "$dialog" '[0-9][0-9]:[0-9][0-9]:[0-9][0-9] loaded - Velmora06Counter$' ||
  fail "the title does not tell the reload's result: $(title_of "$dialog")"

# From "Reload now", two tab stops on: "View HTML ranklist".
xdotool key --delay 50 Tab Tab space
wait_for 10 test -s "$work/opened" || fail "View handed no file to the opener"
opened=$(head -n 1 "$work/opened")
opened=${opened#file://}
case "$opened" in
  "$work"/Velmora06Counter-*-*-??????/Velmora06Rank_????????.html) ;;
  *) fail "View opened $opened, not a new ranklist in the run's folder" ;;
esac
grep -q '^<html>' "$opened" || fail "the opened file is no ranklist"
first_folder=$(dirname "$opened")
[ "$(run_folders)" = "$first_folder" ] || fail "run folders other than the run's own: $(run_folders)"

# F2 pressed in the console: the audit page, in the same folder. The key
# waits until the console has the keyboard's focus, as a user's would.
xdotool windowactivate --sync "$console"
wait_for 5 has_focus "$console" || fail "the console did not get the keyboard's focus"
xdotool key F2
wait_for 10 opened_at_least 2 || fail "F2 in the console opened nothing"
audit=$(sed -n 2p "$work/opened")
audit=${audit#file://}
case "$audit" in
  "$first_folder"/Velmora06Audit_????????.html) ;;
  *) fail "F2 in the console opened $audit, not an audit page in the run's folder" ;;
esac
xdotool windowactivate --sync "$dialog"

# From View, four tab stops on: "Hide/Show console". Hidden and shown, the
# console is back where it was.
before=$(frame_of "$console")
xdotool key --delay 50 Tab Tab Tab Tab space
wait_for 5 is_hidden "$console" || fail "Hide/Show console did not hide the console"
xdotool key space
wait_for 5 is_shown "$console" || fail "Hide/Show console did not show the console again"
sleep 0.3
after=$(frame_of "$console")
[ "$before" = "$after" ] || fail "the console came back at ($after), not where it was ($before)"

# To the notification area and back with a left click on the icon.
xdotool windowminimize "$dialog"
wait_for 5 is_hidden "$dialog" || fail "the minimised dialog is still shown"
wait_for 5 is_hidden "$console" || fail "the console is still shown after minimising"
wait_for 5 has_icon || fail "no icon in the notification area after minimising"
click_icon 1
wait_for 5 is_shown "$dialog" || fail "a left click on the icon did not bring the dialog back"
wait_for 5 is_shown "$console" || fail "a left click on the icon did not bring the console back"
wait_for 5 no_icon || fail "the icon stayed after the dialog came back"

sleep 0.5 # let both windows paint
import -window root "$screenshot" || fail "no screenshot"

# The icon's menu: "View latest ranklist" while the dialog stays hidden.
xdotool windowminimize "$dialog"
wait_for 5 has_icon || fail "no icon after minimising again"
open_icon_menu
import -window root "$tray_screenshot" || fail "no screenshot of the icon's menu"
xdotool key --delay 50 Down Return
wait_for 10 opened_at_least 3 || fail "the menu's View latest ranklist opened nothing"
is_hidden "$dialog" || fail "the dialog showed after the menu's View"
has_icon || fail "the icon went after the menu's View"

# A second start shows the first program's windows, from the notification
# area, and ends.
PATH="$work/bin:$PATH" "$program" --board "$address" >"$work/second.out" 2>"$work/second.err" &
second=$!
pids+=($second)
expect_ended "$second" "a second start"
grep -q 'already running on this display' "$work/second.err" ||
  fail "the second start did not say that the program runs already"
wait_for 5 is_shown "$dialog" || fail "a second start did not bring the dialog back"
wait_for 5 is_shown "$console" || fail "a second start did not bring the console back"
wait_for 5 no_icon || fail "the icon stayed after a second start brought the windows back"

# A --new-instance start runs beside the first: " (2)" ends its titles, its
# windows stand apart from the first's, and SIGTERM ends it cleanly, its
# folder removed and the first's kept.
PATH="$work/bin:$PATH" TMPDIR="$work" "$program" --new-instance --board "$address" \
  --name-list-site "$address/" >"$work/new.out" 2>"$work/new.err" &
newer=$!
pids+=($newer)
wait_for 15 has_window 'Velmora06Counter \(2\)$' || fail "no dialog titled ... Velmora06Counter (2)"
wait_for 5 has_window '^Velmora Log console \(2\)$' || fail "no console titled Velmora Log console (2)"
newer_dialog=$(window 'Velmora06Counter \(2\)$')
wait_for 5 framed "$newer_dialog" || fail "the window manager did not frame the second dialog"
sleep 0.5
[ "$(frame_of "$newer_dialog")" != "$(frame_of "$dialog")" ] ||
  fail "the second instance's dialog lies exactly on the first's"
xdotool windowactivate --sync "$newer_dialog"
xdotool key --delay 50 Tab Tab Tab space
wait_for 10 opened_at_least 4 || fail "the second instance's View opened nothing"
[ "$(run_folders | wc -l)" = 2 ] || fail "not one run folder per instance: $(run_folders)"
kill -TERM "$newer"
expect_ended "$newer" "SIGTERM to the second instance"
[ "$(run_folders)" = "$first_folder" ] ||
  fail "after SIGTERM to the second instance the run folders are: $(run_folders)"

# The icon menu's "Close", its last item (past "Stop reload", disabled while
# no reload runs), ends the program and removes its folder.
xdotool windowminimize "$dialog"
wait_for 5 has_icon || fail "no icon after minimising for Close"
open_icon_menu
xdotool key --delay 50 Down Down Down Return
expect_program_ended "the icon menu's Close"
[ -z "$(run_folders)" ] || fail "the run's folder outlived Close: $(run_folders)"

# A board that does not answer: the cause follows the step's FAILED line.
dead=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_program "http://127.0.0.1:$dead"
wait_for 15 has_window '^nothing loaded yet - Velmora06Counter$' ||
  fail "no dialog at the start against a dead board"
dialog=$(window 'Velmora06Counter$')
xdotool windowactivate --sync "$dialog"
xdotool key --delay 50 Tab space
wait_for 30 grep -q -- '------------------Loading failed--------------------' "$work/program.out" ||
  fail "no failure banner against a board that does not answer"
python3 - "$work/program.out" "http://127.0.0.1:$dead/vote/subback.html" <<'EOF' ||
import sys
log = open(sys.argv[1], encoding="latin-1").read()
line = "FAILED\nVelmora06Counter: cannot fetch " + sys.argv[2] + ": Couldn't connect to server"
sys.exit(0 if line in log else 1)
EOF
  fail "the console does not show the failed fetch's cause after its FAILED line"
wait_for 5 title_starts "$dialog" '[0-9:]* reload failed: couldn.t connect to server; next try [0-9:]* - Velmora06Counter$' ||
  fail "the title does not say why the reload failed: $(title_of "$dialog")"
xdotool key alt+F4
expect_program_ended "Alt+F4"

# No server on the display named: one line, status 1.
set +e
DISPLAY=:4999 "$program" --new-instance >"$work/nodisplay.out" 2>"$work/nodisplay.err"
status=$?
set -e
[ $status = 1 ] || fail "with no server on DISPLAY the program exited with $status, not 1"
lines=$(wc -l <"$work/nodisplay.err")
[ "$lines" = 1 ] || fail "with no server on DISPLAY the program said $lines lines: $(cat "$work/nodisplay.err")"
grep -q ':4999' "$work/nodisplay.err" || fail "the message names no display: $(cat "$work/nodisplay.err")"

echo "desktop smoke test: passed; screenshots in $screenshot and $tray_screenshot"
