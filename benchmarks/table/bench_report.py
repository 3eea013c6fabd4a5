"""docs/benchmarks.md from one run: every figure and every sentence that
states one comes from the rows measured in that run."""

import datetime
import os
import platform

import bench_profile
import bench_rows
import bench_stages

MIB = 1048576


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        with open("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor") as f:
            governor = f.read().strip()
    except OSError:
        governor = "not exposed"
    return cpu, governor


def ms(seconds):
    return "%.1f" % (seconds * 1e3)


def stats_text(values):
    return " / ".join(ms(v) for v in values)


def rate(size, seconds):
    return "%.0f" % (size / seconds / 1e6) if size else "—"


def verdict_text(row):
    v = row.verdict()
    if v is None:
        return ""
    if v:
        return "met"
    why = [what for what, bad in (("ratio", row.ratio() > row.target), ("tail", row.tail() > bench_rows.TAIL_LIMIT))
           if bad]
    return "**missed** (%s)" % " and ".join(why)


def main_table(rows):
    lines = ["| Row | basis | ours min / median / max (ms) | ours MB/s | theirs | theirs min / median / max (ms) "
             "| ratio | target | our max / median | |",
             "|---|---|---:|---:|---|---:|---:|---:|---:|---|"]
    for row in rows:
        if not row.measured():
            continue
        bases = [row.basis] + (["own"] if row.also_own and row.basis != "own" else [])
        for basis in bases:
            o, t = row.stats("ours", basis), row.stats("theirs", basis)
            targeted = basis == row.basis and row.target is not None
            lines.append("| %s | %s | %s | %s | %s | %s | %.2f | %s | %.2f | %s |" % (
                row.name, "whole process" if basis == "process" else "own figure", stats_text(o),
                rate(row.size, o[1]), row.theirs.label, stats_text(t), row.ratio(basis),
                "≤ %.2fx" % row.target if targeted else "—", row.tail(basis),
                verdict_text(row) if targeted else ""))
    return lines


def commands(rows):
    out = []
    for row in rows:
        if row.measured() and (row.ours.command or row.theirs.command):
            out.append("- %s: ours `%s`; theirs `%s`" % (row.name, row.ours.command or " ".join(row.ours.argv),
                                                          row.theirs.command or " ".join(row.theirs.argv)))
    return out


def stage_section(update_rows, outside_target):
    lines = []
    present = [(row, bench_stages.table(row)) for row in update_rows if row.measured()]
    if not present:
        return lines
    if all(t is None for _, t in present):
        return ["", "No stage times: this build's `updater` logs none with VELTRANE_STAGE_TIMES=1, so the time "
                    "outside verification and decoding is not known from this run."]
    parts = next(t for _, t in present if t is not None).keys()
    lines += ["", "### The whole update, stage by stage", "",
              "From the program's own stage times in the same runs (VELTRANE_STAGE_TIMES=1), medians in ms; "
              "process start is from the launcher's clock before the fork to the start of `main`, process exit "
              "from the end of `main` to the end of the wait.", "",
              "| Part | " + " | ".join(row.name for row, _ in present) + " |",
              "|---|" + "---:|" * len(present)]
    for part in parts:
        cells = [ms(t[part][1]) if t else "—" for _, t in present]
        lines.append("| %s | %s |" % (part, " | ".join(cells)))
    for row, t in present:
        if t and row.outside_target:
            low, median, high = t["outside verification and decoding"]
            met = median <= outside_target
            pieces = sorted(((t[p][1], p) for p in t if p not in bench_stages.INSIDE + (
                "outside verification and decoding",)), reverse=True)[:3]
            lines += ["", "Outside verification and decoding, %s: min %s, median %s, max %s ms against a target "
                          "of %s ms: %s. Its largest parts (medians): %s." % (
                              row.name, ms(low), ms(median), ms(high), ms(outside_target),
                              "met" if met else "**missed**",
                              ", ".join("%s %s ms" % (p, ms(v)) for v, p in pieces))]
            row.outside_met = met
    return lines


def memory_section(memory_rows):
    lines = ["", "### Peak resident memory", "",
             "Largest `ru_maxrss` over the runs (`wait4` in the launcher; for a shell pipeline, its largest "
             "process).", "",
             "| Row | ours (MiB) | theirs | theirs (MiB) | limit (MiB) | |", "|---|---:|---|---:|---:|---|"]
    for row, limit_text, limit in memory_rows:
        if not row.measured():
            continue
        ours = max(r.rss_kib for r in row.runs["ours"]) / 1024
        theirs = max(r.rss_kib for r in row.runs["theirs"]) / 1024
        verdict = "" if limit is None else ("met" if ours <= limit / MIB else "**missed**")
        row.memory_met = None if limit is None else ours <= limit / MIB
        lines.append("| %s | %.1f | %s | %.1f | %s | %s |" % (
            row.name, ours, row.theirs.label, theirs,
            "%.1f (%s)" % (limit / MIB, limit_text) if limit else "—", verdict))
    return lines


