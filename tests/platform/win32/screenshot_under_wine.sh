#!/usr/bin/env bash
# Pictures of the Windows message box and progress dialog, taken from the
# Linux side while ui_demo.exe shows them under Wine:
#
#   tests/platform/win32/screenshot_under_wine.sh UI_DEMO_EXE [OUT_DIR]
#
# OUT_DIR (default docs/screenshots) receives windows-message-box.png and
# windows-progress-dialog.png. The programs run in a Wine desktop window of
# 640x400, so the pictures show the title bars that Wine draws there.
# Environment: WINEPREFIX (default: the build tree's, "wineprefix" beside the
# demo's bin/ folder; made when missing),
# SCREENSHOT_DISPLAY (default :73; an Xvfb is started there unless a server
# already answers), PRODUCT (the product name shown).
set -euo pipefail

demo="${1:?usage: screenshot_under_wine.sh UI_DEMO_EXE [OUT_DIR]}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
out="${2:-$root/docs/screenshots}"
demo="$(cd "$(dirname "$demo")" && pwd)/$(basename "$demo")"
# Outside Latin-1 and every Western code page, yet drawn by the fonts Wine
# finds on a bare Debian machine.
product="${PRODUCT:-Sky Lands – Ærø Ωμέγα}"
display="${SCREENSHOT_DISPLAY:-:73}"
size=640x400

for tool in wine wineserver Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$out"
export WINEPREFIX="${WINEPREFIX:-$(dirname "$(dirname "$demo")")/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all DISPLAY="$display"

work="$(mktemp -d)"
xvfb_pid=""
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
fi
wineserver -p10 || true  # one server for all the runs; a running one is fine
[ -d "$WINEPREFIX/drive_c" ] || wineboot -i >/dev/null 2>&1

# shot FORM PICTURE: runs the demo, waits (at most 30 s) for its "shown",
# lets it paint, takes the desktop's part of the screen, then waits for the
# demo to answer its own box or finish.
shot() {
  local form="$1" picture="$2" log="$work/$1.out"
  : >"$log"
  wine explorer "/desktop=veltrane,$size" "$demo" "$form" --product "$product" --seconds 6 \
    >"$log" 2>"$work/$form.err" &
  demo_pid=$!
  for _ in $(seq 300); do grep -q '^shown' "$log" && break; sleep 0.1; done
  if ! grep -q '^shown' "$log"; then
    echo "screenshot: the $form never showed" >&2
    cat "$work/$form.err" >&2
    exit 1
  fi
  sleep 1.5
  import -window root -crop "$size+0+0" +repage "$picture"
  wait "$demo_pid" || true
  demo_pid=""
  echo "screenshot: $picture ($(grep -v '^shown' "$log" | tr -d '\r'))"
}

shot question "$out/windows-message-box.png"
shot progress "$out/windows-progress-dialog.png"
