#!/usr/bin/env bash
# The side-by-side benchmark: builds the Release configuration, starts its
# own nginx and scripted server on free loopback ports in a temporary folder,
# runs each row (ours and the tools in turn, ROUNDS times), prints one
# markdown table of the medians and writes it to docs/benchmarks.md.
#   scripts/bench.sh [ROUNDS]      (default 5)
#   DATA_DIR   generated inputs, kept between runs (default build/release/bench-data)
#   OUT        where the table goes (default docs/benchmarks.md; "-" for none)
#   PERF_DIR   also profile our side of every row with perf record into it
# Not part of scripts/test.sh: the figures depend on the machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
rounds="${1:-5}"
out="${OUT:-$root/docs/benchmarks.md}"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

echo "== Building (the release preset) into $build" >&2
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j "$jobs" --target side_by_side_bench publisher reference_plugin >/dev/null)

args=("$build" "$root" --rounds "$rounds" --command "scripts/bench.sh $*")
[ -n "${DATA_DIR:-}" ] && args+=(--data "$DATA_DIR")
[ -n "${PERF_DIR:-}" ] && args+=(--perf "$PERF_DIR")
[ "$out" != "-" ] && args+=(--out "$out")
exec python3 "$root/benchmarks/table/side_by_side.py" "${args[@]}"
