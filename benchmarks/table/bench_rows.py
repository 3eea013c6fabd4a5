"""Rows of the side-by-side table and their measurement.

A row sets one of our processes (a Side) beside one of a tool's, running the
same input and output. Both are started by bench_launch, which takes the
monotonic time before the fork and after the wait and the child's peak
resident size. A row is compared on one basis: "process" (the wall time of
the whole process) or "own" (the figure each side reports of its own work:
our "seconds" line, curl's time_total, openssl speed's rate)."""

import os
import re
import statistics
import subprocess

TAIL_LIMIT = 1.3      # our maximum against our median, on the row's basis
RUN_TIMEOUT = 900     # seconds: no single run may take longer


def seconds_line(text):
    """Our programs' own figure: the last "seconds S" line."""
    found = re.findall(r"^seconds ([0-9.]+)$", text, re.M)
    return float(found[-1]) if found else None


class Side:
    def __init__(self, label, argv, env, before=None, stdout_file=None, own=None, command=None):
        self.label = label
        self.argv = argv
        self.env = env
        self.before = before            # called before every run (outside the time)
        self.stdout_file = stdout_file  # the run's standard output goes there, created anew
        self.own = own                  # stdout text => the side's own figure in seconds
        self.command = command          # shown under the table when set


class Run:
    def __init__(self, start_ns, end_ns, rss_kib, stdout, stderr, own):
        self.start_ns, self.end_ns = start_ns, end_ns
        self.wall = (end_ns - start_ns) / 1e9
        self.rss_kib = rss_kib
        self.stdout, self.stderr = stdout, stderr
        self.own = own


def launch(launcher, result_file, side):
    if side.before:
        side.before()
    argv = [launcher, result_file]
    if side.stdout_file:
        argv += ["--stdout", side.stdout_file]
    argv += ["--"] + side.argv
    process = subprocess.run(argv, env=side.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    stderr = process.stderr.decode(errors="replace")
    with open(result_file) as f:
        start, end, rss, status = (int(x) for x in f.read().split())
    os.remove(result_file)
    if process.returncode != 0 or status != 0:
        raise RuntimeError("%s failed (%s): %s" % (" ".join(side.argv), status, stderr[-2000:]))
    stdout = process.stdout.decode(errors="replace")
    own = side.own(stdout) if side.own else None
    if side.own and own is None:
        raise RuntimeError("%s reported no figure of its own: %s" % (" ".join(side.argv), stdout[-500:]))
    return Run(start, end, rss, stdout, stderr, own)


class Row:
    def __init__(self, name, size, ours, theirs, target=None, basis="process", also_own=False, family=None,
                 checks=None):
        self.name = name
        self.size = size          # bytes of the work, for MB/s and the cost per MiB
        self.ours, self.theirs = ours, theirs
        self.target = target      # at most this ratio of medians; None: for comparison only
        self.basis = basis
        self.also_own = also_own  # a second line: the same runs, each side's own figure
        self.family = family      # rows of one family and two sizes are checked for linearity
        self.checks = checks or []  # each called with the row after measuring; answers a note or None
        self.runs = {"ours": [], "theirs": []}
        self.notes = []
        self.profile = None

    def values(self, side, basis=None):
        basis = basis or self.basis
        return [r.own if basis == "own" else r.wall for r in self.runs[side]]

    def stats(self, side, basis=None):
        v = self.values(side, basis)
        return min(v), statistics.median(v), max(v)

    def ratio(self, basis=None):
        return self.stats("ours", basis)[1] / self.stats("theirs", basis)[1]

    def tail(self, basis=None):
        low, median, high = self.stats("ours", basis)
        return high / median

    def measured(self):
        return bool(self.runs["ours"]) and bool(self.runs["theirs"])

    def verdict(self):
        if self.target is None or not self.measured():
            return None
        return self.ratio() <= self.target and self.tail() <= TAIL_LIMIT

    def missed(self):
        return self.verdict() is False

    def per_mib(self, side="ours"):
        return self.stats(side)[1] / (self.size / 1048576)


def measure(row, rounds, launcher, work, log):
    """One warm-up run of each side, then `rounds` rounds, ours and theirs in
    turn (who goes first alternates)."""
    result = os.path.join(work, "launch-result.txt")
    for side in (row.ours, row.theirs):
        launch(launcher, result, side)
    for i in range(rounds):
        order = (("ours", row.ours), ("theirs", row.theirs))
        for key, side in (order if i % 2 == 0 else order[::-1]):
            row.runs[key].append(launch(launcher, result, side))
    for check in row.checks:
        note = check(row)
        if note:
            row.notes.append(note)
    o, t = row.stats("ours"), row.stats("theirs")
    log("   %-46s ours %.4f s (max %.4f), %s %.4f s: %.2fx" % (row.name, o[1], o[2], row.theirs.label, t[1],
                                                            row.ratio()))
