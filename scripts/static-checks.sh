#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy, tests/.clang-tidy) and cppcheck
# (tools/static/) over the project's own sources, product and tests, and
# exits non-zero on any finding. Generated files in the build tree and
# third-party code are not checked. See docs/static-checks.md.
#
#   scripts/static-checks.sh              # both tools
#   scripts/static-checks.sh tidy|cppcheck
#
# The static preset's tree (build/static) holds the configured tree and the
# compilation database; JOBS (default: the core count) the parallelism.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/static"
jobs="${JOBS:-$(nproc)}"
which="${1:-all}"
case "$which" in all | tidy | cppcheck) ;; *)
  echo "usage: $0 [all|tidy|cppcheck]" >&2
  exit 2
  ;;
esac

for tool in clang-tidy cppcheck python3; do
  command -v "$tool" >/dev/null || {
    echo "static-checks: $tool is not installed (see scripts/packages.txt)" >&2
    exit 2
  }
done

# A configured tree gives compile_commands.json; the date parser is
# generated (and its library built) so that the files including its header
# can be analysed.
(cd "$root" && cmake --preset static >/dev/null &&
  cmake --build --preset static -j "$jobs" --target http >/dev/null)

# The database both tools read: the project's own translation units only.
db="$build/static-checks"
mkdir -p "$db"
python3 - "$root" "$build/compile_commands.json" "$db/compile_commands.json" <<'EOF'
import json, os, sys
root, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
folders = ("common", "compression", "driver", "examples", "net", "platform", "plugin",
           "tools", "trust", "tests")
kept = []
for entry in json.load(open(source)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in folders:
        kept.append(entry)
json.dump(kept, open(target, "w"), indent=1)
print(f"static-checks: {len(kept)} translation units", file=sys.stderr)
EOF

status=0

run_tidy() {
  local out="$db/clang-tidy.log" rc=0
  python3 -c 'import json,sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
    "$db/compile_commands.json" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$db" --quiet >"$out" 2>"$db/clang-tidy.stderr" || {
    echo "clang-tidy: a run failed (a file does not compile?); see $out and $db/clang-tidy.stderr"
    rc=1
  }
  # Findings in a header are reported once per including file: each is
  # listed once. Entries of tools/static/clang-tidy-suppressions.txt are
  # set aside (each names its reason there).
  python3 - "$root" "$out" "$root/tools/static/clang-tidy-suppressions.txt" <<'EOF'
import os, re, sys
root, log, suppressions = sys.argv[1], sys.argv[2], sys.argv[3]
rules = []
for line in open(suppressions):
    line = line.split("#", 1)[0].strip()
    if line:
        path, check = line.split()
        rules.append((path, check))
finding = re.compile(r"^(.*?):(\d+):(\d+): (warning|error): (.*) \[([^\]]+)\]$")
seen, kept, set_aside = set(), [], 0
for line in open(log, errors="replace"):
    m = finding.match(line.rstrip("\n"))
    if not m or line in seen:
        continue
    seen.add(line)
    path = os.path.relpath(m.group(1), root)
    checks = m.group(6).split(",")
    if any(path == p and c in checks for p, c in rules):
        set_aside += 1
        continue
    kept.append(f"{path}:{m.group(2)}:{m.group(3)}: {m.group(5)} [{m.group(6)}]")
for line in sorted(kept):
    print(line)
print(f"clang-tidy: {len(kept)} finding(s), {set_aside} set aside by "
      f"tools/static/clang-tidy-suppressions.txt (full output: {log})")
sys.exit(1 if kept else 0)
EOF
  [[ "$rc" == 0 ]]
}

run_cppcheck() {
  mkdir -p "$db/cppcheck-cache"
  if cppcheck --project="$db/compile_commands.json" \
    --enable=warning,performance,portability --library=googletest \
    --inline-suppr --suppressions-list="$root/tools/static/cppcheck-suppressions.txt" \
    --cppcheck-build-dir="$db/cppcheck-cache" -j "$jobs" --quiet --error-exitcode=1 \
    --template='{file}:{line}:{column}: {message} [{id}]' 2>"$db/cppcheck.log" >/dev/null; then
    echo "cppcheck: 0 findings"
  else
    sed "s|^$root/||" "$db/cppcheck.log"
    echo "cppcheck: findings above (log: $db/cppcheck.log)"
    return 1
  fi
}

if [[ "$which" != cppcheck ]]; then run_tidy || status=1; fi
if [[ "$which" != tidy ]]; then run_cppcheck || status=1; fi
exit "$status"
