#!/usr/bin/env python3
"""The side-by-side benchmark table.

Usage: side_by_side.py BUILD_DIR ROOT [--rounds N] [--data DIR] [--out FILE]
                       [--command TEXT] [--only TEXT] [--perf DIR] [--caveat TEXT]

Every row sets one of our processes beside a tool's doing the same input
and output, both started by bench_launch, ROUNDS rounds in turn after one
warm-up each. Rows compare whole processes, or each side's own figure where
the tool reports one (curl's time_total, openssl speed's rate). The rows
that miss their target are profiled with perf. Writes the table and its
text to OUT (docs/benchmarks.md); everything started is stopped at the end.
"""

import argparse
import filecmp
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

import bench_inputs
import bench_profile
import bench_report
import bench_rows
import bench_servers
from bench_rows import Row, Side, seconds_line

MIB = 1048576
PROXY_VARIABLES = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}
UPDATE_PORT = 8642
PORT_LOCK = "/tmp/veltrane-8642.lock"
OUTSIDE_TARGET = 0.020


def log(text):
    print(text, file=sys.stderr, flush=True)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def curl_time(stdout):
    found = re.findall(r"^time_total ([0-9.]+)$", stdout, re.M)
    return float(found[-1]) if found else None


def openssl_rate_time(size):
    """openssl speed -mr's rate (bytes per second) as the time of `size` bytes."""
    def parse(stdout):
        found = re.findall(r"^\+F:\d+:sha1:([0-9.]+)$", stdout, re.M)
        return size / float(found[-1]) if found else None
    return parse


