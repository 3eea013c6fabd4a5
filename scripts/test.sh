#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Any failing test or
# sanitizer report fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/sanitize}"
jobs="$(nproc)"

"$root/scripts/setup.sh"
python3 "$root/tools/layering/check_layering.py"  # include edges between folders

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCC_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# A short run of every fuzz target (clang build of its own in build/fuzz).
"$root/scripts/fuzz-smoke.sh"
