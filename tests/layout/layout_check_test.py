#!/usr/bin/env python3
"""The layout check finds each kind of fault in a small tree made to hold one
of each, and passes what the floors allow (platform headers under platform/,
a folder of platform/ including another, the command context in command files)."""

import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "..", "..", "tools", "layout_check.py")
tree = os.path.join(here, "..", "fixtures", "layout")

expected = """\
src/graphics2d/draw.cpp:1: "vm/vm_context.h" is for the files that handle commands
src/graphics2d/draw.cpp:3: <SDL2/SDL.h> is a host header: only src/platform/ includes it
src/graphics2d/draw.cpp:4: <sys/stat.h> is a host header: only src/platform/ includes it
src/mystery/x.cpp: the folder mystery/ has no floor
src/vm/loader.cpp:1: "app/player.h" is on a floor above vm/ (top over vm)
src/vm/loader.cpp:2: <unistd.h> is a host header: only src/platform/ includes it
folders include each other in a circle: fonts -> formats -> fonts
"""

run = subprocess.run([sys.executable, checker, "--root", tree], capture_output=True, text=True)
failed = False
if run.returncode != 1:
    print(f"exit status {run.returncode}, wanted 1")
    failed = True
if run.stdout != expected:
    print("faults found:\n" + run.stdout + "faults wanted:\n" + expected)
    failed = True

# The report shows the same graph with its circle.
report = subprocess.run([sys.executable, checker, "--root", tree, "--report"], capture_output=True, text=True)
if report.returncode != 0 or "circles: 1" not in report.stdout:
    print("the report did not run or missed the circle:\n" + report.stdout + report.stderr)
    failed = True
sys.exit(1 if failed else 0)
