"""Where a process spends its time, from `perf record -g`, grouped by what
the samples are rather than by symbol names, which differ between kernels
and C libraries (clear_page_erms or clear_page_rep, __memmove_avx_unaligned_erms
or __memmove_avx512_unaligned_erms, ...).

Each sample goes to the first group that takes it, looking at its whole
stack (leaf first):
  page faults and clearing  a page-fault entry on the stack, or the page
                            clearing or zeroing functions themselves
  LZMA library              leaf in liblzma.so*
  libcrypto                 leaf in libcrypto.so*
  socket receive            tcp_recvmsg, skb_copy_datagram*, __skb_datagram_iter,
                            sock_recvmsg on the stack
  copies                    leaf a copy routine (memcpy*, memmove*, copy_user*,
                            rep_movs*, *copy_to_iter, *copy_from_iter, copy_page*)
  file writes               write paths (vfs_write, *_file_write_iter, generic_perform_write)
  process start and exit    exec, the dynamic loader, mmap set-up, exit_mmap, do_exit
  other                     the rest (its top symbols are listed)
"""

import collections
import re
import shutil
import subprocess

FAULT = re.compile(r"^(asm_exc_page_fault|exc_page_fault|do_user_addr_fault|handle_mm_fault|__handle_mm_fault|"
                   r"do_anonymous_page|do_huge_pmd_anonymous_page|do_fault|do_wp_page|.*clear_page.*|"
                   r".*clear_user.*|clear_huge_page|folio_zero.*|.*zero_user.*)$")
SOCKET = re.compile(r"^(tcp_recvmsg.*|skb_copy_datagram.*|__skb_datagram_iter|sock_recvmsg|__sys_recvfrom|"
                    r"sock_read_iter)$")
COPY = re.compile(r"^(.*memcpy.*|.*memmove.*|.*copy_user.*|rep_movs.*|.*copy_to_iter.*|.*copy_from_iter.*|"
                  r"copy_page.*|.*copy_mc.*)$")
WRITE = re.compile(r"^(vfs_write|ksys_write|.*_file_write_iter|generic_perform_write|iomap_file_buffered_write)$")
START_EXIT = re.compile(r"^(.*execve.*|load_elf_binary|bprm_execve|_dl_.*|_start|exit_mmap|do_exit|do_group_exit|"
                        r"__mmput|mmput|elf_load|dl_main|_dl_start.*|unmap_vmas)$")
GROUPS = ("page faults and clearing", "LZMA library", "libcrypto", "socket receive", "copies", "file writes",
          "process start and exit", "other")


def usable():
    if not shutil.which("perf"):
        return False
    probe = subprocess.run(["perf", "record", "-q", "-o", "/dev/null", "--", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return probe.returncode == 0


def classify(frames):
    """frames: [(symbol, dso)], leaf first."""
    symbols = [s for s, _ in frames]
    leaf_symbol, leaf_dso = frames[0] if frames else ("", "")
    if any(FAULT.match(s) for s in symbols):
        return "page faults and clearing"
    if "liblzma" in leaf_dso:
        return "LZMA library"
    if "libcrypto" in leaf_dso:
        return "libcrypto"
    if any(SOCKET.match(s) for s in symbols):
        return "socket receive"
    if COPY.match(leaf_symbol):
        return "copies"
    if any(WRITE.match(s) for s in symbols):
        return "file writes"
    if any(START_EXIT.match(s) for s in symbols) or "ld-linux" in leaf_dso:
        return "process start and exit"
    return "other"


def caller(stack):
    """Who called a copy: the first frame outside the copy routines and the
    C library (the program or library that asked for it)."""
    for symbol, dso in stack:
        name = dso.rsplit("/", 1)[-1]
        if not COPY.match(symbol) and not name.startswith("libc.so") and name != "[unknown]":
            return name
    return "a caller without frame pointers"


FRAME = re.compile(r"^\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$")


def samples(data):
    """The stacks of a perf.data file (all processes of the run)."""
    out = subprocess.run(["perf", "script", "-i", data, "-F", "comm,ip,sym,dso"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, errors="replace", timeout=600).stdout
    stack = []
    for line in out.splitlines():
        match = FRAME.match(line)
        if match:
            symbol = re.sub(r"\+0x[0-9a-f]+$", "", match.group(1))
            stack.append((symbol, match.group(2)))
        elif not line.strip():
            if stack:
                yield stack
            stack = []
    if stack:
        yield stack


def record(argv, env, data, frequency, stdout=None):
    with open(stdout, "wb") if stdout else open("/dev/null", "wb") as out:
        subprocess.run(["perf", "record", "-q", "-F", str(frequency), "-g", "-o", data, "--"] + argv, env=env,
                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, check=True, timeout=900)


def summarise(data, frequency):
    """{"groups": {group: share}, "ms": {group: CPU ms}, "other top": [(symbol, share)], "samples": n}"""
    counts = collections.Counter()
    other = collections.Counter()
    copiers = collections.Counter()
    faulting = collections.Counter()
    total = 0
    for stack in samples(data):
        group = classify(stack)
        counts[group] += 1
        total += 1
        if group == "other":
            other["%s (%s)" % (stack[0][0], stack[0][1].rsplit("/", 1)[-1])] += 1
        elif group == "copies":
            copiers[caller(stack)] += 1
        elif group == "page faults and clearing":
            faulting[stack[0][0]] += 1
    if not total:
        return None
    return {"groups": {g: counts[g] / total for g in GROUPS}, "ms": {g: counts[g] * 1e3 / frequency for g in GROUPS},
            "other top": [(s, n / total) for s, n in other.most_common(3)],
            "copies from": [(s, n / total) for s, n in copiers.most_common(3)], "faults top": [(s, n / total) for s, n in faulting.most_common(3)],
            "samples": total}


def describe(summary):
    if not summary:
        return "(no samples)"
    parts = ["%s %.0f%%" % (g, 100 * v) for g, v in summary["groups"].items() if v >= 0.005]
    if summary["groups"]["page faults and clearing"] >= 0.005:
        parts[0] += " (at %s)" % ", ".join("%s %.0f%%" % (s, 100 * v) for s, v in summary["faults top"])
    text = ", ".join(parts)
    if summary.get("copies from"):
        text += "; copies called from " + ", ".join("%s %.0f%%" % (s, 100 * v) for s, v in summary["copies from"])
    if summary["other top"]:
        text += "; top of other: " + ", ".join("%s %.0f%%" % (s, 100 * v) for s, v in summary["other top"])
    return text + " (%d samples)" % summary["samples"]


def differences(ours, theirs):
    """The groups where ours spends the most CPU time beyond theirs, as text."""
    if not ours or not theirs:
        return None
    gaps = sorted(((ours["ms"][g] - theirs["ms"][g], g) for g in GROUPS), reverse=True)
    shown = ["%s %+.0f ms (%.0f against %.0f)" % (g, gap, ours["ms"][g], theirs["ms"][g]) for gap, g in gaps[:3]
             if gap >= 1]
    total = sum(ours["ms"].values()) - sum(theirs["ms"].values())
    return "CPU time from the samples, ours against theirs: %+.0f ms in all%s" % (
        total, "; ours spends more in " + ", ".join(shown) if shown else "; ours spends more in no group")
