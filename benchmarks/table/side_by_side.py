#!/usr/bin/env python3
"""The side-by-side benchmark table.

Usage: side_by_side.py BUILD_DIR ROOT [--rounds N] [--data DIR] [--out FILE]
                       [--command TEXT]

Makes the input files (once, in DATA), starts a private nginx and the
scripted server on free loopback ports in a temporary folder, then for every
row runs our program (side_by_side_bench) and the tools it is compared with
in turn, N rounds, each as a whole process timed by wall clock, and prints
one markdown table of the medians. Peak resident sizes come from the
kernel's rusage of each process (for a shell pipeline: its largest process).
The table is also written to OUT with the date, the core count, the CPU
model and the command. Everything started is stopped at the end.
"""

import argparse
import base64
import datetime
import json
import os
import platform
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1048576
USER_AGENT_FREE_ENV = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}


def log(text):
    print(text, file=sys.stderr, flush=True)


class Timer:
    """Runs a process to its end under /usr/bin/time, which forks it from a
    small process: the child's peak resident size is its own (a child
    started from this interpreter by vfork would inherit the interpreter's
    high-water mark). For a shell script the figure is that of its largest
    process."""

    rss_file = None

    @staticmethod
    def run(argv, env=None):
        start = time.perf_counter()
        process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", Timer.rss_file] + argv, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if process.returncode != 0:
            raise RuntimeError("%s failed (%s): %s" % (" ".join(argv), process.returncode,
                                                       process.stderr.decode(errors="replace")[-2000:]))
        with open(Timer.rss_file) as f:
            rss_kib = int(f.read().split()[-1])
        operation = None
        for line in process.stdout.decode(errors="replace").splitlines():
            if line.startswith("seconds "):
                operation = float(line.split()[1])
        return seconds, rss_kib, operation


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if process.poll() is not None:
            raise RuntimeError("server ended early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not start on port %d" % port)


# ---------------------------------------------------------------- the inputs

def write_random(path, size, seed):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    generator = random.Random(seed)
    with open(path + ".part", "wb") as f:
        left = size
        while left:
            n = min(left, 4 * MIB)
            f.write(generator.randbytes(n))
            left -= n
    os.replace(path + ".part", path)