# The plug-in update as a shell pipeline, as the table has always defined it:
# version query, url.cert check, download, signature check, unpacking,
# install (move into place).
PIPELINE = r"""#!/usr/bin/env bash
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

OPENSSL_PAIR = """set -e
openssl dgst -sha1 -binary "$1" > /dev/null
openssl pkeyutl -verifyrecover -pubin -inkey "$2" -pkeyopt rsa_padding_mode:none -in "$1.block" > /dev/null
"""


CURL_HOLDS = "curl writes to /dev/null through one small buffer"


def removing(*paths):
    def before():
        for path in paths:
            if os.path.lexists(path):
                os.remove(path)
    return before


def same_file(path, original, label):
    def check(row):
        if not filecmp.cmp(path, original, shallow=False):
            raise RuntimeError("%s: %s wrote %s, which differs from %s" % (row.name, label, path, original))
    return check


def fresh_memory(bench, env, size, theirs_holds):
    """A note on what holding the row's bytes in fresh memory costs by itself
    on this machine (`side_by_side_bench fresh-memory`, as many runs as the
    row had), beside our median: work the tool does not do."""
    def check(row):
        fault_in, release = [], []
        for _ in row.runs["ours"]:
            out = subprocess.run([bench, "fresh-memory", str(size)], env=env, check=True, capture_output=True,
                                 text=True, timeout=bench_rows.RUN_TIMEOUT).stdout
            fault_in.append(float(re.search(r"^fault-in ([0-9.]+)$", out, re.M).group(1)))
            release.append(float(re.search(r"^release ([0-9.]+)$", out, re.M).group(1)))
        f, r = statistics.median(fault_in), statistics.median(release)
        ours = row.stats("ours")[1]
        return ("%s: ours holds %.0f MiB in fresh memory, where %s; faulting in that much alone takes %.1f ms "
                "here and giving it back %.1f ms (medians of %d runs of `side_by_side_bench fresh-memory %d`), "
                "together %.0f%% of our median of %.1f ms." %
                (row.name, size / MIB, theirs_holds, f * 1e3, r * 1e3, len(fault_in), size,
                 100 * (f + r) / ours, ours * 1e3))
    return check


def function_rows(bench, paths, env, work, nginx, chunked, key_pub):
    rows = []
    for size in (20, 200):
        url = nginx.url("/random-%dMiB.bin" % size)
        curl = ["curl", "-s", "-o", "/dev/null", "-w", "time_total %{time_total}\\n", url]
        rows.append(Row("download %d MiB (nginx)" % size, size * MIB,
                        Side("ours", [bench, "download", url, str(size * MIB)], env, own=seconds_line,
                             command="side_by_side_bench download %s %d (body held in memory)" % (url, size * MIB)),
                        Side("curl", curl, env, own=curl_time, command=" ".join(curl[:5]) + " '%{time_total}' " + url),
                        target=1.0, also_own=True, family="download (nginx)",
                        checks=[fresh_memory(bench, env, size * MIB, CURL_HOLDS)]))
    for size in (20, 200):
        url = chunked.url(size)
        curl = ["curl", "-s", "-o", "/dev/null", "-w", "time_total %{time_total}\\n", url]
        rows.append(Row("chunked %d MiB" % size, size * MIB,
                        Side("ours", [bench, "download", url, str(size * MIB)], env, own=seconds_line,
                             command="side_by_side_bench download %s %d (body held in memory)" % (url, size * MIB)),
                        Side("curl", curl, env, own=curl_time, command=" ".join(curl[:5]) + " '%{time_total}' " + url),
                        target=1.0 if size == 20 else None, also_own=True, family="chunked",
                        checks=[fresh_memory(bench, env, size * MIB, CURL_HOLDS)]))

    def no_faults(row):
        worst = max(int(re.search(r"^faults (\d+)$", r.stdout, re.M).group(1)) for r in row.runs["ours"])
        if worst > 256:
            raise RuntimeError("SHA-1 in memory took %d page faults while hashing: not a fair figure" % worst)
        return "SHA-1 in memory: at most %d page faults while hashing in any run of ours (the buffer is " \
               "written before the clock starts)." % worst

    rows.append(Row("SHA-1 of 200 MiB in memory", 200 * MIB,
                    Side("ours", [bench, "sha1-memory", "200"], env, own=seconds_line),
                    Side("openssl speed", ["openssl", "speed", "-mr", "-seconds", "1", "-bytes", "16384", "-evp",
                                           "sha1"], env, own=openssl_rate_time(200 * MIB)),
                    target=1.05, basis="own", checks=[no_faults]))
    sha_input = paths["random-200MiB"]
    rows.append(Row("SHA-1 of a 200 MiB file", 200 * MIB, Side("ours", [bench, "sha1-file", sha_input], env),
                    Side("openssl dgst -sha1", ["openssl", "dgst", "-sha1", sha_input], env)))

    pair = os.path.join(work, "openssl-pair.sh")
    with open(pair, "w") as f:
        f.write(OPENSSL_PAIR)
    blob = paths["blob"]
    rows.append(Row("verification of a 20 MiB blob", os.path.getsize(blob), Side("ours", [bench, "verify", blob], env),
                    Side("openssl dgst + pkeyutl", ["bash", pair, blob, key_pub], env), target=1.0,
                    checks=[fresh_memory(bench, env, os.path.getsize(blob),
                                         "openssl dgst reads the blob through one small buffer")]))

    for name, label, target in (("plugin-programs-20MiB", "decoding, realistic 20 MiB plug-in", 1.05),
                                ("plugin-random-20MiB", "decoding, incompressible 20 MiB plug-in", 1.05),
                                ("expanding", "decoding, expanding stream", 1.3)):
        raw = paths[name]
        packed = raw + ".lzma"
        size = os.path.getsize(raw)
        if name == "expanding":
            label += " (%.0f MiB from %.2f MiB, %.0fx)" % (size / MIB, os.path.getsize(packed) / MIB,
                                                            size / os.path.getsize(packed))
        ours_out, xz_out = os.path.join(work, "ours-decoded.bin"), os.path.join(work, "xz-decoded.bin")
        rows.append(Row(label, size,
                        Side("ours", [bench, "decode", packed, ours_out, str(size)], env,
                             before=removing(ours_out), command="side_by_side_bench decode IN OUT %d" % size),
                        Side("xz --format=lzma -dc", ["xz", "--format=lzma", "-dc", packed], env,
                             before=removing(xz_out), stdout_file=xz_out, command="xz --format=lzma -dc IN > OUT"),
                        target=target, checks=[same_file(ours_out, raw, "ours"), same_file(xz_out, raw, "xz")]))
    return rows


def update_rows(build, root, paths, env, work, key_pub, cert_pub, version):
    """The whole update, first install, as the real updater program against
    the pipeline; each row its own game folder, home and package folder on
    the update host (the version file there names the row's package)."""
    publisher = os.path.join(build, "bin", "publisher")
    key = os.path.join(root, "keys", "dev", "package-signing.key.pem")
    cert_key = os.path.join(root, "keys", "dev", "urlcert-signing.key.pem")
    www = os.path.join(work, "www-update")
    pipeline = os.path.join(work, "pipeline.sh")
    with open(pipeline, "w") as f:
        f.write(PIPELINE)
    quiet = {"check": True, "stdout": subprocess.DEVNULL}
    rows = []
    for kind, size, target in (("programs", 20, 0.80), ("random", 20, 0.90), ("programs", 200, None),
                               ("random", 200, None)):
        name = "%s-%dMiB" % (kind, size)
        plugin = paths["plugin-" + name]
        folder = os.path.join(www, name, "plugin")
        os.makedirs(folder)
        subprocess.run([publisher, "ver", str(version), os.path.join(folder, "npvtxact.dll.ver")], **quiet)
        subprocess.run([publisher, "sign", "--key", key, plugin + ".lzma", os.path.join(folder, "npvtxact.dll.zs")],
                       **quiet)
        subprocess.run([publisher, "sign", "--key", key, plugin, os.path.join(folder, "npvtxact.dll.sig")], **quiet)
        subprocess.run([publisher, "cert", "--key", cert_key, ".0.0.1:%d" % UPDATE_PORT,
                        os.path.join(folder, "url.cert")], **quiet)

        home = os.path.join(work, "home-" + name)
        game = os.path.join(work, "game-" + name)
        for d in (os.path.join(home, ".local", "share"), os.path.join(home, ".config"),
                  os.path.join(home, ".local", "state"), os.path.join(home, "tmp"), game):
            os.makedirs(d)
        updater = os.path.join(game, "updater")
        shutil.copy2(os.path.join(build, "bin", "uninstaller"), updater)
        with open(os.path.join(game, "manifest.txt"), "w") as f:
            f.write("product=Benchmark Game\nupdater\nmanifest.txt\n")
        update_env = dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                          XDG_CONFIG_HOME=os.path.join(home, ".config"),
                          XDG_STATE_HOME=os.path.join(home, ".local", "state"), TMPDIR=os.path.join(home, "tmp"),
                          VELTRANE_REGISTRY=os.path.join(home, "registry.reg"), VELTRANE_UI="terminal",
                          VELTRANE_LOG="stderr", VELTRANE_STAGE_TIMES="1")
        installed = os.path.join(home, ".local", "share", "Veltrane", "npvtxact.dll")
        log_file = os.path.join(home, ".local", "state", "Veltrane", "log.txt")
        pipe_work = os.path.join(work, "pipe-" + name)
        os.makedirs(pipe_work)
        pipe_dest = os.path.join(pipe_work, "npvtxact.dll")
        base = "http://127.0.0.1:%d/%s/plugin/" % (UPDATE_PORT, name)
        label = "%s %d MiB" % ("realistic" if kind == "programs" else "incompressible", size)
        row = Row("whole update, %s" % label, size * MIB,
                  Side("ours", [updater], update_env,
                       before=removing(installed, installed + ".2", installed + ".tmp", log_file, log_file + ".old"),
                       command="updater (first install; VELTRANE_STAGE_TIMES=1)"),
                  Side("shell pipeline", ["bash", pipeline, base, pipe_dest, pipe_work, key_pub, cert_pub], env,
                       before=removing(pipe_dest), command="pipeline.sh %s DEST WORK KEYS" % base),
                  target=target, family="whole update, " + label.split()[0],
                  checks=[same_file(installed, plugin, "the updater"), same_file(pipe_dest, plugin, "the pipeline")])
        row.version_file = "%d:%snpvtxact.dll.zs" % (version, base)
        row.outside_target = kind == "programs" and size == 20
        rows.append(row)
    return rows, www


