#!/usr/bin/env python3
"""Refuses catalog column numbers and counts written by hand in a source
file: the catalog generator writes them (catalog/qx_columns.h) from the
schemas, so a copy goes stale when a column moves.

Usage: check_catalog_literals.py [--stamp FILE] PATH...

Each PATH is a file or a directory searched for C and C++ sources. Every
finding is printed as `file:line: message`; the exit status is 1 when there
is one. With --stamp, FILE is touched when there is none, for the build.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")

# A name given a number: `Anum_x = 3`, in a constant, an enumeration or a
# list of declarations.
LITERAL = re.compile(r"\b((?:Anum|Natts)_\w+)\s*=\s*\d")
# A name defined by the preprocessor.
DEFINE = re.compile(r"^\s*#\s*define\s+((?:Anum|Natts)_\w+)")


def sources(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for top, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(top, name)


def findings(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            m = DEFINE.search(line)
            if m:
                yield lineno, f"{m.group(1)} is defined by hand; include catalog/qx_columns.h"
                continue
            for m in LITERAL.finditer(line.split("//", 1)[0]):
                yield lineno, (f"{m.group(1)} is given a literal number; use the generated "
                               "Anum_<catalog>_<column> or Natts_<catalog> of catalog/qx_columns.h")


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--stamp")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args(argv)
    bad = 0
    for path in sources(args.paths):
        for lineno, message in findings(path):
            print(f"{path}:{lineno}: {message}")
            bad += 1
    if bad:
        return 1
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
