#!/usr/bin/env python3
"""The function and index OID constants the catalog generator writes, the
build's check that refuses those OIDs written as numbers, and the list of
free OIDs the generator prints for a new row."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def generator():
    return os.path.join(ARGS.srcdir, "src", "backend", "catalog", "gen", "gen_catalog.py")


def run(*cmd):
    return subprocess.run([sys.executable, *cmd], capture_output=True, text=True)


class CatalogCopy:
    """A scratch copy of the catalog description, its header written."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="catoids")
        self.cat = os.path.join(self.top, "src", "include", "catalog")
        real = os.path.join(ARGS.srcdir, "src", "include", "catalog")
        for sub in ("schema", "data"):
            shutil.copytree(os.path.join(real, sub), os.path.join(self.cat, sub))

    def edit(self, rel, pattern, replacement):
        path = os.path.join(self.cat, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        new, n = re.subn(pattern, replacement, text, count=1, flags=re.M)
        assert n == 1, f"{pattern} not in {rel}"
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)

    def header(self):
        out = os.path.join(self.top, "out")
        r = run(generator(), "--srcdir", self.top, "--include-dir", out, "--source-dir", out,
                "--bki", os.path.join(out, "x.bki"))
        if r.returncode != 0:
            raise AssertionError(r.stderr)
        with open(os.path.join(out, "catalog", "qx_oids.h"), encoding="utf-8") as f:
            return dict(re.findall(r"^#define (\w+) (\d+)$", f.read(), re.M))

    def close(self):
        shutil.rmtree(self.top)


class GeneratedConstants(unittest.TestCase):
    def setUp(self):
        self.copy = CatalogCopy()

    def tearDown(self):
        self.copy.close()

    def test_functions_and_indexes_named_from_their_rows(self):
        h = self.copy.header()
        cases = [
            ("F_OIDEQ", "184"),                    # link name oideq
            ("F_RI_FKEY_CHECK_INS", "1644"),       # mixed-case link name
            ("F_GENERATE_SERIES_INT4", "1067"),    # the link name, not the SQL name
            ("ClassOidIndexId", "2662"),           # derived from qx_class_oid_index
            ("IndexIndexrelidIndexId", "2679"),
            ("AttributeRelidNumIndexId", "2659"),  # symbol= on the index line
            ("TSConfigMapIndexId", "3609"),
        ]
        for sym, oid in cases:
            self.assertEqual(h.get(sym), oid, sym)
        # xideq is the link name of two rows: neither gets the name.
        self.assertNotIn("F_XIDEQ", h)
        self.assertNotIn("AttributeRelidAttnumIndexId", h)

    def test_symbol_on_a_function_row(self):
        self.copy.edit("data/qx_proc.dat", r"^(oid=1319 prosrc=xideq )", r"\1symbol=F_XIDEQ_INT4 ")
        self.copy.edit("schema/qx_class.schema", r"^(index unique qx_class_oid_index 2662 oid oid_ops)$",
                       r"\1 symbol=RelationOidIndexId")
        h = self.copy.header()
        self.assertEqual(h.get("F_XIDEQ_INT4"), "1319")
        self.assertEqual(h.get("RelationOidIndexId"), "2662")
        self.assertNotIn("ClassOidIndexId", h)

    def test_one_name_for_two_oids_is_refused(self):
        self.copy.edit("data/qx_proc.dat", r"^(oid=1319 prosrc=xideq )", r"\1symbol=F_OIDEQ ")
        with self.assertRaisesRegex(AssertionError, r"qx_proc\.dat:\d+: symbol F_OIDEQ given to"):
            self.copy.header()


class UnusedOids(unittest.TestCase):
    @staticmethod
    def listed(srcdir):
        r = run(generator(), "--srcdir", srcdir, "--unused-oids")
        if r.returncode != 0:
            raise AssertionError(r.stderr)
        free = []
        for line in r.stdout.split():
            first, _, last = line.partition("-")
            free.append((int(first), int(last or first)))
        return free

    @staticmethod
    def taken(srcdir):
        """Every OID the catalog description writes, read straight from its files."""
        cat = os.path.join(srcdir, "src", "include", "catalog")
        taken = set()
        for path in glob.glob(os.path.join(cat, "schema", "*.schema")):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    w = line.split("#", 1)[0].split()
                    if not w:
                        continue
                    if w[0] == "catalog":
                        taken.add(int(w[2]))
                        taken.update(int(v) for v in re.findall(r"\browtype=(\d+)", line))
                    elif w[0] == "index":
                        taken.add(int(w[3] if w[1] == "unique" else w[2]))
                    elif w[0] == "toast":
                        taken.update((int(w[1]), int(w[2])))
        for path in glob.glob(os.path.join(cat, "data", "*.dat")):
            with open(path, encoding="utf-8") as f:
                taken.update(int(v) for v in re.findall(r"^oid=(\d+)", f.read(), re.M))
        return taken

    def test_free_oids_are_exactly_those_nothing_takes(self):
        free = self.listed(ARGS.srcdir)
        numbers = [n for first, last in free for n in range(first, last + 1)]
        self.assertEqual(numbers, sorted(set(numbers)))
        # Ranges are maximal: two listed ranges never touch.
        for (_, last), (first, _) in zip(free, free[1:]):
            self.assertGreater(first, last + 1)
        # Between 1 and the limit every OID is free or taken, never both.
        self.assertEqual(set(numbers) | (self.taken(ARGS.srcdir) & set(range(1, 10000))), set(range(1, 10000)))
        self.assertFalse(set(numbers) & self.taken(ARGS.srcdir))
        self.assertNotIn(0, numbers)
        self.assertLess(max(numbers), 10000)

    def test_taking_a_free_oid_removes_it(self):
        free = self.listed(ARGS.srcdir)
        first, last = free[0]
        copy = CatalogCopy()
        try:
            # The TOAST index of qx_proc moves to the first free OID.
            copy.edit("schema/qx_proc.schema", r"^toast 2836 2837$", f"toast 2836 {first}")
            after = self.listed(copy.top)
        finally:
            copy.close()
        numbers = {n for a, b in after for n in range(a, b + 1)}
        self.assertNotIn(first, numbers)
        self.assertIn(2837, numbers)
        if last > first:
            self.assertIn((first + 1, last), after)


