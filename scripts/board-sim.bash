# Sourced by the scripts that run a program against a simulated day (demo,
# gui, watch-demo): starts velmora-board-sim on a free loopback port and stops
# it again.
#
# start_board_sim NAME SIM ARGS...
#   Starts SIM --port 0 ARGS... and waits up to 20 seconds for its address.
#   Sets board_address ("http://127.0.0.1:PORT") and board_sim_pid; drains the
#   simulator's output from then on, so that it never blocks on a full pipe.
#   When it does not start, says so as NAME and exits the script with 1.
# stop_board_sim
#   Stops the simulator (SIGTERM) and waits for it; does nothing when none
#   runs. Call it from the script's EXIT trap.

board_address=
board_sim_pid=
board_sim_dir=

start_board_sim() {
  local name=$1 sim=$2 line=
  shift 2
  board_sim_dir=$(mktemp -d)
  mkfifo "$board_sim_dir/sim.out"
  "$sim" --port 0 "$@" >"$board_sim_dir/sim.out" &
  board_sim_pid=$!
  exec 3<"$board_sim_dir/sim.out"
  if ! read -r -t 20 line <&3 || [[ $line != "listening on "* ]]; then
    echo "$name: the board simulator did not start (it said: '${line:-nothing}')" >&2
    exit 1
  fi
  board_address=${line#listening on }
  cat <&3 >/dev/null &
  exec 3<&-
}

stop_board_sim() {
  if [ -n "$board_sim_pid" ] && kill -0 "$board_sim_pid" 2>/dev/null; then
    kill -TERM "$board_sim_pid" 2>/dev/null || true
    wait "$board_sim_pid" 2>/dev/null || true
  fi
  board_sim_pid=
  if [ -n "$board_sim_dir" ]; then rm -rf "$board_sim_dir"; fi
  board_sim_dir=
}
