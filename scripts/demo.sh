#!/usr/bin/env bash
# The demonstration: builds what is needed, makes a throwaway game folder,
# publishes the reference plug-in with the development keys, serves it on
# the update host with nginx, then updates and uninstalls the game. Nothing
# outside its own temporary folder is touched, and nothing is left running.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

"$root/scripts/setup.sh"
echo "== Building (the release preset) into $build"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target uninstaller updater publisher reference_plugin >/dev/null

update_host="$(sed -n 's/^UPDATE_HOST:STRING=//p' "$build/CMakeCache.txt")"
port="${update_host##*:}"
[ "$port" != "$update_host" ] || port=80
bin="$build/bin"
publisher="$bin/publisher"
plugin="$build/examples/plugin/npvtxact.dll"
plugin_version="$(sed -n 's/^REFERENCE_PLUGIN_VERSION:STRING=//p' "$build/CMakeCache.txt")"

work="$(mktemp -d "${TMPDIR:-/tmp}/veltrane-demo.XXXXXX")"
# shellcheck source=scripts/demo-server.sh
. "$root/scripts/demo-server.sh"
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# The user's folders and registry live in the demo folder too.
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export TMPDIR="$work/tmp" VELTRANE_REGISTRY="$HOME/registry.reg"
unset http_proxy HTTP_PROXY
# A real home has its data and configuration folders already.
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$TMPDIR"

echo "== A throwaway game in $work/game"
game="$work/game"
mkdir -p "$game/data/levels"
echo "Skyreach Demo" > "$game/README.txt"
head -c 200000 /dev/urandom > "$game/data/assets.pak"
echo "level one" > "$game/data/levels/01.map"
cp "$bin/uninstaller" "$game/uninstaller"
cp "$bin/uninstaller" "$game/updater"
cat > "$game/manifest.txt" <<MANIFEST
product=Skyreach Demo
README.txt
data/assets.pak
data/levels/01.map
uninstaller
updater
manifest.txt
MANIFEST

echo "== Publishing plug-in version $plugin_version with the development keys"
publish_plugin "$publisher" "$plugin" "$plugin_version" "$port" "$work/www/plugin"

echo "== Serving it with nginx on 127.0.0.1:$port"
serve_folder "$work" "$port"

echo "== Updating: $game/updater"
set +e
(cd "$game" && ./updater)
update_result=$?
echo "== Uninstalling: $game/uninstaller (answering y)"
(cd "$game" && echo y | ./uninstaller)
uninstall_result=$?
set -e
stop_server

installed="$XDG_DATA_HOME/Veltrane/npvtxact.dll"
echo
echo "== Summary"
echo "   version file:     $(requests 'npvtxact.dll.ver') request(s); the server offers version $plugin_version"
echo "   trust:            url.cert fetched $(requests 'url.cert') time(s) and verified"
echo "   package:          npvtxact.dll.zs fetched $(requests 'npvtxact.dll.zs'), .sig fallback $(requests 'npvtxact.dll.sig') time(s)"
if [ -f "$installed" ] && cmp -s "$installed" "$plugin"; then
  echo "   installed:        $installed (identical to the published plug-in)"
else
  echo "   installed:        MISSING or different at $installed"
fi
echo "   update result:    $update_result"
echo "   uninstall result: $uninstall_result"
if [ -d "$game" ]; then
  echo "   game folder:      still there: $(find "$game" | sed 1d | wc -l) entries left"
else
  echo "   game folder:      removed"
fi
[ "$update_result" -eq 0 ] && [ "$uninstall_result" -eq 0 ]