def check(*files):
    return run(os.path.join(ARGS.srcdir, "scripts", "check_catalog_oids.py"), "--srcdir", ARGS.srcdir, *files)


class SourceCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="catoidcheck")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def source(self, text, name="fixture.cpp"):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("/* A fixture. */\n" + text + "\n")
        return path

    # (source line, what the refusal says) written on line 2 of a file.
    REFUSED = [
        ("constexpr RegProcedure F_OIDEQ = 184;", "function OID 184 written as the number of constant F_OIDEQ: use F_OIDEQ"),
        ("static constexpr Oid kArrayOut = 751;", "function OID 751 written as the number of constant kArrayOut: use F_ARRAY_OUT"),
        ("const int F_LO_OPEN = 952;", "function OID 952 written as the number of constant F_LO_OPEN"),
        ("#define F_INT4PL 177", "function OID 177 written as the number of constant F_INT4PL"),
        ("constexpr Oid Cmp = 68;", "function OID 68 written as the number of constant Cmp: give its qx_proc row symbol="),
        ("    fmgr_info(177, &flinfo);", "function OID 177 passed as a number to fmgr_info: use F_INT4PL"),
        ("ScanKeyInit(&key[0], 1, BTEqualStrategyNumber, 184, ObjectIdGetDatum(relid));",
         "function OID 184 passed as a number to ScanKeyInit"),
        ("constexpr Oid ClassOidIndexId = 2662;", "index OID 2662 written as the number of constant ClassOidIndexId: use ClassOidIndexId"),
        ("inline constexpr unsigned int MyIndex = 2659;", "index OID 2659 written as the number of constant MyIndex: use AttributeRelidNumIndexId"),
        ("        load_critical_index(2662, RelationRelationId);", "index OID 2662 passed as a number to load_critical_index"),
        ("SysScanDesc s = systable_beginscan(rel, 2703, true, SnapshotNow, 1, key);",
         "index OID 2703 passed as a number to systable_beginscan: use TypeOidIndexId"),
        ("    {TypeRelationId, 2703, TYPE_BY_OID, 2},", "index OID 2703 written as a number in a table row"),
    ]

    ACCEPTED = [
        "constexpr RegProcedure Eq = F_OIDEQ;",
        "SysScanDesc s = systable_beginscan(rel, TypeOidIndexId, true, SnapshotNow, 1, key);",
        "/* oideq is function 184, read through index 2662 */",
        'const char *text = "fmgr_info(177, &f); load_critical_index(2662, x);";',
        "constexpr int kBufferLength = 184;",        # a count, not an OID
        "constexpr Oid kTableOid = 16384;",           # no catalog row's OID
        "constexpr Oid kInt4 = 23;",                  # a type's OID
        "inline constexpr uint16 F_LEAF = 1 << 0;",  # a flag named F_
        "#define INDEX_MAX 2662",                    # neither F_ nor Index...Id typed
        "    {TypeRelationId, TypeOidIndexId, TYPE_BY_OID, 2},",
        "constexpr int big = 1'000; constexpr Oid kX = 16385;",
    ]

    def test_literals_refused_at_their_line(self):
        # One run over a file per case: each file's own refusal, and no other.
        paths = [self.source(text, f"refused{i}.cpp") for i, (text, _) in enumerate(self.REFUSED)]
        r = check(*paths)
        self.assertEqual(r.returncode, 1, r.stderr)
        lines = r.stderr.splitlines()
        for path, (text, message) in zip(paths, self.REFUSED):
            with self.subTest(text=text):
                own = [l for l in lines if l.startswith(path + ":")]
                self.assertEqual(len(own), 1, own)
                self.assertTrue(own[0].startswith(f"{path}:2: {message}"), own[0])

    def test_named_constants_comments_and_strings_accepted(self):
        paths = [self.source(text, f"accepted{i}.cpp") for i, text in enumerate(self.ACCEPTED)]
        r = check(*paths)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_every_constant_of_a_list_and_every_line(self):
        path = self.source("constexpr Oid F_ARRAY_IN = 750, kPlain = 16400,\n"
                           "              F_ARRAY_OUT = 751;\n"
                           "/* a\n   comment */ constexpr Oid F_INT4EQ = 65;")
        r = check(path)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(sorted(re.findall(rf"{re.escape(path)}:(\d+): function OID (\d+)", r.stderr)),
                         [("2", "750"), ("3", "751"), ("5", "65")])

    def test_the_tree_passes(self):
        r = check()
        self.assertEqual(r.returncode, 0, r.stderr)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--srcdir", required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
