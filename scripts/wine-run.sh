#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine, in that tree's session
# (scripts/wine-session.sh; started here when there is none):
#
#   scripts/wine-run.sh build/windows build/windows/bin/updater.exe -u "Z:\games\sky"
#
# CMake uses it as the emulator of the Windows build, so ctest runs the test
# programs through it. The program's exit code is the answer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
shift
if [ ! -e "$build/wine-session/display" ]; then
  "$here/wine-session.sh" start "$build" >/dev/null
fi
export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
DISPLAY="$(cat "$build/wine-session/display")"
export DISPLAY
# Wine's services (started by the program's first COM or service use) inherit
# its standard output and error and outlive it, so the caller's pipes would
# never close and ctest would wait forever: the output goes through files.
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
