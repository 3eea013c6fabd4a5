"""The inputs of the side-by-side table, made once and kept in the data folder.

- random-20MiB.bin, random-200MiB.bin: random bytes (downloads, SHA-1).
- blob-20MiB.sig: random-20MiB.bin signed with the development package key,
  with its 128-byte signature block beside it (blob-20MiB.sig.block).
- plugin-programs-{20,200}MiB.dll: the reference plug-in padded with this
  machine's executables and libraries (realistic), plugin-random-*.dll padded
  with random bytes (incompressible); each with its -6 LZMA stream (.lzma).
- expanding.bin(.lzma): text lines with a little randomness, about 1000x.
"""

import os
import random
import subprocess

MIB = 1048576
PLUGINS = (("programs", 20), ("programs", 200), ("random", 20), ("random", 200))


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
    data = bytearray()
    for folder in ("/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) < 16384:
                continue
            if not (os.access(path, os.X_OK) or ".so" in name):
                continue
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
    if os.path.exists(out + ".lzma"):
        os.remove(out + ".lzma")
    base = os.path.getsize(reference)
    part = out + ".filler"

    def build(length):
        with open(part, "wb") as f:
            f.write(filler[:length])
        subprocess.run(["objcopy", "--add-section", ".bench_payload=" + part, "--set-section-flags",
                        ".bench_payload=noload,readonly", reference, out + ".tmp"], check=True)

    # objcopy adds a section header and a name: measure once, then trim.
    first = size - base - 4096
    build(first)
    build(first + size - os.path.getsize(out + ".tmp"))
    os.remove(part)
    if os.path.getsize(out + ".tmp") != size:
        raise RuntimeError("padded plug-in is %d bytes, not %d" % (os.path.getsize(out + ".tmp"), size))
    os.replace(out + ".tmp", out)


def compress_all(paths):
    """xz --format=lzma -6 of each path that has no .lzma yet, three at a time."""
    pending = [p for p in paths if not os.path.exists(p + ".lzma")]
    running = []
    while pending or running:
        while pending and len(running) < 3:
            path = pending.pop(0)
            src, dst = open(path, "rb"), open(path + ".lzma.part", "wb")
            running.append((path, src, dst, subprocess.Popen(["xz", "--format=lzma", "-6", "-c"], stdin=src,
                                                             stdout=dst)))
        path, src, dst, process = running.pop(0)
        code = process.wait()
        src.close()
        dst.close()
        if code != 0:
            raise RuntimeError("xz failed on %s" % path)
        os.replace(path + ".lzma.part", path + ".lzma")


def make(data, build, root, log):
    """Makes what is missing; answers {name: path} of the inputs."""
    publisher = os.path.join(build, "bin", "publisher")
    key = os.path.join(root, "keys", "dev", "package-signing.key.pem")
    os.makedirs(data, exist_ok=True)
    log("== inputs in %s (made once; the first run takes a few minutes)" % data)
    paths = {}
    for size, seed in ((200, 1), (20, 2)):
        paths["random-%dMiB" % size] = os.path.join(data, "random-%dMiB.bin" % size)
        write_random(paths["random-%dMiB" % size], size * MIB, seed)

    blob = os.path.join(data, "blob-20MiB.sig")
    if not os.path.exists(blob):
        subprocess.run([publisher, "sign", "--key", key, paths["random-20MiB"], blob], check=True,
                       stdout=subprocess.DEVNULL)
    with open(blob, "rb") as f:
        f.seek(-128, 2)
        block = f.read()
    with open(blob + ".block", "wb") as f:
        f.write(block)
    paths["blob"] = blob

    expanding = os.path.join(data, "expanding-200MiB.bin")
    if not os.path.exists(expanding) or os.path.getsize(expanding) != 200 * MIB:
        # A 5 MiB block of lines with a random field, 40 times: the repeats
        # fall inside the -6 dictionary, about 1000x in all.
        if os.path.exists(expanding + ".lzma"):
            os.remove(expanding + ".lzma")
        generator = random.Random(3)
        block = bytearray()
        while len(block) < 5 * MIB:
            block += b"package %03d: http://cdn.example/plugin/npvtxact.dll.zs\n" % generator.randrange(1000)
        with open(expanding, "wb") as f:
            for _ in range(40):
                f.write(block[:5 * MIB])
    paths["expanding"] = expanding

    reference = os.path.join(build, "examples", "plugin", "npvtxact.dll")
    wanted = {}
    for kind, size in PLUGINS:
        path = os.path.join(data, "plugin-%s-%dMiB.dll" % (kind, size))
        paths["plugin-%s-%dMiB" % (kind, size)] = path
        if not (os.path.exists(path) and os.path.getsize(path) == size * MIB):
            wanted[path] = (kind, size)
    if wanted:
        programs = programs_of_this_machine(220 * MIB) if any(k == "programs" for k, _ in wanted.values()) else b""
        with open(paths["random-200MiB"], "rb") as f:
            noise = f.read()
        for path, (kind, size) in wanted.items():
            # The realistic filler skips the first 20 MiB: mostly /usr/bin's
            # small programs, alike from machine to machine.
            padded_plugin(reference, programs[20 * MIB:] if kind == "programs" else noise, path, size * MIB)
    log("   compressing what has no .lzma yet with xz -6")
    compress_all([expanding] + [paths["plugin-%s-%dMiB" % p] for p in PLUGINS])
    return paths