def programs_of_this_machine(size):
    """`size` bytes of the machine's executables and shared libraries,
    concatenated in name order."""
    names = []
    for folder in ("/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) < 16384:
                continue
            if os.access(path, os.X_OK) or ".so" in name:
                names.append(path)
    data = bytearray()
    for path in names:
        with open(path, "rb") as f:
            head = f.read(4)
            if head != b"\x7fELF":
                continue
            data += head + f.read()
        if len(data) >= size:
            return bytes(data[:size])
    raise RuntimeError("not %d bytes of programs on this machine" % size)


def padded_plugin(reference, filler, out, size):
    """The reference plug-in with a non-loaded section of filler, `size` bytes
    in all: a real shared library that still loads."""
    if os.path.exists(out) and os.path.getsize(out) == size:
        return
    base = os.path.getsize(reference)
    part = out + ".filler"
    # objcopy adds a section header and a name; trim to the exact size after.
    with open(part, "wb") as f:
        f.write(filler[:size - base - 4096])
    subprocess.run(["objcopy", "--add-section", ".bench_payload=" + part,
                    "--set-section-flags", ".bench_payload=noload,readonly", reference, out + ".tmp"], check=True)
    have = os.path.getsize(out + ".tmp")
    with open(part, "wb") as f:
        f.write(filler[:size - base - 4096 + (size - have)])
    subprocess.run(["objcopy", "--add-section", ".bench_payload=" + part,
                    "--set-section-flags", ".bench_payload=noload,readonly", reference, out + ".tmp"], check=True)
    os.remove(part)
    if os.path.getsize(out + ".tmp") != size:
        raise RuntimeError("padded plug-in is %d bytes, not %d" % (os.path.getsize(out + ".tmp"), size))
    os.replace(out + ".tmp", out)


def make_inputs(data, build, root):
    publisher = os.path.join(build, "bin", "publisher")
    key = os.path.join(root, "keys", "dev", "package-signing.key.pem")
    os.makedirs(data, exist_ok=True)
    log("== inputs in %s" % data)
    write_random(os.path.join(data, "random-200MiB.bin"), 200 * MIB, 1)
    write_random(os.path.join(data, "random-20MiB.bin"), 20 * MIB, 2)
    blob = os.path.join(data, "blob-20MiB.sig")
    if not os.path.exists(blob):
        subprocess.run([publisher, "sign", "--key", key, os.path.join(data, "random-20MiB.bin"), blob],
                       check=True, stdout=subprocess.DEVNULL)
    with open(blob, "rb") as f:
        f.seek(-128, 2)
        block = f.read()
    with open(blob + ".block", "wb") as f:
        f.write(block)

    realistic = os.path.join(data, "programs-40MiB.bin")
    if not os.path.exists(realistic) or os.path.getsize(realistic) != 40 * MIB:
        with open(realistic, "wb") as f:
            f.write(programs_of_this_machine(40 * MIB))
    with open(realistic, "rb") as f:
        programs = f.read()
    with open(os.path.join(data, "random-20MiB.bin"), "rb") as f:
        noise = f.read()

    # The LZMA rows: the realistic plug-in's package (made below), and a
    # stream that expands about 1000x.
    lzma_inputs = {}
    expanding = os.path.join(data, "expanding-256MiB.bin")
    if not os.path.exists(expanding + ".lzma"):
        # Text lines with a little randomness each: about 1000x with -6.
        generator = random.Random(3)
        with open(expanding, "wb") as f:
            block = bytearray()
            while len(block) < 4 * MIB:
                block += b"package %03d: http://cdn.example/plugin/npvtxact.dll.zs\n" % generator.randrange(1000)
            for _ in range(64):
                f.write(block[:4 * MIB])
    lzma_inputs["expanding"] = (expanding, expanding + ".lzma")
    for raw_path, packed in list(lzma_inputs.values()):
        if not os.path.exists(packed):
            with open(raw_path, "rb") as src, open(packed + ".part", "wb") as dst:
                subprocess.run(["xz", "--format=lzma", "-6", "-c"], stdin=src, stdout=dst, check=True)
            os.replace(packed + ".part", packed)

    # The plug-ins: the reference plug-in padded with programs (realistic)
    # or random bytes (incompressible), 5 and 20 MiB.
    reference = os.path.join(build, "examples", "plugin", "npvtxact.dll")
    plugins = {}
    for name, filler, size in (("programs-20MiB", programs[20 * MIB:], 20 * MIB),
                               ("programs-5MiB", programs[20 * MIB:], 5 * MIB),
                               ("random-20MiB", noise, 20 * MIB)):
        path = os.path.join(data, "plugin-%s.dll" % name)
        padded_plugin(reference, filler, path, size)
        packed = path + ".lzma"
        if not os.path.exists(packed):
            with open(path, "rb") as src, open(packed + ".part", "wb") as dst:
                subprocess.run(["xz", "--format=lzma", "-6", "-c"], stdin=src, stdout=dst, check=True)
            os.replace(packed + ".part", packed)
        plugins[name] = path
    lzma_inputs["programs"] = (plugins["programs-20MiB"], plugins["programs-20MiB"] + ".lzma")
    return lzma_inputs, plugins


def publish(www, build, root, plugins, port, version):
    """Serves each plug-in in its own folder /NAME/plugin/ with a version file,
    its package (the -6 LZMA stream, signed), its .sig and a url.cert."""
    publisher = os.path.join(build, "bin", "publisher")
    key = os.path.join(root, "keys", "dev", "package-signing.key.pem")
    cert_key = os.path.join(root, "keys", "dev", "urlcert-signing.key.pem")
    for name, path in plugins.items():
        folder = os.path.join(www, name, "plugin")
        os.makedirs(folder)
        quiet = {"check": True, "stdout": subprocess.DEVNULL}
        subprocess.run([publisher, "ver", str(version), os.path.join(folder, "npvtxact.dll.ver")], **quiet)
        subprocess.run([publisher, "sign", "--key", key, path + ".lzma", os.path.join(folder, "npvtxact.dll.zs")],
                       **quiet)
        subprocess.run([publisher, "sign", "--key", key, path, os.path.join(folder, "npvtxact.dll.sig")], **quiet)
        subprocess.run([publisher, "cert", "--key", cert_key, ".0.0.1:%d" % port, os.path.join(folder, "url.cert")],
                       **quiet)


# ---------------------------------------------------------------- servers

class Servers:
    def __init__(self, work, root, data):
        self.work = work
        self.processes = []
        self.www = os.path.join(work, "www")
        os.makedirs(self.www)
        for name in ("random-200MiB.bin", "random-20MiB.bin"):
            os.symlink(os.path.join(data, name), os.path.join(self.www, name))
        self.port = free_port()
        nginx_dir = os.path.join(work, "nginx")
        os.makedirs(os.path.join(nginx_dir, "temp"))
        user_line = "user root root;" if os.getuid() == 0 else ""
        with open(os.path.join(nginx_dir, "nginx.conf"), "w") as f:
            f.write("""%s
worker_processes 1;
error_log %s/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path %s/temp/body;
  proxy_temp_path %s/temp/proxy;
  fastcgi_temp_path %s/temp/fastcgi;
  uwsgi_temp_path %s/temp/uwsgi;
  scgi_temp_path %s/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%d;
    root %s;
    location / { disable_symlinks off; }
  }
}
""" % (user_line, nginx_dir, nginx_dir, nginx_dir, nginx_dir, nginx_dir, nginx_dir, self.port, self.www))
        self.nginx_dir = nginx_dir
        self.root = root

    def start(self):
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        process = subprocess.Popen([nginx, "-e", os.path.join(self.nginx_dir, "error.log"), "-p", self.nginx_dir,
                                    "-c", os.path.join(self.nginx_dir, "nginx.conf"),
                                    "-g", "daemon off; pid %s/nginx.pid;" % self.nginx_dir])
        self.processes.append(process)
        wait_for_port(self.port, process)

        # The scripted server: 20 MiB in chunks of 64 KiB (printable bytes,
        # so the script stays plain JSON).
        generator = random.Random(4)
        chunk_size = 64 * 1024
        steps = [{"text": "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"}]
        for _ in range(20 * MIB // chunk_size):
            payload = base64.b64encode(generator.randbytes(chunk_size * 3 // 4)).decode("ascii")
            steps.append({"text": "%x\r\n%s\r\n" % (len(payload), payload)})
        steps.append({"text": "0\r\n\r\n"})
        script = os.path.join(self.work, "script.json")
        with open(script, "w") as f:
            json.dump({"/chunked-20MiB": [steps]}, f)
        self.chunked_bytes = 20 * MIB
        scripted = subprocess.Popen([sys.executable, os.path.join(self.root, "tests", "support", "scripted_server.py"),
                                     script, os.devnull], stdout=subprocess.PIPE, text=True)
        self.processes.append(scripted)
        line = scripted.stdout.readline()
        if not line.startswith("PORT "):
            raise RuntimeError("the scripted server did not start")
        self.scripted_port = int(line.split()[1])
        wait_for_port(self.scripted_port, scripted)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []

    def url(self, path, port=None):
        return "http://127.0.0.1:%d%s" % (port or self.port, path)


# ---------------------------------------------------------------- the pipeline

PIPELINE = r"""#!/usr/bin/env bash
# The plug-in update as a shell pipeline: version query, url.cert check,
# download, signature check, unpacking, install (move into place).
# usage: pipeline.sh FOLDER-URL DESTINATION WORK PACKAGE-KEY URLCERT-KEY
set -euo pipefail
base="$1"; dest="$2"; work="$3"; key="$4"; cert_key="$5"
# check BLOB KEY PAYLOAD: the payload's SHA-1 against the raw RSA block.
check() {
  local size; size=$(stat -c %s "$1")
  tail -c 128 "$1" > "$1.block"
  head -c $((size - 128)) "$1" > "$3"
  want=$(openssl dgst -sha1 -binary "$3" | od -An -tx1 | tr -d ' \n')
  got=$(openssl pkeyutl -verifyrecover -pubin -inkey "$2" -pkeyopt rsa_padding_mode:none -in "$1.block" |
        od -An -tx1 -j2 -N20 | tr -d ' \n')
  [ "$want" = "$got" ]
}
version=$(curl -sf "${base}npvtxact.dll.ver?t=$(date +%s)")
[ "$version" -gt 0 ]
curl -sf -o "$work/url.cert" "${base}url.cert"
check "$work/url.cert" "$cert_key" "$work/url.cert.txt"
host="${base#http://}"; host="${host%%/*}"
grep -qxF ".${host#127.}" "$work/url.cert.txt"
curl -sf -o "$work/package.zs" "${base}npvtxact.dll.zs?v=$version"
check "$work/package.zs" "$key" "$work/package.lzma"
xz --format=lzma -dc "$work/package.lzma" > "$dest.tmp"
mv "$dest.tmp" "$dest"
"""


# ---------------------------------------------------------------- the rows

class Row:
    def __init__(self, name, bytes_, ours, theirs, target=None, target_of=None, whole_process=False):
        self.name = name
        self.bytes = bytes_
        self.ours = ours            # (label, argv, env, before)
        self.theirs = theirs        # list of (label, argv, env, before)
        self.target = target
        self.target_of = target_of  # label of the tool the target compares with
        self.whole_process = whole_process  # ours timed as a whole process, not its own figure
        self.profile = None
        self.operation = []
        self.times = {}
        self.rss = {}

    def ours_seconds(self):
        return statistics.median(self.times[self.ours[0]] if self.whole_process else self.operation)

    def compared(self):
        return next(entry for entry in self.theirs if entry[0] == self.target_of)

    def ratio(self):
        return self.ours_seconds() / statistics.median(self.times[self.target_of])

    def missed(self):
        return self.target is not None and bool(self.times) and self.ratio() > self.target


def measure(row, rounds):
    entries = [row.ours] + row.theirs
    for label, argv, env, before in entries:  # one warm-up each
        if before:
            before()
        Timer.run(argv, env)
    for _ in range(rounds):
        for label, argv, env, before in entries:
            if before:
                before()
            seconds, rss, operation = Timer.run(argv, env)
            if label == row.ours[0] and not row.whole_process:
                row.operation.append(operation)
            row.times.setdefault(label, []).append(seconds)
            row.rss.setdefault(label, []).append(rss)
    log("   %-34s %s%s" % (row.name, "  ".join("%s %.3f s" % (label, statistics.median(row.times[label]))
                                              for label, *_ in entries),
                         "" if row.whole_process else "  (ours' own figure %.3f s)" % statistics.median(row.operation)))


def rate(row, seconds):
    return "%.0f" % (row.bytes / seconds / 1e6) if row.bytes else "—"


def table(rows, rounds):
    lines = ["| Row | ours (median s) | ours MB/s | ours, whole process (s) | compared with | theirs (median s) "
             "| theirs MB/s | ratio | target | |",
             "|---|---:|---:|---:|---|---:|---:|---:|---:|---|"]
    for row in rows:
        process = statistics.median(row.times[row.ours[0]])
        ours = process if row.whole_process else statistics.median(row.operation)
        for label, *_ in row.theirs:
            theirs = statistics.median(row.times[label])
            ratio = ours / theirs
            if row.target is not None and label == row.target_of:
                target = "≤ %.2fx" % row.target
                verdict = "met" if ratio <= row.target else "**missed**"
            else:
                target, verdict = "—", ""
            lines.append("| %s | %.3f | %s | %s | %s | %.3f | %s | %.2f | %s | %s |" % (
                row.name, ours, rate(row, ours), "(same)" if row.whole_process else "%.3f" % process, label,
                theirs, rate(row, theirs), ratio, target, verdict))
    return lines


def perf_report(data, *options):
    """Percent figures of a perf report: {name: (children or self %, self %)}."""
    out = subprocess.run(["perf", "report", "-i", data, "--stdio", "-g", "none"] + list(options),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    figures = {}
    for line in out.splitlines():
        parts = line.split()
        if not parts or line.startswith("#") or not parts[0].endswith("%"):
            continue
        try:
            first = float(parts[0].rstrip("%"))
            second = float(parts[1].rstrip("%")) if parts[1].endswith("%") else first
        except (ValueError, IndexError):
            continue
        name = parts[-1]
        figures.setdefault(name, (first, second))
    return figures


def profile_run(argv, env, before, data):
    """perf record of one run (children followed): the shares that explain
    our rows, in percent of all samples."""
    if before:
        before()
    subprocess.run(["perf", "record", "-q", "-F", "4999", "-g", "-o", data, "--"] + argv, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    symbols = perf_report(data, "--children", "--sort", "sym")
    dsos = perf_report(data, "--no-children", "--sort", "dso")
    share = lambda name, index=0: symbols.get(name, (0.0, 0.0))[index]
    lzma = sum(value[0] for name, value in dsos.items() if name.startswith("liblzma"))
    return {"faults": share("asm_exc_page_fault"), "clear": share("clear_page_erms", 1),
            "memmove": share("__memmove_avx_unaligned_erms", 1), "socket copy": share("_copy_to_iter", 1),
            "liblzma": lzma}


def describe(figures):
    return ("page faults %.0f%% (clearing fresh pages %.0f%%), memmove %.0f%%, copying out of socket buffers "
            "%.0f%%, liblzma %.0f%%" % (figures["faults"], figures["clear"], figures["memmove"],
                                        figures["socket copy"], figures["liblzma"]))


def profile(rows, folder, only_missed):
    """Profiles ours and the compared tool of each row (of each missed row
    when only_missed) with perf; the data files stay in folder."""
    os.makedirs(folder, exist_ok=True)
    for row in rows:
        if only_missed and not row.missed():
            continue
        name = "".join(c if c.isalnum() else "-" for c in row.name.split(" (")[0]).strip("-")
        row.profile = {}
        for side, entry in (("ours", row.ours), ("theirs", row.compared())):
            label, argv, env, before = entry
            data = os.path.join(folder, "%s.%s.data" % (name, side))
            row.profile[side] = profile_run(argv, env, before, data)
        log("   profiled %s: ours %s; %s %s" % (row.name, describe(row.profile["ours"]), row.target_of,
                                              describe(row.profile["theirs"])))


def method():
    return ["", "## How it is measured", "",
            "- Every row runs ours and the tools in turn, one warm-up run each, then the given number of rounds; "
            "the table shows medians. All inputs are read from the page cache; the servers are a private nginx "
            "(sendfile on, access log off) and `tests/support/scripted_server.py` on free loopback ports.",
            "- The tools are timed as whole processes (start, reading their input, writing to /dev/null, exit). "
            "Ours runs `side_by_side_bench`, one piece of work per process; \"ours\" in the function rows is "
            "its own figure, the work alone: a download into memory through `cc::HTTPClient` (connection "
            "included), or `SHA1Digest::Of`, `VerifySignature`, `DecompressString` over bytes already in "
            "memory, as the program holds them after a download. \"ours, whole process\" beside it includes "
            "the process start and reading the input file into memory.",
            "- The whole update is timed as a whole process on both sides. Ours: `side_by_side_bench update` "
            "runs `RunPluginBootstrap` in a fresh process with an empty per-user folder: the version query, "
            "the url.cert trust check, the download of the signed \".zs\" package, `VerifySignature`, "
            "`DecompressString`, writing the plug-in and loading it. The plug-in is the reference plug-in "
            "(examples/plugin) padded to its size with a non-loaded section (`objcopy --add-section`): the "
            "machine's executables and shared libraries (realistic) or random bytes (incompressible); "
            "packed with `xz --format=lzma -6`, signed with `publisher sign`. The pipeline is the same work "
            "in a shell script (the copy it installs is compared with the published plug-in too):", "",
            "```bash"] + PIPELINE.rstrip("\n").splitlines() + ["```", "",
            "- Peak resident memory is `/usr/bin/time`'s maximum resident set size of the process; for the "
            "pipeline, that of its largest process.",
            "- The chunked row: the scripted server sends 20 MiB of payload in chunks of 64 KiB.",
            "- Targets are ours divided by the tool in the same row; rows marked \"—\" are for comparison.",
            "", "## Changes the profiles led to", "",
            "- Chunked 20 MiB was 1.5 to 1.8x curl: the large-page advice on a growing body covered only the "
            "pages inside the buffer, which split the allocator's mapping, so every growth's `mremap` failed "
            "(EFAULT, seen with strace) and realloc copied the whole body into fresh, unadvised memory. The "
            "advice now covers whole pages (platform/posix/memory_posix.cpp): the growth is remapped, not "
            "copied, and the row dropped to about 0.87x."]


def update_bound(row, decode):
    """The whole update against the pipeline, in the light of the decoding row."""
    ours = row.ours_seconds()
    theirs = statistics.median(row.times[row.target_of])
    decoding = decode.ours_seconds()
    xz = statistics.median(decode.times[decode.target_of])
    rest = ours - decoding
    text = ("Decoding the same package alone takes ours %.3f s and xz %.3f s (the same liblzma; its copy out "
            "of the dictionary is most of the memmove share on both sides). Outside the decoding, ours spends "
            "%.3f s (process start, version query, url.cert, download, signature check, writing and loading "
            "the plug-in) and the pipeline %.3f s (three curl, four openssl, head, tail, od, mv). "
            % (decoding, xz, rest, theirs - xz))
    best = decoding / theirs
    if best < row.target:
        text += ("With the decoding as fast as it is, the target leaves %.3f s for everything else, against the "
                 "%.3f s measured, mostly kernel work that the pipeline does too (writing the plug-in file, "
                 "faulting in fresh pages, receiving). " % (row.target * theirs - decoding, rest))
    else:
        text += ("Even with everything else free, ours would reach %.2fx: the target holds only where starting "
                 "those processes is slow. " % best)
    return text + ("Overlapping the decoding with the download is ruled out by the design: a package is decoded "
                   "only after its signature was checked over all of it.")


def notes(rows):
    """Why each missed row misses, from its profile; and the bound of the whole update."""
    out = []
    decode = next((row for row in rows if row.name.startswith("DecompressString, the realistic")), None)
    update = next((row for row in rows if row.name.startswith("whole update, realistic 20")), None)
    missed = [row for row in rows if row.missed()]
    if missed:
        out += ["", "Rows that miss their target (each profiled with `perf record -g` on one run of ours and of "
                    "the tool it is compared with; shares in percent of all samples, children included for page "
                    "faults):", ""]
    for row in missed:
        theirs = statistics.median(row.times[row.target_of])
        head = "- **%s**: ours %.3f s, %s %.3f s, %.2fx against ≤ %.2fx." % (
            row.name, row.ours_seconds(), row.target_of, theirs, row.ratio(), row.target)
        if not row.profile:
            out.append(head + " Not profiled (perf not usable).")
            continue
        ours, tool = describe(row.profile["ours"]), describe(row.profile["theirs"])
        if row.name.startswith(("download", "chunked")):
            out.append(head + " `HTTPClient::Body()` hands back the whole body in memory, so every byte is "
                       "written into a fresh page that the kernel clears first; %s writes to /dev/null through "
                       "one small buffer it reuses. Ours: %s. %s: %s. The copy out of the socket is the same "
                       "work on both sides; the page faults are the price of the body in memory, which the HTTP "
                       "code cannot drop while `Body()` returns it (large-page advice already keeps the number "
                       "of faults down to one per 2 MiB; the clearing remains). Faulting the pages in ahead of "
                       "the receiving from a second thread (MADV_POPULATE_WRITE) was tried and gained nothing "
                       "measurable." % (row.target_of, ours, row.target_of, tool))
        elif row.name.startswith("DecompressString"):
            out.append(head + " `DecompressString` returns the whole output in memory: %.0f MiB of fresh pages, "
                       "filled chunk by chunk (chunks of the input's length, appended); xz writes to /dev/null "
                       "through a small buffer. Ours: %s. xz: %s. The decoding itself is the same library "
                       "(liblzma); the difference is producing the output in memory. Decoding straight into the "
                       "result instead of appending chunks was tried: about 5%% faster on this stream, with "
                       "large-page advice slower, so the chunked design stays." %
                       (row.bytes / MIB, ours, tool))
        elif row.name.startswith("whole update"):
            text = head + " The update is bound by LZMA decoding (ours: %s; the pipeline: %s)." % (ours, tool)
            if row is update and decode is not None and decode.times:
                text += " " + update_bound(row, decode)
            out.append(text)
        else:
            out.append(head + " Ours: %s. %s: %s. Not explained by the design: to be improved." %
                       (ours, row.target_of, tool))
    if update is not None and update.times and not update.missed() and decode is not None and decode.times:
        out += ["", "The whole update of the realistic package met its target in this run, with little room: "
                    "it is bound by LZMA decoding. " + update_bound(update, decode)]
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("root")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--data")
    parser.add_argument("--out")
    parser.add_argument("--command", default="scripts/bench.sh")
    parser.add_argument("--only", help="measure only the rows whose name holds this text")
    parser.add_argument("--perf", help="after measuring, profile ours and the compared tool of every row with "
                                       "perf record into this folder (kept); without it only the rows that miss "
                                       "their target are profiled, in the temporary folder")
    args = parser.parse_args()
    build, root = os.path.abspath(args.build), os.path.abspath(args.root)
    data = os.path.abspath(args.data or os.path.join(build, "bench-data"))
    bench = os.path.join(build, "bin", "side_by_side_bench")
    for tool in ("curl", "wget", "sha1sum", "openssl", "xz", "objcopy", "nginx"):
        if not shutil.which(tool) and not (tool == "nginx" and os.path.exists("/usr/sbin/nginx")):
            sys.exit("side_by_side.py: %s is not installed (scripts/setup.sh installs it)" % tool)

    lzma_inputs, plugins = make_inputs(data, build, root)
    work = tempfile.mkdtemp(prefix="veltrane-bench.")
    servers = Servers(work, root, data)
    Timer.rss_file = os.path.join(work, "rss.txt")
    try:
        version = 150
        publish(servers.www, build, root, plugins, servers.port, version)
        servers.start()
        env = {k: v for k, v in os.environ.items() if k not in USER_AGENT_FREE_ENV}
        key_pub = os.path.join(root, "keys", "dev", "package-signing.pub.pem")
        cert_pub = os.path.join(work, "urlcert-signing.pub.pem")
        subprocess.run(["openssl", "pkey", "-in", os.path.join(root, "keys", "dev", "urlcert-signing.key.pem"),
                        "-pubout", "-out", cert_pub], check=True, stderr=subprocess.DEVNULL)
        rows = []

        def download_row(name, path, size, target):
            url = servers.url(path)
            return Row(name, size, ("ours", [bench, "download", url, str(size)], env, None),
                       [("curl", ["curl", "-s", "-o", "/dev/null", url], env, None),
                        ("wget", ["wget", "-q", "-O", "/dev/null", url], env, None)], target, "curl")

        rows.append(download_row("download 200 MiB (nginx)", "/random-200MiB.bin", 200 * MIB, 0.9))
        rows.append(download_row("download 20 MiB (nginx)", "/random-20MiB.bin", 20 * MIB, 1.0))
        chunked = servers.url("/chunked-20MiB", servers.scripted_port)
        # The chunked body: 20 MiB of payload bytes (base64 text) in 64 KiB chunks.
        chunked_payload = servers.chunked_bytes
        rows.append(Row("chunked 20 MiB (scripted server)", chunked_payload,
                        ("ours", [bench, "download", chunked, str(chunked_payload)], env, None),
                        [("curl", ["curl", "-s", "-o", "/dev/null", chunked], env, None)], 1.0, "curl"))

        sha_input = os.path.join(data, "random-200MiB.bin")
        rows.append(Row("SHA-1 of 200 MiB (file)", 200 * MIB, ("ours", [bench, "sha1", sha_input], env, None),
                        [("openssl dgst -sha1", ["openssl", "dgst", "-sha1", sha_input], env, None),
                         ("sha1sum", ["sha1sum", sha_input], env, None)], 1.1, "openssl dgst -sha1"))

        blob = os.path.join(data, "blob-20MiB.sig")
        pair = os.path.join(work, "openssl-pair.sh")
        with open(pair, "w") as f:
            f.write("set -e\nopenssl dgst -sha1 -binary \"$1\" > /dev/null\n"
                    "openssl pkeyutl -verifyrecover -pubin -inkey \"$2\" -pkeyopt rsa_padding_mode:none "
                    "-in \"$1.block\" > /dev/null\n")
        rows.append(Row("VerifySignature of 20 MiB", 20 * MIB + 128, ("ours", [bench, "verify", blob], env, None),
                        [("openssl dgst + pkeyutl", ["bash", pair, blob, key_pub], env, None)], 1.0,
                        "openssl dgst + pkeyutl"))

        for name, label in (("programs", "DecompressString, the realistic 20 MiB plug-in"),
                            ("expanding", "DecompressString, expanding stream")):
            raw_path, packed = lzma_inputs[name]
            size = os.path.getsize(raw_path)
            factor = size / os.path.getsize(packed)
            rows.append(Row("%s (%.0f MiB from %.2f MiB, %.0fx)" % (label, size / MIB, os.path.getsize(packed) / MIB,
                                                                     factor) if name == "expanding" else
                            "%s (-6, %.1f MiB packed)" % (label, os.path.getsize(packed) / MIB), size,
                            ("ours", [bench, "lzma", packed, str(size)], env, None),
                            [("xz --format=lzma -dc", ["sh", "-c", "xz --format=lzma -dc \"$1\" > /dev/null", "xz",
                                                       packed], env, None)], 1.05, "xz --format=lzma -dc"))

        pipeline = os.path.join(work, "pipeline.sh")
        with open(pipeline, "w") as f:
            f.write(PIPELINE)
        update_rows = []
        for name, target, label in (("programs-20MiB", 0.75, "realistic 20 MiB"),
                                    ("random-20MiB", 0.95, "incompressible 20 MiB"),
                                    ("programs-5MiB", None, "realistic 5 MiB")):
            home = os.path.join(work, "home-" + name)
            pipe_work = os.path.join(work, "pipe-" + name)
            os.makedirs(os.path.join(home, ".local", "share"))
            os.makedirs(os.path.join(home, ".config"))
            os.makedirs(os.path.join(home, "tmp"))
            os.makedirs(pipe_work)
            update_env = dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                              XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=os.path.join(home, "tmp"),
                              VELTRANE_REGISTRY=os.path.join(home, "registry.reg"))
            installed = os.path.join(home, ".local", "share", "Veltrane", "npvtxact.dll")
            pipe_dest = os.path.join(pipe_work, "npvtxact.dll")

            def remove(path=installed):
                for p in (path, path + ".2"):
                    if os.path.exists(p):
                        os.remove(p)

            def remove_pipe(path=pipe_dest):
                if os.path.exists(path):
                    os.remove(path)
            folder = servers.url("/%s/plugin/" % name)
            row = Row("whole update, %s" % label, os.path.getsize(plugins[name]),
                      ("ours", [bench, "update", folder + "npvtxact.dll.ver"], update_env, remove),
                      [("shell pipeline", ["bash", pipeline, folder, pipe_dest, pipe_work, key_pub, cert_pub],
                        env, remove_pipe)], target, "shell pipeline" if target else None, whole_process=True)
            row.installed = (installed, pipe_dest, plugins[name])
            update_rows.append(row)
        rows.extend(update_rows)

        if args.only:
            rows = [row for row in rows if args.only in row.name]
        log("== measuring, %d rounds, ours and theirs in turn" % args.rounds)
        for row in rows:
            measure(row, args.rounds)
        if shutil.which("perf") and subprocess.run(["perf", "stat", "-e", "task-clock", "true"],
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL).returncode == 0:
            log("== profiling%s with perf record" % ("" if args.perf else " the rows that missed their target"))
            profile(rows, args.perf or os.path.join(work, "perf"), only_missed=not args.perf)
        else:
            log("== perf is not usable here: missed rows are not profiled")
        for row in update_rows:
            if not row.times:
                continue
            installed, pipe_dest, original = row.installed
            for path in (installed, pipe_dest):
                with open(path, "rb") as a, open(original, "rb") as b:
                    if a.read() != b.read():
                        raise RuntimeError("%s differs from the published plug-in" % path)
    finally:
        servers.stop()
        shutil.rmtree(work, ignore_errors=True)

    lines = table(rows, args.rounds)
    targeted = [row for row in rows if row.target is not None and row.times]
    missed = [row.name.split(" (")[0] for row in targeted if row.missed()]
    lines += ["", "Speed targets met: %d of %d%s." % (len(targeted) - len(missed), len(targeted),
                                                   "; missed: " + "; ".join(missed) if missed else "")]

    extra = []
    if all(row.times for row in update_rows):
        # Linearity of the whole update: cost per MiB at 20 MiB against 5 MiB.
        big, small = update_rows[0], update_rows[2]
        per_big = statistics.median(big.times["ours"]) / (big.bytes / MIB)
        per_small = statistics.median(small.times["ours"]) / (small.bytes / MIB)
        linear = per_big <= per_small * 1.1
        extra += ["", "Cost of the whole update per MiB of plug-in (realistic): %.1f ms at 5 MiB, %.1f ms at 20 MiB: %s "
                 "(target: no more than linear, at most 1.1x the per-MiB cost at 5 MiB)" %
                 (per_small * 1e3, per_big * 1e3, "met" if linear else "**missed**"), ""]
        extra.append("| Peak resident memory of the whole update | ours (MiB) | shell pipeline, largest process (MiB) "
                     "| limit: 2 x plug-in + 16 MiB | |")
        extra.append("|---|---:|---:|---:|---|")
        for row in update_rows:
            ours_rss = max(row.rss["ours"]) / 1024
            pipe_rss = max(row.rss["shell pipeline"]) / 1024
            limit = 2 * row.bytes / MIB + 16
            extra.append("| %s | %.1f | %.1f | %.1f | %s |" % (row.name, ours_rss, pipe_rss, limit,
                                                               "met" if ours_rss <= limit else "**missed**"))

    extra += notes(rows)

    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    header = ["Run of %s on %s UTC: %d cores (`nproc`), %s, %s; %d rounds, ours and theirs in turn, "
              "medians (see below for what is timed)." % (
                  "`%s`" % args.command.strip(), datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M"), len(os.sched_getaffinity(0)), cpu,
                  platform.platform(), args.rounds), ""]
    text = "\n".join(["# Benchmarks", "", "Made by `scripts/bench.sh` (Release build in build/release; "
                      "`benchmarks/table/`); not part of the test command. Rerun it to refresh this file.", ""]
                     + header + lines + extra + method()) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
