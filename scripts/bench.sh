#!/usr/bin/env bash
# The side-by-side benchmark: builds the Release configuration, starts its
# own nginx and chunked server (and, under its lock, an nginx on the update
# host's port for the whole update), runs every row (ours and the tool in
# turn), profiles the rows that miss and writes docs/benchmarks.md.
#   scripts/bench.sh            the full run: 10 rounds a row (about 15 minutes)
#   scripts/bench.sh quick      3 rounds a row, for development
#   scripts/bench.sh ROUNDS     that many rounds
#   DATA_DIR   generated inputs, kept between runs (default build/release/bench-data)
#   OUT        where the text goes (default docs/benchmarks.md; "-" for none)
#   ONLY       measure only the rows whose name holds this text
#   PERF_DIR   profile every row with perf record into this folder (kept)
#   CAVEAT     a line to print under the run's description (e.g. the load)
# Not part of scripts/test.sh: the figures depend on the machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
case "${1:-}" in
  "") rounds=10 ;;
  quick) rounds=3 ;;
  *[!0-9]* | 0) echo "usage: scripts/bench.sh [quick | ROUNDS]" >&2; exit 2 ;;
  *) rounds="$1" ;;
esac
out="${OUT:-$root/docs/benchmarks.md}"

echo "== Building (the release preset) into $build" >&2
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j 4 --target side_by_side_bench bench_launch publisher reference_plugin \
    uninstaller updater >/dev/null)

args=("$build" "$root" --rounds "$rounds" --command "scripts/bench.sh${1:+ $1}")
[ -n "${DATA_DIR:-}" ] && args+=(--data "$DATA_DIR")
[ -n "${PERF_DIR:-}" ] && args+=(--perf "$PERF_DIR")
[ -n "${ONLY:-}" ] && args+=(--only "$ONLY")
[ -n "${CAVEAT:-}" ] && args+=(--caveat "$CAVEAT")
[ "$out" != "-" ] && args+=(--out "$out")
exec python3 "$root/benchmarks/table/side_by_side.py" "${args[@]}"
