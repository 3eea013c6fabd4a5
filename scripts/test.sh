#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (the sanitize preset, build/sanitize), runs
# every test, builds the Windows programs and runs their tests under Wine
# (scripts/test-windows.sh), then fuzzes each parser of outside input for a
# short while.
# Any failing test, sanitizer report or fuzzing failure fails the run. The
# last two lines are the fuzzing summary and the test count as ctest
# reported it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

"$root/scripts/setup.sh"
python3 "$root/tools/layering/check_layering.py"  # include edges between folders
"$root/scripts/check-format.sh"                   # clang-format, as .clang-format says

cd "$root"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
tests_status=0
ctest --preset sanitize -j "$jobs" 2>&1 | tee "$log" || tests_status=$?

# The Windows build and its tests under Wine (build/windows).
windows_status=0
"$root/scripts/test-windows.sh" || windows_status=$?

# A short run of every fuzz target (clang build of its own in build/fuzz).
fuzz_status=0
"$root/scripts/fuzz-smoke.sh" || fuzz_status=$?

# shellcheck source=scripts/ctest-counts.sh
. "$root/scripts/ctest-counts.sh"
if ! ctest_counts "$log"; then
  [ "$tests_status" -ne 0 ] || tests_status=1  # no count: nothing ran
fi
echo "tests: $passed passed, $failed failed"
[ "$tests_status" -eq 0 ] && [ "$windows_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
