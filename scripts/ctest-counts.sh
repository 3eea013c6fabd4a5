# Sourced by scripts/test.sh and scripts/test-windows.sh.
#
#   ctest_counts "$log" && echo "$passed passed, $failed failed"
#
# Sets `passed` and `failed` from ctest's last "NN% tests passed, M tests
# failed out of N" line in the log; fails (and sets both to 0) when it has
# none, that is when nothing ran.
ctest_counts() {
  local summary total
  passed=0 failed=0
  summary="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)"
  [ -n "$summary" ] || return 1
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$summary")"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
  passed=$((total - failed))
}
