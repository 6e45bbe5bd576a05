# shellcheck shell=bash
# Sourced by the desktop tests: a display of their own, with a window manager.
#
#   wait_for SECONDS COMMAND...
#       Runs COMMAND every tenth of a second until it succeeds; false once
#       SECONDS have passed.
#   start_own_display WIDTH HEIGHT
#       Starts Xvfb at WIDTHxHEIGHT and openbox on it, exports DISPLAY and
#       XDG_RUNTIME_DIR, adds both pids to the caller's `pids` array and keeps
#       their logs in the caller's `$work` folder. When one does not start it
#       sets display_failure to say which and returns 1.

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

start_own_display() {
  # Xvfb writes the display's number once it accepts clients.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  if ! wait_for 10 test -s "$work/display"; then
    display_failure="Xvfb did not start"
    return 1
  fi
  export DISPLAY=":$(cat "$work/display")"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # A window manager, for real frames and placement.
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  if ! wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK; then
    display_failure="openbox did not start"
    return 1
  fi
}
