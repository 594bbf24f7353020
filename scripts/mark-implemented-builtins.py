#!/usr/bin/env python3
"""Marks built-in functions implemented in the catalog data when their code
exists.

Usage: scripts/mark-implemented-builtins.py [--build DIR] [--unmark-missing] [--dry-run]

Compiles the server's objects (no link: a stub beside a real definition
would not link), lists the entry points that the compiled sources define
(nm; the build tool lists the objects), and sets implemented=t on every qx_proc.dat row whose link name is
defined but whose row says otherwise. With --unmark-missing it also clears
the mark of rows whose code is gone. The generated function table is never
counted as code. Prints what it changed; rebuild afterwards.
"""
import argparse
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(TOP, "src", "include", "catalog", "data", "qx_proc.dat")
ENTRY = re.compile(r"^[0-9a-f]+ [TW] ([A-Za-z_][A-Za-z_0-9]*)\(FunctionCallFrame\*\)$")
OBJECT_DIRS = ("src/backend/CMakeFiles/corvex_backend.dir/", "src/port/CMakeFiles/qxport_srv.dir/")


def defined_entry_points(build):
    """Entry points defined by the objects the build compiles now (a stale
    object of a removed source does not count)."""
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"],
                             capture_output=True, text=True, check=True).stdout
    objects = []
    for line in targets.splitlines():
        path, _, rule = line.partition(": ")
        if (path.endswith(".o") and path.startswith(OBJECT_DIRS)
                and rule.startswith("CXX_COMPILER__") and not path.endswith("/fmgrtab.cpp.o")):
            objects.append(os.path.join(build, path))
    names = set()
    for obj in objects:
        out = subprocess.run(["nm", "-C", "--defined-only", obj],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = ENTRY.match(line)
            if m:
                names.add(m.group(1))
    return names


def apply_marks(lines, code, unmark_missing):
    """The data lines with implemented=t on rows whose link name is in code
    (and, with unmark_missing, without it on rows whose code is gone);
    returns (lines, names marked, names unmarked)."""
    lines = list(lines)
    marked, unmarked = set(), set()
    for i, line in enumerate(lines):
        if line.lstrip().startswith("#"):
            continue
        m = re.search(r"\bprosrc=([A-Za-z_0-9]+)(?=\s|$)", line)
        if not m:
            continue
        name = m.group(1)
        is_marked = re.search(r"\bimplemented=t\b", line) is not None
        if name in code and not is_marked:
            line = re.sub(r"\s*\bimplemented=[tf]\b", "", line)
            lines[i] = re.sub(r"(\bprosrc=[A-Za-z_0-9]+)", r"\1 implemented=t", line, count=1)
            marked.add(name)
        elif unmark_missing and is_marked and name not in code:
            lines[i] = re.sub(r"\s*\bimplemented=t\b", "", line)
            unmarked.add(name)
    return lines, marked, unmarked


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("CORVEX_BUILD_DIR", os.path.join(TOP, "build")))
    ap.add_argument("--unmark-missing", action="store_true")
    ap.add_argument("--dry-run", action="store_true")
    args = ap.parse_args()
    rc = subprocess.run(["cmake", "--build", args.build, "--target", "corvex_backend", "qxport_srv"]).returncode
    if rc != 0:
        sys.exit("the server's sources do not compile; fix that first")
    code = defined_entry_points(args.build)
    with open(DATA, encoding="utf-8") as f:
        lines = f.read().split("\n")
    lines, marked, unmarked = apply_marks(lines, code, args.unmark_missing)
    for n in sorted(marked):
        print(f"marked implemented: {n}")
    for n in sorted(unmarked):
        print(f"no longer implemented: {n}")
    print(f"{len(marked)} marked, {len(unmarked)} unmarked")
    if not args.dry_run and (marked or unmarked):
        with open(DATA, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))


if __name__ == "__main__":
    main()
