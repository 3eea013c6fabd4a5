#!/usr/bin/env bash
# Cross-builds the Windows build's dependencies into DEPS (a folder of the
# build tree), once: liblzma from Debian's xz-utils source package and
# GoogleTest from Debian's googletest sources (/usr/src/googletest). zlib
# comes ready-made from libz-mingw-w64-dev. Nothing is fetched from anywhere
# but the Debian archive the machine already uses (the deb-src entry is
# added by scripts/setup.sh).
#
#   scripts/windows-deps.sh build/windows/deps  => build/windows/deps/install/{include,lib}
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deps="$(mkdir -p "$1" && cd "$1" && pwd)"
toolchain="$here/../cmake/toolchains/mingw-w64-x86_64.cmake"
prefix="$deps/install"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

build() {  # source folder, build folder, extra configure arguments...
  local source="$1" binary="$2"
  shift 2
  cmake -S "$source" -B "$binary" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$binary.log" 2>&1 ||
    { tail -20 "$binary.log"; return 1; }
}

# liblzma: the source package as the archive has it. apt checks the .dsc
# against the archive's signed index, dpkg-source checks every tarball
# against the .dsc (and applies Debian's patches).
xz_version="$(apt-cache showsrc xz-utils 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)"
if [ -z "$xz_version" ]; then
  echo "windows-deps: no source package xz-utils; run scripts/setup.sh first (it adds the deb-src entry)" >&2
  exit 1
fi
xz_stamp="$prefix/.liblzma-$xz_version"
if [ ! -e "$xz_stamp" ]; then
  echo "windows-deps: liblzma from xz-utils $xz_version"
  rm -rf "$deps/xz" && mkdir -p "$deps/xz" && cd "$deps/xz"
  apt-get source --download-only "xz-utils=$xz_version" >download.log 2>&1 || { cat download.log; exit 1; }
  dsc="$(ls xz-utils_*.dsc)"
  dpkg-source --require-strong-checksums -x "$dsc" source >unpack.log 2>&1 || { cat unpack.log; exit 1; }
  build source build -DBUILD_SHARED_LIBS=OFF
  cmake --build build -j "$jobs" --target liblzma >build.log 2>&1 || { tail -20 build.log; exit 1; }
  # Only the library: the xz and xzdec programs are not built.
  cmake --install build --component liblzma_Development >install.log 2>&1 || { cat install.log; exit 1; }
  [ -e "$prefix/lib/liblzma.a" ] || { echo "windows-deps: liblzma was not installed" >&2; cat install.log; exit 1; }
  touch "$xz_stamp"
fi

# GoogleTest and GoogleMock from the installed Debian sources.
gtest_version="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)"
gtest_stamp="$prefix/.googletest-$gtest_version"
if [ ! -e "$gtest_stamp" ]; then
  echo "windows-deps: GoogleTest $gtest_version"
  [ -d /usr/src/googletest ] || { echo "windows-deps: /usr/src/googletest is missing (package googletest)" >&2; exit 1; }
  rm -rf "$deps/googletest" && mkdir -p "$deps/googletest"
  build /usr/src/googletest "$deps/googletest/build"
  cmake --build "$deps/googletest/build" -j "$jobs" >"$deps/googletest/build.log" 2>&1 ||
    { tail -20 "$deps/googletest/build.log"; exit 1; }
  cmake --install "$deps/googletest/build" >/dev/null
  touch "$gtest_stamp"
fi
