#!/usr/bin/env bash
# Builds the Release configuration and runs the trust and compression
# benchmarks beside openssl, sha1sum and xz, then measures the peak memory of
# decoding a 20 MiB package.
#   BUILD_DIR   build folder (default build/release)
#   DATA_DIR    folder for the generated inputs (default $BUILD_DIR/bench-data)
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=SHA1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
data="${DATA_DIR:-$build/bench-data}"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCC_SANITIZE=OFF >/dev/null
cmake --build "$build" --target crypto_lzma_benchmark publisher -j "$jobs" >/dev/null

mkdir -p "$data"
key="$root/keys/dev/package-signing.key.pem"
cp "$root/keys/dev/package-signing.pub.pem" "$data/package.pub.pem"
mib=1048576

make_once() {  # make_once FILE COMMAND...: runs COMMAND only when FILE is missing
  local file="$1"; shift
  [ -s "$file" ] || { "$@"; }
}

# SHA-1 input and signed blobs: random bytes.
make_once "$data/sha1-200MiB.bin" sh -c "head -c $((200 * mib)) /dev/urandom > '$data/sha1-200MiB.bin'"
for size in 1 20; do
  blob="$data/blob-${size}MiB.sig"
  make_once "$blob" sh -c "head -c $((size * mib)) /dev/urandom > '$data/blob-$size.raw' &&
    '$build/bin/publisher' sign --key '$key' '$data/blob-$size.raw' '$blob' >/dev/null && rm '$data/blob-$size.raw'"
  tail -c 128 "$blob" > "$blob.block"
done

# A realistic payload: executables and shared libraries of this machine.
if [ ! -s "$data/realistic-20MiB.lzma" ]; then
  find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -size +16k 2>/dev/null |
    sort | xargs cat 2>/dev/null | head -c $((20 * mib)) > "$data/realistic-20MiB.bin" || true  # head ends the pipe early
  [ "$(stat -c %s "$data/realistic-20MiB.bin")" -eq $((20 * mib)) ] || { echo "not 20 MiB of programs found" >&2; exit 1; }
  xz --format=lzma -6 -c "$data/realistic-20MiB.bin" > "$data/realistic-20MiB.lzma"
fi
make_once "$data/random-20MiB.lzma" sh -c "head -c $((20 * mib)) /dev/urandom | xz --format=lzma -6 -c > '$data/random-20MiB.lzma'"
for size in 64 256; do
  make_once "$data/expand-${size}MiB.lzma" sh -c "yes 'package 153: http://cdn.example/plugin/npvtxact.dll.zs' |
    head -c $((size * mib)) | xz --format=lzma -6 -c > '$data/expand-${size}MiB.lzma'" || true
done
for file in realistic-20MiB random-20MiB expand-64MiB expand-256MiB; do
  printf '%-18s %10d bytes compressed\n' "$file.lzma" "$(stat -c %s "$data/$file.lzma")"
done

CC_BENCH_DATA="$data" "$build/bin/crypto_lzma_benchmark" "$@"
for file in realistic-20MiB random-20MiB; do
  "$build/bin/crypto_lzma_benchmark" --peak-memory "$data/$file.lzma"
done
