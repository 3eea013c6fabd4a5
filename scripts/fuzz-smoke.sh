#!/usr/bin/env bash
# The short fuzzing run of the test command: builds every fuzz target with
# clang, AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer (the fuzz
# preset, build/fuzz) and runs them one after another, each for
# FUZZ_SECONDS (default 30) on a copy of its seed corpus. Any crash, leak,
# sanitizer report or time-out fails it; the input that caused it is kept in
# build/fuzz/artifacts/. fuzz/README.md lists the targets.
#
#   scripts/fuzz-smoke.sh                     # every target, 30 s each
#   FUZZ_SECONDS=5 scripts/fuzz-smoke.sh decompress_fuzzer
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$root/fuzz/run.sh" "${FUZZ_SECONDS:-30}" "$@"
