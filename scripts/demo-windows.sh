#!/usr/bin/env bash
# The demonstration on Windows, under Wine: builds the Windows programs and
# the reference plug-in (the windows preset), publishes plug-in 150 with the
# Linux publisher and the development keys, serves it with nginx on
# 127.0.0.1 at the update host's port, then runs updater.exe (download,
# verification, install in the per-user folder of the Wine prefix, update)
# and uninstaller.exe (relaunch from the temporary folder, the question
# answered on screen, the game removed). Screenshots of the question and of
# the progress dialog go to docs/screenshots/ when asked (--screenshots).
# Everything else lives in one temporary folder, removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
screenshots=""
[ "${1:-}" = "--screenshots" ] && screenshots="$root/docs/screenshots"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

"$root/scripts/setup.sh"
cd "$root"
echo "== Building the Windows programs and plug-in (the windows preset) into build/windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target uninstaller updater reference_plugin >/dev/null
echo "== Building the publisher (the release preset) into build/release"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target publisher >/dev/null

windows="$root/build/windows"
update_host="$(sed -n 's/^UPDATE_HOST:STRING=//p' "$windows/CMakeCache.txt")"
port="${update_host##*:}"
[ "$port" != "$update_host" ] || port=80
publisher="$root/build/release/bin/publisher"
plugin="$windows/examples/plugin/npvtxact.dll"
plugin_version="$(sed -n 's/^REFERENCE_PLUGIN_VERSION:STRING=//p' "$windows/CMakeCache.txt")"

work="$(mktemp -d "${TMPDIR:-/tmp}/veltrane-demo-windows.XXXXXX")"
# shellcheck source=scripts/demo-server.sh
. "$root/scripts/demo-server.sh"
cleanup() {
  "$root/scripts/wine-session.sh" stop "$work" 2>/dev/null || true
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

echo "== A fresh Wine prefix in $work/wineprefix"
"$root/scripts/wine-session.sh" start "$work" >/dev/null
export WINEPREFIX="$work/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
DISPLAY="$(cat "$work/wine-session/display")"
export DISPLAY
windows_path() { winepath -w "$1" 2>/dev/null; }
user_folder="$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')" 2>/dev/null)"
installed="$user_folder/AppData/LocalLow/Veltrane/npvtxact.dll"

echo "== A throwaway game in $work/game"
game="$work/game"
mkdir -p "$game/data/levels"
echo "Skyreach Demo" >"$game/README.txt"
head -c 200000 /dev/urandom >"$game/data/assets.pak"
echo "level one" >"$game/data/levels/01.map"
cp "$windows/bin/uninstaller.exe" "$game/uninstaller.exe"
cp "$windows/bin/updater.exe" "$game/updater.exe"
cat >"$game/manifest.txt" <<MANIFEST
product=Skyreach Demo
README.txt
data/assets.pak
data/levels/01.map
uninstaller.exe
updater.exe
manifest.txt
MANIFEST

echo "== Publishing plug-in version $plugin_version with the Linux publisher and the development keys"
publish_plugin "$publisher" "$plugin" "$plugin_version" "$port" "$work/www/plugin"

echo "== Serving it with nginx on 127.0.0.1:$port"
serve_folder "$work" "$port"

# Waits for a top-level window whose name matches, at most $2 seconds;
# prints its id.
find_window() {
  local id=""
  for _ in $(seq $(($2 * 10))); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
shot() {  # window name, file
  [ -n "$screenshots" ] || return 0
  mkdir -p "$screenshots"
  import -window root "$screenshots/$2"
  echo "   screenshot: docs/screenshots/$2"
}

echo "== Updating: updater.exe under Wine"
set +e
(cd "$game" && wine "$game/updater.exe") &
update_pid=$!
if [ -n "$screenshots" ] && find_window "Skyreach Demo" 20 >/dev/null; then
  shot "Skyreach Demo" windows-progress-dialog.png
fi
wait "$update_pid"
update_result=$?

echo "== Uninstalling: uninstaller.exe under Wine (it relaunches from the temporary folder; the question is answered on screen)"
(cd "$game" && wine "$game/uninstaller.exe")
launch_result=$?
answered="no"
if box="$(find_window "^Uninstall$" 30)"; then
  shot "Uninstall" windows-message-box.png
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key --window "$box" y
  answered="yes"
fi
# The copy in the temporary folder does the work: wait for it to end.
for _ in $(seq 600); do
  pgrep -f 'uninstaller-[0-9]+\.exe' >/dev/null || break
  sleep 0.1
done
uninstall_log="$user_folder/AppData/LocalLow/Veltrane/log.txt"
set -e
stop_server

echo
echo "== Summary (Windows programs under Wine)"
echo "   version file:     $(requests 'npvtxact.dll.ver') request(s); the server offers version $plugin_version"
echo "   trust:            url.cert fetched $(requests 'url.cert') time(s) and verified"
echo "   package:          npvtxact.dll.zs fetched $(requests 'npvtxact.dll.zs'), .sig fallback $(requests 'npvtxact.dll.sig') time(s)"
if [ -f "$installed" ] && cmp -s "$installed" "$plugin"; then
  echo "   installed:        $(windows_path "$installed") (identical to the published plug-in)"
  installed_ok=1
else
  echo "   installed:        MISSING or different at $(windows_path "$installed")"
  installed_ok=0
fi
echo "   update result:    $update_result"
echo "   uninstaller:      started its copy ($launch_result); question answered: $answered"
if [ -d "$game" ]; then
  echo "   game folder:      still there: $(find "$game" | sed 1d | wc -l) entries left"
  removed=0
else
  echo "   game folder:      removed"
  removed=1
fi
[ -f "$uninstall_log" ] && echo "   log:              $(windows_path "$uninstall_log")"
[ "$update_result" -eq 0 ] && [ "$launch_result" -eq 0 ] && [ "$installed_ok" -eq 1 ] && [ "$removed" -eq 1 ]
