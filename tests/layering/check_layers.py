#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the layering of the plug-in's sources (src/): which folder may
include which, that nothing in src/ reaches into platform/, and that the
units of the HTTP client include each other without a circle.

Folders from low to high: base and containers, then cookies, then http, then
the gateway folders, themselves in ranks: config (the session record, the
configuration and the repository lookup), security, stream, frame. A file may
include headers of its own folder, of a folder of the same rank and of lower
folders, never of a higher one; so nothing below the gateway includes a
gateway header, and the gateway's folders form no circle. Includes of src/
headers name their folder ("http/inet.h"). A unit is a header and its source
file of the same name; within every folder the graph of units that include
each other must have no circle.

Usage: check_layers.py [SRC_DIR]  (default: the src/ beside tests/).
Prints every violation and exits 1 when there is one, else 0."""

import os
import re
import sys

RANKS = {
    "base": 0,
    "containers": 0,
    "cookies": 1,
    "http": 2,
    "config": 3,
    "security": 4,
    "stream": 5,
    "frame": 6,
}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def source_files(src):
    for root, _, names in os.walk(src):
        for name in sorted(names):
            path = os.path.join(root, name)
            yield path, os.path.relpath(path, src).replace(os.sep, "/")


def includes(path):
    """(line number, bracket, name) of every include of a file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def names_platform(path):
    """Line numbers of a build file that name the platform folder."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            code = line.split("#", 1)[0]
            if re.search(r"(^|[^A-Za-z0-9_])platform/", code):
                yield number


def unit_of(rel):
    """'http/inet.cpp' -> 'inet'."""
    return os.path.splitext(os.path.basename(rel))[0]


def find_circle(graph):
    """A list of units that form a circle, or None."""
    state = {}
    stack = []

    def visit(unit):
        state[unit] = 1
        stack.append(unit)
        for nxt in sorted(graph.get(unit, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[unit] = 2
        return None

    for unit in sorted(graph):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def check(src):
    problems = []
    graphs = {}  # folder -> unit -> units of the same folder it includes
    for path, rel in source_files(src):
        folder = rel.split("/", 1)[0] if "/" in rel else ""
        if os.path.basename(rel) == "CMakeLists.txt" or rel.endswith(".cmake"):
            for number in names_platform(path):
                problems.append(f"{rel}:{number}: names platform/")
            continue
        if not rel.endswith(SOURCE_ENDINGS):
            continue
        for number, bracket, name in includes(path):
            close = ">" if bracket == "<" else '"'
            where = f"{rel}:{number}: #include {bracket}{name}{close}"
            if "platform/" in name or name.startswith("platform"):
                problems.append(f"{where}: src/ must not include platform/")
                continue
            if bracket == "<":
                continue
            if "/" not in name:
                # A bare name of a header beside the file: the folder is implied.
                if os.path.exists(os.path.join(os.path.dirname(path), name)):
                    problems.append(f"{where}: includes of src/ headers name their folder")
                    target_folder, target = folder, f"{folder}/{name}"
                else:
                    continue  # a host or library header (host/, include/)
            else:
                target_folder, target = name.split("/", 1)[0], name
            if target_folder not in RANKS:
                continue  # tgwhttp/, toscore/, ...: not a folder of src/
            if folder in RANKS and RANKS[target_folder] > RANKS[folder]:
                problems.append(f"{where}: {folder}/ is below {target_folder}/ and may not include it")
            if target_folder == folder:
                a, b = unit_of(rel), unit_of(target)
                if a != b:
                    graphs.setdefault(folder, {}).setdefault(a, set()).add(b)
    for folder in sorted(graphs):
        circle = find_circle(graphs[folder])
        if circle:
            problems.append(f"{folder}/: include circle: {' -> '.join(circle)}")
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "src")
    if not os.path.isdir(src):
        print(f"check_layers: no folder {src}", file=sys.stderr)
        return 2
    problems = check(src)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} layering violation(s) in {src}")
        return 1
    print(f"check_layers: {src} is layered")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
