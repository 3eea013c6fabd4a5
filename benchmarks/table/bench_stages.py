"""The stage times the program logs of itself (VELTRANE_STAGE_TIMES=1): one
line "stage NAME BEGIN_US END_US" per stage, CLOCK_MONOTONIC microseconds,
the clock bench_launch reads before the fork and after the wait. From them
and the launcher's times, each run of the whole update splits into process
start, the stages, what lies between them, and process exit."""

import re
import statistics

STAGE = re.compile(r"\bstage ([a-z-]+) (\d+) (\d+)\s*$", re.M)
ORDER = ("version-query", "url-cert", "package-fetch", "verify", "decode-write", "load", "plugin-call")
INSIDE = ("verify", "decode-write")  # the work the target leaves out


def split(run):
    """{part: seconds} of one run, or None when it logged no stages."""
    stages = {}
    for name, begin, end in STAGE.findall(run.stderr):
        stages.setdefault(name, [0.0])
        stages[name][0] += (int(end) - int(begin)) / 1e6
        if name == "main":
            stages["main-span"] = (int(begin), int(end))
    if "main-span" not in stages:
        return None
    begin, end = stages.pop("main-span")
    parts = {"process start": (begin - run.start_ns / 1000) / 1e6}
    for name in ORDER:
        parts[name] = stages.get(name, [0.0])[0]
    parts["between the stages"] = stages["main"][0] - sum(parts[name] for name in ORDER)
    parts["process exit"] = (run.end_ns / 1000 - end) / 1e6
    parts["outside verification and decoding"] = run.wall - sum(parts[name] for name in INSIDE)
    return parts


def table(row):
    """{part: (min, median, max)} over the row's runs of ours, or None."""
    splits = [split(run) for run in row.runs["ours"]]
    if not splits or any(s is None for s in splits):
        return None
    return {part: (min(s[part] for s in splits), statistics.median(s[part] for s in splits),
                   max(s[part] for s in splits)) for part in splits[0]}
