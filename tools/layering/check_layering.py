#!/usr/bin/env python3
"""Checks that every #include "..." between the project's folders follows
an edge of the allowed table (allowed-edges.txt beside this script).

    tools/layering/check_layering.py                  # the repository
    tools/layering/check_layering.py --root DIR --table FILE
    tools/layering/check_layering.py --list           # the edges in use

Includes inside one folder are always allowed. Exits 1 naming file, line
and edge for each include the table does not allow, and for an include
that names no known folder; 2 when the table itself is malformed.
"""

import argparse
import os
import re
import sys

# Longest first, so "net/http/x.h" is not taken for a folder "net".
FOLDERS = sorted(
    ["platform", "common", "net/socket", "net/http", "compression", "trust",
     "plugin", "driver", "tools", "examples", "tests", "benchmarks", "fuzz"],
    key=len, reverse=True)
# Headers generated into the build tree from the build-time values.
GENERATED = {"build_config.h", "signing_keys_data.h"}
NODES = set(FOLDERS) | GENERATED
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".y")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
EDGE = re.compile(r"^(\S+)\s*->\s*(\S+)\s*#\s*(\S.*)$")


def folder_of(path):
    """The folder a repository-relative path belongs to, or None."""
    if path in GENERATED:
        return path
    for folder in FOLDERS:
        if path.startswith(folder + "/"):
            return folder
    return None


def read_table(path):
    """{(from, to): reason}; exits 2 on a malformed line."""
    edges = {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            match = EDGE.match(text)
            problem = None
            if not match:
                problem = 'expected "from -> to  # reason"'
            else:
                source, target = match.group(1), match.group(2)
                unknown = [n for n in (source, target) if n not in NODES]
                if unknown:
                    problem = "unknown folder " + ", ".join(unknown)
                elif source == target:
                    problem = "an edge inside one folder needs no entry"
                elif source in GENERATED:
                    problem = source + " includes nothing of the project"
            if problem:
                print(f"{path}:{number}: {problem}", file=sys.stderr)
                sys.exit(2)
            edges[(source, target)] = match.group(3)
    return edges


def sources(root):
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for directory, subdirectories, files in os.walk(top):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, path):
    """(line number, included text, target folder or None) of one file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            target = folder_of(included)
            if target is None:
                # A name beside the including file ("lzma_test_support.h").
                beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
                if os.path.isfile(os.path.join(root, beside)):
                    target = folder_of(beside.replace(os.sep, "/"))
            yield number, included, target


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(here)))
    parser.add_argument("--table", default=os.path.join(here, "allowed-edges.txt"))
    parser.add_argument("--list", action="store_true", help="print the edges in use and stop")
    args = parser.parse_args()

    allowed = read_table(args.table)
    used = {}
    failures = 0
    count = 0
    for path in sources(args.root):
        source = folder_of(path)
        for number, included, target in includes(args.root, path):
            count += 1
            if target is None:
                print(f'{path}:{number}: #include "{included}" names no folder of the project')
                failures += 1
                continue
            if target == source:
                continue
            edge = (source, target)
            used[edge] = used.get(edge, 0) + 1
            if edge not in allowed and not args.list:
                print(f'{path}:{number}: #include "{included}" is the edge {source} -> {target},'
                      f" which {os.path.relpath(args.table)} does not allow")
                failures += 1

    if args.list:
        for (source, target), uses in sorted(used.items()):
            print(f"{source} -> {target}  ({uses})")
        return 0
    for (source, target), reason in sorted(allowed.items()):
        if (source, target) not in used and "to be removed" in reason:
            print(f"note: {source} -> {target} is no longer used; remove it from the table",
                  file=sys.stderr)
    if failures:
        print(f"layering: {failures} include(s) outside the allowed edges", file=sys.stderr)
        return 1
    print(f"layering: {count} includes checked, every edge allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
