#!/usr/bin/env python3
"""Checks that the source tree keeps its floors, and reports its include graph.

Every folder under src/ sits on a floor; a file may include headers of its own
floor and the floors below, never above, and the folders must not include
each other in a circle. Headers of the host's libraries (the window toolkit,
OpenGL, the CPU emulator, POSIX, font discovery) are included only under
src/platform/, and the VM's command context only where commands are handled.

  layout_check.py [--root DIR]             check; exit 1 and one line per fault
  layout_check.py [--root DIR] --report    the include graph, lines per folder
  --floor FOLDER=N                          puts a folder on a floor (to report on an older tree)

Folders under src/platform/ count one each (src/platform/cpu/x86_64 belongs to
src/platform/cpu). A folder the table below does not know is a fault in check
mode and shown as "?" in the report.
"""

import argparse
import os
import re
import sys

# Lower numbers are lower floors.
FLOORS = {
    "platform": 0,
    "vm": 1,
    "formats": 2,
    "fonts": 2,
    "builtins": 3,
    "graphics2d": 3,
    "input": 3,
    "scene3d": 3,
    "render3d": 3,
    "audio": 3,
    "net": 3,
    "textinput": 3,
    "app": 4,
}
FLOOR_NAMES = {0: "platform", 1: "vm", 2: "shared", 3: "subsystems", 4: "top"}

# Host headers that only the platform layer may include (<...> includes).
HOST_HEADERS = re.compile(
    r"^(SDL|GL/|GLES|epoxy/|EGL/|unicorn/|fontconfig/|ffi\.h|Zydis/|capstone/|systemd/|"
    r"unistd\.h|fcntl\.h|dlfcn\.h|dirent\.h|pthread\.h|poll\.h|termios\.h|spawn\.h|"
    r"sys/|arpa/|netinet/|netdb\.h|ucontext\.h|link\.h|execinfo\.h)")

COMMAND_CONTEXT = "vm/vm_context.h"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relpath):
    """The folder key of a path relative to src/ ("" for files at its top)."""
    parts = relpath.split("/")
    if len(parts) < 2:
        return ""
    if parts[0] == "platform" and len(parts) >= 3:
        return "platform/" + parts[1]
    return parts[0]


def floor_of(folder):
    return FLOORS.get(folder.split("/")[0])


def scan(src):
    """Yields (relative path, line count, includes) for every source file."""
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            includes = []
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
            for number, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if m:
                    includes.append((number, m.group(1) == "<", m.group(2)))
            count = len(lines) - 1 if lines and lines[-1] == "" else len(lines)
            yield rel, count, includes


def circles(edges):
    """The strongly connected groups of more than one folder (Tarjan)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for v in nodes:
        if v not in index:
            visit(v)
    return out


def analyse(root):
    src = os.path.join(root, "src")
    files = list(scan(src))
    known = {rel for rel, _, _ in files}
    lines, edges, faults = {}, {}, []
    for rel, count, includes in files:
        folder = folder_of(rel)
        lines[folder] = lines.get(folder, 0) + count
        if folder and floor_of(folder) is None:
            faults.append(f"src/{rel}: the folder {folder}/ has no floor")
        for number, angled, target in includes:
            where = f"src/{rel}:{number}"
            if angled:
                if HOST_HEADERS.match(target) and not folder.startswith("platform"):
                    faults.append(f"{where}: <{target}> is a host header: only src/platform/ includes it")
                continue
            if target not in known:
                continue  # a header beside the file, or generated
            to = folder_of(target)
            if to == folder or not to:
                continue
            edges.setdefault(folder, {}).setdefault(to, 0)
            edges[folder][to] += 1
            a, b = floor_of(folder), floor_of(to)
            if a is not None and b is not None and b > a:
                faults.append(f'{where}: "{target}" is on a floor above {folder}/ ({FLOOR_NAMES[b]} over '
                              f"{FLOOR_NAMES[a]})")
            if target == COMMAND_CONTEXT and floor_of(folder) not in (1, 4) and "command" not in rel.split("/")[-1]:
                faults.append(f'{where}: "{target}" is for the files that handle commands')
    for group in circles(edges):
        faults.append("folders include each other in a circle: " + " -> ".join(group + group[:1]))
    return lines, edges, faults


def report(lines, edges, faults):
    print("lines per folder:")
    total = sum(lines.values())
    for folder in sorted(lines, key=lambda f: (-lines[f], f)):
        floor = floor_of(folder)
        label = FLOOR_NAMES.get(floor, "?") if folder else "(top of src)"
        print(f"  {folder or '.':24} {lines[folder]:7}  {100.0 * lines[folder] / total:5.1f} %  {label}")
    print(f"  {'total':24} {total:7}")
    arrows = sum(len(t) for t in edges.values())
    back = [(a, b) for a, t in edges.items() for b in t
            if floor_of(a) is not None and floor_of(b) is not None and floor_of(b) > floor_of(a)]
    groups = circles(edges)
    print(f"folder arrows: {arrows}; running back up a floor: {len(back)}; circles: {len(groups)}")
    for a in sorted(edges):
        for b in sorted(edges[a]):
            mark = "  BACK UP" if (a, b) in back else ""
            print(f"  {a or '.'} -> {b} ({edges[a][b]}){mark}")
    for group in groups:
        print("  circle: " + " -> ".join(group + group[:1]))
    print(f"faults: {len(faults)}")
    for fault in faults:
        print("  " + fault)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--floor", action="append", default=[], metavar="FOLDER=N",
                        help="put a folder on a floor (0 platform ... 4 top), e.g. for an older tree")
    args = parser.parse_args()
    for item in args.floor:
        folder, _, floor = item.partition("=")
        if not floor.isdigit() or int(floor) not in FLOOR_NAMES:
            print(f"layout_check: --floor wants FOLDER=N with N from 0 to 4, not {item}", file=sys.stderr)
            return 2
        FLOORS[folder] = int(floor)
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"layout_check: no src/ folder under {args.root}", file=sys.stderr)
        return 2
    lines, edges, faults = analyse(args.root)
    if args.report:
        report(lines, edges, faults)
        return 0
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
