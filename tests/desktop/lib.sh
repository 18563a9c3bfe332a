# Shared pieces of the desktop test scripts (sourced): a private X display, session bus and
# home, the program started with its trace in a log, and window queries.
# Needs: $bin (the program), $work (a private folder). Sets DISPLAY, DBUS_SESSION_BUS_ADDRESS.
title="Morvelant 开发者下载器"
pids=()
xvfb_pid=""
bus_pid=""

desktop_cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

# desktop_session: Xvfb, a private session bus and a private home under $work.
desktop_session() {
  mkdir -p "$work/home" "$work/run" "$work/tmp"
  chmod 700 "$work/run"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp MV_BRIDGE_TRACE=1
  export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
  # A busy machine can take well over ten seconds to bring Xvfb up (keymap compilation), and
  # a start can hang outright: wait up to a minute per try, and try three times.
  local try
  for try in 1 2 3; do
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/display" 2>>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 600); do
      [ -s "$work/display" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$work/display" ] && break
    echo "desktop: Xvfb gave no display on try $try" >>"$work/xvfb.log"
    kill -9 "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [ -s "$work/display" ] || fail "Xvfb gave no display in three tries"
  export DISPLAY=":$(head -n1 "$work/display")"
  # A client may still be turned away for a moment after the number is given (seen once on a
  # loaded machine: the program's first start found no display); wait until one is served.
  # -noreset above keeps this probe's leaving from resetting the server under the next client.
  for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "the display $DISPLAY serves no client"
  mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=${bus[0]}
  bus_pid=${bus[1]}
}

fail() { echo "desktop: FAIL: $*" >&2; for f in "$work"/*.log; do echo "--- $f" >&2; tail -n 20 "$f" >&2; done; exit 1; }
ok() { echo "desktop: ok: $*"; }

# start NAME: starts the program with its trace in $work/NAME.log; sets $pid.
start() {
  "$bin" 2>"$work/$1.log" >&2 &
  pid=$!
  pids+=("$pid")
}

# wait_for FILE PATTERN [tenths]: waits until the file holds a line matching PATTERN.
wait_for() {
  local limit=${3:-300}
  for _ in $(seq "$limit"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

window_of() {
  local w=""
  for _ in $(seq 200); do
    w=$(xdotool search --onlyvisible --pid "$1" --name "$title" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# wm_state WINDOW: the ICCCM state a window manager gave the window (Normal, Iconic,
# Withdrawn; "none" before any).
wm_state() {
  local s
  s=$(xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p')
  echo "${s:-none}"
}

# wait_state WINDOW STATE [tenths]
wait_state() {
  for _ in $(seq "${3:-100}"); do [ "$(wm_state "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}

wait_exit() {  # wait_exit PID tenths -> sets $status
  for _ in $(seq "$2"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 1
  status=0
  wait "$1" || status=$?
  return 0
}