def linearity_section(rows):
    families = {}
    for row in rows:
        if row.family and row.measured():
            families.setdefault(row.family, []).append(row)
    lines = ["", "### Cost per MiB, 200 MiB against 20 MiB", "",
             "Median whole-process time per MiB of the row's size (ours); at most 1.1x at 200 MiB.", "",
             "| Family | 20 MiB (ms/MiB) | 200 MiB (ms/MiB) | ratio | |", "|---|---:|---:|---:|---|"]
    results = []
    for family, members in families.items():
        members.sort(key=lambda r: r.size)
        if len(members) != 2:
            continue
        small, big = members
        ratio = big.per_mib() / small.per_mib()
        results.append(ratio <= 1.1)
        lines.append("| %s | %.2f | %.2f | %.2f | %s |" % (family, small.per_mib() * 1e3, big.per_mib() * 1e3, ratio,
                                                           "met" if ratio <= 1.1 else "**missed**"))
    return lines, results


def update_bound(row, rows):
    """For a whole update: what the target leaves against the decoding alone
    (the same package decoded by ours and by xz in its own row)."""
    stages = bench_stages.table(row) if row.name.startswith("whole update") else None
    if not stages or row.target is None:
        return None
    kind, size = row.name.split(", ", 1)[1].split(" ", 1)
    decoding = next((r for r in rows if r.name.startswith("decoding, %s %s" % (kind, size)) and r.measured()), None)
    budget = row.target * row.stats("theirs")[1]
    text = ("The target allows ours %s ms in all (%.2f x the pipeline's median); decode-write alone takes %s ms "
            "(median of the stage times) and everything else %s ms." % (
                ms(budget), row.target, ms(stages["decode-write"][1]),
                ms(stages["outside verification and decoding"][1] + stages["verify"][1])))
    if decoding:
        text += (" Decoding the same package in its own row: ours %s ms, xz %s ms (whole processes, the same "
                 "liblzma)." % (ms(decoding.stats("ours")[1]), ms(decoding.stats("theirs")[1])))
    return text


def profiles_section(rows):
    profiled = [row for row in rows if row.profile]
    if not profiled:
        return []
    lines = ["", "### Profiles of the rows that missed", "",
             "One run of each side under `perf record -g` (cpu-clock), every sample of the process and its "
             "children grouped by what it is (benchmarks/table/bench_profile.py says how):", ""]
    for row in profiled:
        o, t = row.stats("ours"), row.stats("theirs")
        lines.append("- **%s** (ours %s ms, %s %s ms, %.2fx, target ≤ %.2fx, our max / median %.2f)" % (
            row.name, ms(o[1]), row.theirs.label, ms(t[1]), row.ratio(), row.target, row.tail()))
        lines.append("  - ours: %s" % bench_profile.describe(row.profile.get("ours")))
        lines.append("  - %s: %s" % (row.theirs.label, bench_profile.describe(row.profile.get("theirs"))))
        gap = bench_profile.differences(row.profile.get("ours"), row.profile.get("theirs"))
        if gap:
            lines.append("  - %s." % gap)
        bound = update_bound(row, rows)
        if bound:
            lines.append("  - %s" % bound)
    return lines


def write(path, rows, update_rows, memory_rows, outside_target, settings, perf_state, method_lines):
    cpu, governor = machine()
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    targeted = [row for row in rows if row.target is not None and row.measured()]
    missed = [row for row in targeted if row.missed()]
    body = main_table(rows)
    stages = stage_section(update_rows, outside_target)
    memory = memory_section(memory_rows)
    linearity, linear = linearity_section(rows)
    memory_results = [row.memory_met for row, _, limit in memory_rows if limit is not None and row.measured()]
    outside_results = [getattr(row, "outside_met") for row in update_rows if hasattr(row, "outside_met")]
    all_results = [not r.missed() for r in targeted] + memory_results + linear + outside_results
    header = [
        "# Benchmarks", "",
        "Written by `scripts/bench.sh` (benchmarks/table/) from one run; rerun it to refresh. Not part of the "
        "test command: the figures depend on the machine.", "",
        "Run of `%s` on %s: %d cores, %s, frequency governor %s, %s; %d rounds per row, ours and theirs in turn%s; "
        "load average %s at the start and %s at the end." % (
            settings["command"], now, os.cpu_count(), cpu, governor, platform.platform(), settings["rounds"],
            " (quick mode: fewer than the 10 rounds a verdict is meant to rest on)" if settings["rounds"] < 10
            else "", settings["load_start"], settings["load_end"]),
        ""]
    if settings.get("caveat"):
        header += [settings["caveat"], ""]
    summary = ["", "Targets met: %d of %d (speed rows: %d of %d)%s." % (
        sum(all_results), len(all_results), len(targeted) - len(missed), len(targeted),
        "; speed rows missed: " + "; ".join("%s (%s)" % (row.name, verdict_text(row).split("(")[1].rstrip(")"))
                                            for row in missed) if missed else "")]
    if missed and perf_state != "used":
        summary.append("The missed rows are not profiled: %s." % perf_state)
    notes = [note for row in rows for note in row.notes]
    text = "\n".join(header + ["## The table", ""] + body + summary +
                     ([""] + ["- " + n for n in notes] if notes else []) +
                     ["", "Times are ms; the ratio is ours / theirs of the medians; a verdict needs the ratio "
                          "within the target and our maximum within %.1fx our median." % bench_rows.TAIL_LIMIT,
                      "", "Command lines of the rows (both sides):", ""] + commands(rows) +
                     stages + memory + linearity + profiles_section(rows) + [""] + method_lines) + "\n"
    if path:
        with open(path, "w") as f:
            f.write(text)
    return text
