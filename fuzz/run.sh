#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, ASan + UBSan + libFuzzer,
# in build/fuzz) and runs each for the given number of seconds (default 60)
# on a copy of its seed corpus. Any crash, sanitizer report or leak fails
# the run; every target runs all the same, and the last line sums them up.
#
#   fuzz/run.sh            # a minute each
#   fuzz/run.sh 10         # ten seconds each
#   fuzz/run.sh 5 url_fuzzer
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(http_response_fuzzer url_fuzzer date_fuzzer verify_signature_fuzzer
  decompress_fuzzer version_file_fuzzer url_cert_fuzzer registry_file_fuzzer)
build="$root/build/fuzz"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}")

mkdir -p "$build/artifacts"  # a crashing input is kept here

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
inputs=0
work=""
trap 'rm -rf "$work" "$work.log"' EXIT
for target in "${targets[@]}"; do
  corpus_name="${target%_fuzzer}"
  work="$(mktemp -d)"
  echo "== $target for ${seconds}s"
  status=0
  (cd "$work" && "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$target-" \
      "$work" "$root/fuzz/corpus/$corpus_name") >"$work.log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)" "$work.log" || true
  units="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log" | tail -1)"
  inputs=$((inputs + ${units:-0}))
  if [ "$status" -ne 0 ]; then
    tail -40 "$work.log" >&2
    echo "$target failed (status $status); input in $build/artifacts/" >&2
    failed+=("$target")
  fi
  rm -rf "$work" "$work.log"
done

summary="fuzz: ${#targets[@]} target(s) for ${seconds}s each, $inputs inputs"
if [ ${#failed[@]} -eq 0 ]; then
  echo "$summary, none failed"
else
  echo "$summary, failing: ${failed[*]}"
  exit 1
fi
