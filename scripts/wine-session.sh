#!/usr/bin/env bash
# The Wine session of a Windows build tree: a fresh prefix, one wineserver
# kept alive for the whole run (each program then starts in about a second)
# and an Xvfb display of its own for the windows that programs show.
#
#   scripts/wine-session.sh start build/windows   # fresh prefix, server, display
#   scripts/wine-session.sh stop build/windows
#
# scripts/wine-run.sh runs programs in it. In CI (CI=true) a missing Wine or
# Xvfb is an error, never a reason to skip.
set -euo pipefail
action="$1"
build="$(cd "$2" && pwd)"
session="$build/wine-session"
export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no installer dialog for Mono or Gecko
export WINEDEBUG="${WINEDEBUG:--all}"

stop() {
  if [ -e "$session/display" ]; then
    DISPLAY="$(cat "$session/display")" wineserver -k 2>/dev/null || true
  fi
  wineserver -k 2>/dev/null || true
  if [ -e "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$session"
}

case "$action" in
  start)
    for program in wine wineserver Xvfb; do
      command -v "$program" >/dev/null || { echo "wine-session: $program is not installed (scripts/setup.sh)" >&2; exit 1; }
    done
    stop
    rm -rf "$WINEPREFIX"
    mkdir -p "$session"
    # A display number nothing uses: the first free one from 90 up.
    number=90
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
    # -noreset: a server that resets when its last client leaves can refuse
    # the next one while it does.
    Xvfb ":$number" -screen 0 1024x768x24 -noreset -nolisten tcp >"$session/xvfb.log" 2>&1 &
    echo $! >"$session/xvfb.pid"
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$number" ] || { echo "wine-session: Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; exit 1; }
    echo ":$number" >"$session/display"
    export DISPLAY=":$number"
    wineboot -i >"$session/wineboot.log" 2>&1 || { cat "$session/wineboot.log" >&2; exit 1; }
    wineserver -w  # until the prefix is written and the first server is gone
    # then one server for the whole run, holding no pipe of the caller (ctest
    # waits for the test's output to close)
    wineserver -p </dev/null >"$session/wineserver.log" 2>&1
    echo "wine-session: prefix $WINEPREFIX, display $DISPLAY"
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop BUILD_DIR" >&2; exit 2 ;;
esac
