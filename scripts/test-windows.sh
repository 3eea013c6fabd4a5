#!/usr/bin/env bash
# The Windows build and its tests: cross-builds with mingw-w64 (the windows
# preset, build/windows unless said otherwise below; liblzma and GoogleTest are built from Debian's
# sources on the first run and kept there), then runs the test programs
# under Wine in one fresh session (prefix, wineserver, Xvfb display). Servers
# and oracle tools run on the Linux side. The last line is
# `windows tests: N passed, M failed` as ctest counted the test programs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

cd "$root"
"$root/scripts/setup.sh"

# Under Wine a folder that every user may write (such as /tmp, whose sticky
# bit Windows cannot express) makes the ownership check refuse every library
# below it, the test plug-ins of the build tree included. A checkout below
# such a folder builds in the user's cache folder instead.
shared_folder_above() {
  local folder="$1"
  while [ "$folder" != "/" ]; do
    if [ -n "$(find "$folder" -maxdepth 0 -perm -0002 2>/dev/null)" ]; then
      echo "$folder"
      return 0
    fi
    folder="$(dirname "$folder")"
  done
  return 1
}
build="$root/build/windows"
if shared="$(shared_folder_above "$root")"; then
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/veltrane"
  build="$cache/windows-$(printf '%s' "$root" | sha1sum | cut -c1-12)"
  mkdir -p "$build"
  if also_shared="$(shared_folder_above "$build")"; then
    echo "windows tests: not run: $root and $build lie below $also_shared, which every user may write;"
    echo "  under Wine the ownership check refuses every library there. Check out elsewhere."
    [ "${CI:-}" = "true" ] && exit 1
    exit 0
  fi
  echo "== $root lies below $shared, which every user may write: the Windows build is in $build"
fi

# The tests publish with the Linux publisher: the sanitize build's (the
# test command builds it first) or a release build's.
if [ ! -x build/sanitize/bin/publisher ] && [ ! -x build/dev/bin/publisher ] && [ ! -x build/release/bin/publisher ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target publisher >/dev/null
fi
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# The windows test preset's settings, spelt out: with --preset, ctest may
# look in the preset's folder instead of the one given.
ctest --test-dir "$build" --output-on-failure --timeout 600 --no-tests=error -j "$jobs" 2>&1 | tee "$log" || status=$?
# shellcheck source=scripts/ctest-counts.sh
. "$root/scripts/ctest-counts.sh"
if ctest_counts "$log"; then
  echo "windows tests: $passed passed, $failed failed"
else
  echo "windows tests: none ran"
  status=1
fi
exit "$status"
