#!/usr/bin/env python3
"""The build's check for catalog column numbers written by hand: a source
with one is refused with its file and line, one that names the generated
constants is accepted, and the stamp is written only when nothing is found."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None

REFUSED = [
    ("a constant", "constexpr int Anum_qx_class_relkind = 17;\n", "Anum_qx_class_relkind"),
    ("a short name", "static constexpr int Anum_relkind = 17;\n", "Anum_relkind"),
    ("a count", "constexpr int Natts_qx_depend = 7;\n", "Natts_qx_depend"),
    ("an enumeration", "enum Columns : int {\n    Anum_typname = 1,\n    Anum_typnamespace,\n};\n",
     "Anum_typname"),
    ("a list of declarations", "constexpr int Anum_a = 1, Anum_b = 2;\n", "Anum_a"),
    ("a preprocessor name", "#define Anum_qx_am_amname 1\n", "Anum_qx_am_amname"),
    ("a header", "inline constexpr int Anum_qx_am_amname=1;\n", "Anum_qx_am_amname"),
]

ACCEPTED = [
    ("generated names", "Datum values[Natts_qx_class];\nvalues[Anum_qx_class_relkind - 1] = 0;\n"),
    ("a comparison", "if (attnum == Anum_qx_class_relkind) return;\n"),
    ("a name for a generated one",
     "constexpr int Anum_objname = Anum_qx_ts_parser_prsname;\n"
     "static_assert(Anum_qx_ts_dict_dictname == Anum_objname);\n"),
    ("a comment", "// Anum_qx_class_relkind = 17 once\n"),
]


def run(*paths, stamp=None):
    cmd = [sys.executable, ARGS.script] + (["--stamp", stamp] if stamp else []) + list(paths)
    return subprocess.run(cmd, capture_output=True, text=True, timeout=60)


class CheckCatalogLiterals(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="catlit")
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("// a source\n" + text)
        return path

    def test_literals_are_refused_with_file_and_line(self):
        for what, text, name in REFUSED:
            with self.subTest(what):
                suffix = ".h" if what == "a header" else ".cpp"
                path = self.write("src/one" + suffix, text)
                stamp = os.path.join(self.dir.name, "stamp")
                r = run(self.dir.name, stamp=stamp)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                line = 2 + text.split("\n").index(next(l for l in text.split("\n") if name in l))
                self.assertIn(f"{path}:{line}: {name} ", r.stdout)
                self.assertFalse(os.path.exists(stamp))
                os.remove(path)

    def test_sources_without_literals_are_accepted(self):
        for what, text in ACCEPTED:
            with self.subTest(what):
                self.write("src/two.cpp", text)
                stamp = os.path.join(self.dir.name, "stamp")
                r = run(self.dir.name, stamp=stamp)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertTrue(os.path.exists(stamp))
                os.remove(stamp)

    def test_every_finding_is_reported_and_other_files_are_not_read(self):
        a = self.write("src/a.cpp", "constexpr int Anum_x_y = 1;\nconstexpr int Anum_x_z = 2;\n")
        b = self.write("contrib/m/b.h", "#define Natts_x 2\n")
        self.write("src/notes.txt", "constexpr int Anum_x_w = 3;\n")
        r = run(os.path.join(self.dir.name, "src"), os.path.join(self.dir.name, "contrib"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sorted(l.split(": ")[0] for l in r.stdout.splitlines()),
                         sorted([f"{a}:2", f"{a}:3", f"{b}:2"]))

    def test_the_tree_has_none(self):
        r = run(os.path.join(ARGS.srcdir, "src"), os.path.join(ARGS.srcdir, "contrib"))
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--srcdir", required=True)
    ARGS, rest = ap.parse_known_args()
    ARGS.script = os.path.join(ARGS.srcdir, "scripts", "check_catalog_literals.py")
    unittest.main(argv=[sys.argv[0]] + rest)
