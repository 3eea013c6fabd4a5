#!/usr/bin/env python3
"""Runs the shell blocks of a guide, as written, in a scratch folder.

    run_walkthrough.py --document docs/publisher.md --source . --build DIR

The guide marks its blocks by their info string:

    ```sh walkthrough-settings   the one block of NAME=value settings, first
    ```sh walkthrough            commands, run in order in one shell
    ```sh walkthrough-cleanup    run at the end, whatever happened

The settings block must set exactly the names in SETTINGS, so a new
setting in the guide fails here until the test knows it. SOURCE, KEYS,
RELEASE, BUILD and UPDATE_HOST get this runner's values (the source tree,
folders in the scratch folder, a build tree kept between runs, an update
host on a free port); the others stay as written. The command blocks run
unchanged, with `set -euo pipefail`, so the test fails when any command of
the guide does, naming the block's line. The environment is a clean one:
HOME is inside the scratch folder and no proxy is set. A run that outlasts
TIME_LIMIT is stopped (the clean-up blocks still run). Without nginx the
test is skipped (exit 77), except in CI (CI=true), where it fails.
WALKTHROUGH_KEEP=1 keeps the scratch folder.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

SKIPPED = 77
TIME_LIMIT = 780  # seconds; ctest's limit for the test is 900
FENCE = re.compile(r"^```(.*)$")
SETTING = re.compile(r"^([A-Z_][A-Z0-9_]*)=(.*?)(\s+#.*)?$")
SETTINGS = ("SOURCE", "KEYS", "RELEASE", "BUILD", "UPDATE_HOST", "TRUSTED_HOST_SUFFIXES")


def blocks(path):
    """[(kind, first line number, text)] of the marked blocks."""
    found = []
    kind = None
    with open(path, encoding="utf-8") as document:
        for number, line in enumerate(document, 1):
            fence = FENCE.match(line.rstrip("\n"))
            if kind is None:
                if fence:
                    words = fence.group(1).split()
                    kind = words[1] if len(words) == 2 and words[0] == "sh" else ""
                    start, lines = number + 1, []
                continue
            if fence and not fence.group(1).strip():
                if kind.startswith("walkthrough"):
                    found.append((kind, start, "".join(lines)))
                kind = None
            else:
                lines.append(line)
    return found


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def settings_names(text):
    names = []
    for line in text.splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        match = SETTING.match(line)
        if not match:
            sys.exit("walkthrough: the settings block holds a line that sets no NAME=value: " + line)
        names.append(match.group(1))
    return names


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def script(document, found, values):
    """The shell script: the settings, the blocks, the clean-up on exit."""
    parts = ["set -euo pipefail\numask 022\n"]
    for line in found[0][2].splitlines():
        match = SETTING.match(line)
        if match and match.group(1) in values:
            line = match.group(1) + "=" + quote(values[match.group(1)])
        parts.append(line + "\n")
    cleanup = "".join(text for kind, _, text in found if kind == "walkthrough-cleanup")
    parts.append("walkthrough_cleanup() {\n  set +e\n" + cleanup + "}\n")
    parts.append("walkthrough_end() {\n"
                 "  status=$?\n"
                 "  [ $status -eq 0 ] || echo \"walkthrough: the block at " + document +
                 ":$walkthrough_line failed (exit $status)\" >&2\n"
                 "  walkthrough_cleanup >/dev/null 2>&1\n"
                 "  exit $status\n"
                 "}\n"
                 "trap walkthrough_end EXIT\n"
                 "trap 'exit 143' TERM\n")
    for kind, start, text in found:
        if kind == "walkthrough":
            parts.append("walkthrough_line=%d\necho '== %s:%d'\n%s" % (start, document, start, text))
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--document", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True, help="the release build tree, kept between runs")
    parser.add_argument("--jobs", default="4")
    args = parser.parse_args()

    found = blocks(args.document)
    kinds = [kind for kind, _, _ in found]
    unknown = set(kinds) - {"walkthrough-settings", "walkthrough", "walkthrough-cleanup"}
    if unknown:
        sys.exit("walkthrough: unknown block marks " + ", ".join(sorted(unknown)))
    if kinds.count("walkthrough-settings") != 1 or kinds[0] != "walkthrough-settings":
        sys.exit("walkthrough: the guide needs one settings block, before the others")
    if kinds.count("walkthrough") < 5:
        sys.exit("walkthrough: only %d command blocks found" % kinds.count("walkthrough"))
    names = settings_names(found[0][2])
    if sorted(names) != sorted(SETTINGS):
        sys.exit("walkthrough: the settings block sets %s; this test knows %s"
                 % (", ".join(names), ", ".join(SETTINGS)))

    path = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
    if not shutil.which("nginx", path=path):
        print("walkthrough: nginx is not installed (scripts/setup.sh installs nginx-light)")
        return 1 if os.environ.get("CI") == "true" else SKIPPED

    # The guide configures a new build tree: keep the objects of the last
    # run, but not its settings (its keys were in its scratch folder).
    cache = os.path.join(args.build, "CMakeCache.txt")
    if os.path.exists(cache):
        os.remove(cache)

    scratch = tempfile.mkdtemp(prefix="veltrane-walkthrough.")
    # The rehearsal's nginx workers drop root and must read the site folder.
    os.chmod(scratch, 0o755)
    home = os.path.join(scratch, "home")
    os.makedirs(os.path.join(scratch, "tmp"))
    os.makedirs(home, mode=0o755)
    values = {
        "SOURCE": os.path.abspath(args.source),
        "KEYS": os.path.join(home, "keys"),
        "RELEASE": os.path.join(home, "release"),
        "BUILD": os.path.abspath(args.build),
        "UPDATE_HOST": "127.0.0.1:%d" % free_port(),
    }
    environment = {
        "PATH": path,
        "HOME": home,
        "TMPDIR": os.path.join(scratch, "tmp"),
        "LANG": "C.UTF-8",
        "CMAKE_BUILD_PARALLEL_LEVEL": args.jobs,
    }
    text = script(os.path.relpath(args.document, args.source), found, values)
    with open(os.path.join(scratch, "walkthrough.sh"), "w", encoding="utf-8") as out:
        out.write(text)
    print("walkthrough: in %s, update host %s" % (scratch, values["UPDATE_HOST"]), flush=True)
    try:
        shell = subprocess.Popen(["bash", os.path.join(scratch, "walkthrough.sh")], cwd=scratch,
                                 env=environment, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            code = shell.wait(timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            print("walkthrough: stopped after %d s" % TIME_LIMIT, flush=True)
            os.killpg(shell.pid, signal.SIGTERM)
            try:
                shell.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(shell.pid, signal.SIGKILL)
                shell.wait()
            code = 1
    finally:
        if os.environ.get("WALKTHROUGH_KEEP") != "1":
            shutil.rmtree(scratch, ignore_errors=True)
    print("walkthrough: %s" % ("every step passed" if code == 0 else "FAILED"))
    return 1 if code != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
