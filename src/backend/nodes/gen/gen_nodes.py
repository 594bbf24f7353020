#!/usr/bin/env python3
"""Build-time generator of the node layer.

Reads src/include/nodes/defs/*.def (see nodemodel.py for the syntax) and runs
every emitter module emit_*.py of this directory.  An emitter exposes
outputs(model) -> [(category, path)] with category 'header' (written under
the generated include directory), 'source' (under the generated source
directory, compiled into the server) or 'test' (under the generated test
directory, compiled into the tests only), and emit(model, write) which calls write(category, path, text)
for each of them.  A new generated piece (the text-form writer, the reader)
is one new emitter file; CMake learns its outputs from --list-outputs.
"""

import argparse
import glob
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import nodemodel  # noqa: E402


def emitters():
    mods = []
    for path in sorted(glob.glob(os.path.join(HERE, 'emit_*.py'))):
        mods.append(importlib.import_module(os.path.splitext(os.path.basename(path))[0]))
    return mods


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--srcdir', required=True)
    ap.add_argument('--include-dir')
    ap.add_argument('--source-dir')
    ap.add_argument('--test-dir')
    ap.add_argument('--list-outputs', action='store_true')
    args = ap.parse_args()
    try:
        model = nodemodel.load(args.srcdir)
    except nodemodel.DefError as e:
        sys.stderr.write('node descriptions: %s\n' % e)
        return 1
    mods = emitters()
    if args.list_outputs:
        for m in mods:
            for cat, path in m.outputs(model):
                print('%s %s' % (cat, path))
        return 0
    roots = {'header': args.include_dir, 'source': args.source_dir, 'test': args.test_dir}

    def write(cat, path, text):
        if roots[cat] is None:
            return             # that category was not asked for
        full = os.path.join(roots[cat], path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        try:
            with open(full) as f:
                if f.read() == text:
                    return
        except FileNotFoundError:
            pass
        with open(full + '.tmp', 'w') as f:
            f.write(text)
        os.replace(full + '.tmp', full)

    for m in mods:
        try:
            m.emit(model, write)
        except nodemodel.DefError as e:
            sys.stderr.write('node descriptions: %s\n' % e)
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