def method():
    return ["## How it is measured", "",
            "- Every process, ours or a tool's, is started by `bench_launch`, which reads CLOCK_MONOTONIC just "
            "before the fork and just after the wait, and the child's peak resident size from `wait4`. Each row "
            "runs one warm-up of each side, then its rounds, ours and theirs in turn (who goes first "
            "alternates). Inputs are in the page cache; the servers are a private nginx (sendfile on, access "
            "log off) and a chunked server (benchmarks/table/chunked_server.py, each answer built before it "
            "listens and sent with one sendall) on loopback.",
            "- Whole-process rows: ours is `side_by_side_bench`, doing the same input and output as the tool: "
            "a download held in memory against curl writing to /dev/null; a file hashed in 8 KiB reads against "
            "`openssl dgst`; a blob read and verified against the openssl pair (`openssl dgst -sha1` and "
            "`openssl pkeyutl -verifyrecover`, a bash script); a .lzma file decoded into a new file against "
            "`xz --format=lzma -dc IN > OUT` (both outputs removed before each run and compared with the "
            "original after the row).",
            "- Own-figure rows: ours prints the time of its work; curl's is `-w %{time_total}`, from the same "
            "runs as the whole-process line. SHA-1 in memory hashes a 200 MiB buffer written beforehand (the "
            "row fails if the hash loop takes page faults) with `SHA1Digest::Of` (libcrypto); openssl's figure "
            "is `openssl speed -mr -seconds 1 -bytes 16384 -evp sha1`'s rate, as the time of 200 MiB.",
            "- The whole update is the real `updater` (a copy of the program named so, in a game folder with a "
            "manifest) with an empty per-user folder: the version query on the update host (port 8642, under "
            "its lock), the url.cert trust check, the signed \".zs\" package, verification, unpacking, "
            "install, loading and the plug-in's update call. The plug-in is the reference plug-in padded with "
            "a non-loaded section (`objcopy --add-section`) of this machine's programs (realistic) or random "
            "bytes (incompressible), packed with `xz --format=lzma -6`. The pipeline does the same work but "
            "loading and the plug-in call; both installed copies are compared with the plug-in:", "",
            "```bash"] + PIPELINE.rstrip("\n").splitlines() + ["```"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("root")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--data")
    parser.add_argument("--out")
    parser.add_argument("--command", default="scripts/bench.sh")
    parser.add_argument("--only", help="measure only the rows whose name holds this text")
    parser.add_argument("--perf", help="profile every row into this folder (kept), not only the missed ones")
    parser.add_argument("--caveat", help="a line printed under the run's description")
    args = parser.parse_args()
    # Terminated: stop the servers and remove the work folder on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build, root = os.path.abspath(args.build), os.path.abspath(args.root)
    data = os.path.abspath(args.data or os.path.join(build, "bench-data"))
    bench = os.path.join(build, "bin", "side_by_side_bench")
    launcher = os.path.join(build, "bin", "bench_launch")
    for tool in ("curl", "openssl", "xz", "objcopy", "bash"):
        if not shutil.which(tool):
            sys.exit("side_by_side.py: %s is not installed (scripts/setup.sh installs it)" % tool)
    if not shutil.which("nginx") and not os.path.exists("/usr/sbin/nginx"):
        sys.exit("side_by_side.py: nginx is not installed (scripts/setup.sh installs it)")
    settings = {"command": args.command.strip(), "rounds": args.rounds, "load_start": load_average(),
                "caveat": args.caveat}
    version = 150
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = re.search(r"^REFERENCE_PLUGIN_VERSION:STRING=(\d+)$", f.read(), re.M)
        if found:
            version = int(found.group(1))

    paths = bench_inputs.make(data, build, root, log)
    work = tempfile.mkdtemp(prefix="veltrane-bench.")
    try:
        env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
        key_pub = os.path.join(root, "keys", "dev", "package-signing.pub.pem")
        cert_pub = os.path.join(work, "urlcert-signing.pub.pem")
        subprocess.run(["openssl", "pkey", "-in", os.path.join(root, "keys", "dev", "urlcert-signing.key.pem"),
                        "-pubout", "-out", cert_pub], check=True, stderr=subprocess.DEVNULL)
        www = os.path.join(work, "www")
        os.makedirs(www)
        for size in (20, 200):
            os.symlink(paths["random-%dMiB" % size], os.path.join(www, "random-%dMiB.bin" % size))
        perf = bench_profile.usable()
        perf_folder = args.perf or os.path.join(work, "perf")
        os.makedirs(perf_folder, exist_ok=True)
        wanted = lambda row: not args.only or args.only in row.name

        def run_rows(rows):
            for row in rows:
                if wanted(row):
                    bench_rows.measure(row, args.rounds, launcher, work, log)
            for row in rows:
                if perf and wanted(row) and (args.perf or row.missed()):
                    profile(row, perf_folder)

        log("== measuring, %d rounds, ours and theirs in turn" % args.rounds)
        with bench_servers.Nginx(os.path.join(work, "nginx"), www) as nginx, \
                bench_servers.ChunkedServer((20, 200)) as chunked:
            functions = function_rows(bench, paths, env, work, nginx, chunked, key_pub)
            run_rows(functions)
        updates, update_www = update_rows(build, root, paths, env, work, key_pub, cert_pub, version)
        if any(wanted(row) for row in updates):
            log("== the whole update on port %d (waiting for %s)" % (UPDATE_PORT, PORT_LOCK))
            with bench_servers.PortLock(PORT_LOCK), \
                    bench_servers.Nginx(os.path.join(work, "nginx-update"), update_www, UPDATE_PORT):
                os.makedirs(os.path.join(update_www, "plugin"))
                for row in updates:
                    with open(os.path.join(update_www, "plugin", "npvtxact.dll.ver"), "w") as f:
                        f.write(row.version_file)
                    run_rows([row])
        settings["load_end"] = load_average()
        rows = functions + updates
        memory_rows = []
        for row in rows:
            if row.name.startswith(("download", "chunked")):
                memory_rows.append((row, "1.5 x body + 16 MiB", 1.5 * row.size + 16 * MIB))
            elif row.name.startswith("decoding"):
                packed = os.path.getsize(row.ours.argv[2])
                memory_rows.append((row, "input + 1.5 x output + 16 MiB", packed + 1.5 * row.size + 16 * MIB))
            elif row.name.startswith("whole update"):
                memory_rows.append((row, "1.25 x plug-in + 16 MiB", 1.25 * row.size + 16 * MIB))
        perf_state = "used" if perf else "perf record does not work here"
        text = bench_report.write(args.out, rows, updates, memory_rows, OUTSIDE_TARGET, settings, perf_state,
                                  method())
        print(text)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def profile(row, folder):
    """perf record of one run of each side, grouped."""
    safe = "".join(c if c.isalnum() else "-" for c in row.name.split(" (")[0]).strip("-")
    frequency = 999 if row.stats("ours")[1] > 2 else 4999
    row.profile = {}
    for key, side in (("ours", row.ours), ("theirs", row.theirs)):
        if side.before:
            side.before()
        data = os.path.join(folder, "%s.%s.data" % (safe, key))
        try:
            bench_profile.record(side.argv, side.env, data, frequency, side.stdout_file)
            row.profile[key] = bench_profile.summarise(data, frequency)
        except (subprocess.SubprocessError, OSError) as error:
            log("   profiling %s (%s) failed: %s" % (row.name, key, error))
            row.profile[key] = None
    log("   profiled %s: ours %s" % (row.name, bench_profile.describe(row.profile["ours"])))


if __name__ == "__main__":
    main()
