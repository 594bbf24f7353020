#!/usr/bin/env python3
"""The catalog data generator on fixtures, and the structure of the
bootstrap script it wrote.

Each bad fixture is a copy of the real schemas and data with one line
changed; the generator must refuse it with a message naming the file and
line of the mistake. The script checks follow the bootstrap script language:
its first line, the command forms, qx_type complete before the first open,
the bootstrap catalogs' own rows, numeric procedure references.
"""

import argparse
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run_generator(srcdir, *extra):
    gen = os.path.join(ARGS.srcdir, "src", "backend", "catalog", "gen", "gen_catalog.py")
    return subprocess.run([sys.executable, gen, "--srcdir", srcdir, *extra],
                          capture_output=True, text=True)


def line_of(path, pattern):
    """The number of the first line of path matching pattern."""
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if re.search(pattern, line):
                return n
    raise AssertionError(f"{pattern} not in {path}")


def open_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


class Fixture:
    """A scratch copy of the catalog description to change line by line."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="catgen")
        self.cat = os.path.join(self.top, "src", "include", "catalog")
        real = os.path.join(ARGS.srcdir, "src", "include", "catalog")
        for sub in ("schema", "data"):
            shutil.copytree(os.path.join(real, sub), os.path.join(self.cat, sub))

    def path(self, rel):
        return os.path.join(self.cat, rel)

    def edit(self, rel, pattern, replacement):
        """Replaces the first line matching pattern; returns its line number."""
        with open(self.path(rel), encoding="utf-8") as f:
            lines = f.read().split("\n")
        for i, line in enumerate(lines):
            if re.search(pattern, line):
                lines[i] = re.sub(pattern, replacement, line, count=1)
                with open(self.path(rel), "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                return i + 1
        raise AssertionError(f"{pattern} not in {rel}")

    def append(self, rel, text):
        with open(self.path(rel), encoding="utf-8") as f:
            n = f.read().count("\n")
        with open(self.path(rel), "a", encoding="utf-8") as f:
            f.write(text + "\n")
        return n + 1

    def close(self):
        shutil.rmtree(self.top)


class GeneratorRefusals(unittest.TestCase):
    def setUp(self):
        self.fx = Fixture()

    def tearDown(self):
        self.fx.close()

    def refused(self, rel, line, fragment):
        r = run_generator(self.fx.top, "--check")
        self.assertNotEqual(r.returncode, 0, "the generator accepted the data")
        where = f"{self.fx.path(rel)}:{line}:"
        self.assertIn(where, r.stderr)
        self.assertIn(fragment, r.stderr)

    def refused_fresh(self, rel, pattern, replacement, fragment, line=None):
        """The refusal of one change made to a fresh copy of the data; line
        is where the message points when not at the changed line."""
        fx = Fixture()
        try:
            changed = fx.edit(rel, pattern, replacement)
            r = run_generator(fx.top, "--check")
            self.assertNotEqual(r.returncode, 0, "the generator accepted the data")
            self.assertIn(f"{fx.path(rel)}:{line or changed}:", r.stderr)
            self.assertIn(fragment, r.stderr)
        finally:
            fx.close()

    def accepted_fresh(self, edits):
        """The generator accepts a fresh copy of the data with the edits
        (file, pattern, replacement) made."""
        fx = Fixture()
        try:
            for rel, pattern, replacement in edits:
                fx.edit(rel, pattern, replacement)
            r = run_generator(fx.top, "--check")
            self.assertEqual(r.returncode, 0, r.stderr)
        finally:
            fx.close()

    def test_real_data_is_accepted(self):
        r = run_generator(self.fx.top, "--check")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_duplicated_oid(self):
        line = self.fx.edit("data/qx_namespace.dat", r"^oid=99 ", "oid=23 ")
        self.refused("data/qx_namespace.dat", line, "OID 23 of qx_namespace row is already used")

    def test_oid_at_the_limit(self):
        line = self.fx.append("data/qx_namespace.dat", "oid=10000 nspname=x")
        self.refused("data/qx_namespace.dat", line, "not below 10000")
        self.fx.edit("data/qx_namespace.dat", r"^oid=10000 ", "oid=9999 ")
        self.assertEqual(run_generator(self.fx.top, "--check").returncode, 0)

    def test_unknown_type_name(self):
        line = self.fx.edit("data/qx_range.dat", r"rngsubtype=int4 ", "rngsubtype=int44 ")
        self.refused("data/qx_range.dat", line, "unknown qx_type reference 'int44'")

    def test_unknown_key(self):
        line = self.fx.edit("data/qx_language.dat", r"^oid=13 ", "oid=13 lanfoo=1 ")
        self.refused("data/qx_language.dat", line, "unknown key lanfoo")

    def test_internal_row_differs_from_the_function_table(self):
        line = self.fx.edit("data/qx_proc.dat", r"^oid=1736 prosrc=numeric_log (implemented=t )?pronargs=2 (.*) prorettype=.*",
                            r"oid=1736 prosrc=numeric_log \1pronargs=3 \2")
        self.refused("data/qx_proc.dat", line, "internal function 1736 is numeric_log/3")
        self.refused_fresh("data/qx_proc.dat", r"^(oid=177 .*)proisstrict=t",
                           r"\1proisstrict=f", "int4pl/2! but the built-in function table has int4pl/2")

    def test_missing_internal_row(self):
        self.fx.edit("data/qx_proc.dat", r"^oid=177 .*", "# removed")
        r = run_generator(self.fx.top, "--check")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("built-in functions missing from the data: [177]", r.stderr)

    def test_signature_disagrees_with_argument_count(self):
        line = self.fx.edit("data/qx_proc.dat", r"^oid=1736 prosrc=numeric_log (.*) prorettype=.*",
                            r'oid=1736 prosrc=numeric_log \1 prorettype=numeric proargtypes="numeric"')
        self.refused("data/qx_proc.dat", line, "pronargs 2 but 1 argument types")

    def test_code_without_a_signature_is_refused(self):
        # show_config_by_name (2077) has code; without its signature no SQL
        # name would reach it. Unmarked, the same row is a stub and may wait.
        pattern = r"^(oid=2077 prosrc=show_config_by_name) proname=current_setting( implemented=t pronargs=1 " \
                  r"proisstrict=t proretset=f) provolatile=s prorettype=text proargtypes=text(.*)"
        line = self.fx.edit("data/qx_proc.dat", pattern, r"\1\2 provolatile=s\3")
        self.refused("data/qx_proc.dat", line, "function 2077 (show_config_by_name) has code but no SQL signature")
        self.fx.edit("data/qx_proc.dat", r"^(oid=2077 prosrc=show_config_by_name) implemented=t ", r"\1 ")
        r = run_generator(self.fx.top, "--check")
        self.assertEqual(r.returncode, 0, r.stderr)
        # Either half of the signature missing is refused.
        self.refused_fresh("data/qx_proc.dat", r"^(oid=1365 prosrc=makeaclitem .*) prorettype=aclitem", r"\1",
                           "function 1365 (makeaclitem) has code but no SQL signature")
        self.refused_fresh("data/qx_proc.dat", r"^(oid=1365 prosrc=makeaclitem .*) proargtypes=\"oid oid text bool\"",
                           r"\1", "function 1365 (makeaclitem) has code but no SQL signature")
        # A free aggregate placeholder has no function of its own and is let be.
        self.accepted_fresh([("data/qx_proc.dat", r"^oid=2126 .*",
                              "oid=2126 prosrc=aggregate_dummy implemented=t pronargs=1 proisstrict=f proretset=f "
                              "provolatile=i"),
                             ("data/qx_aggregate.dat", r"^aggfnoid=2126 .*", "")])

    def test_row_and_cost_estimates_follow_the_create_function_defaults(self):
        # generate_series (1067) without an estimate would be planned as one row.
        self.refused_fresh("data/qx_proc.dat", r"^(oid=1067 .*) prorows=1000", r"\1",
                           "a set-returning function needs prorows")
        self.refused_fresh("data/qx_proc.dat", r"^(oid=177 .*proretset=f)", r"\1 prorows=10",
                           "prorows is only for a set-returning function")
        self.refused_fresh("data/qx_proc.dat", r"^(oid=1384 .*prolang=sql) procost=100", r"\1",
                           "procost must be 100 for this language")
        # A row may state its own estimates.
        self.fx.edit("data/qx_proc.dat", r"^(oid=1067 .*) prorows=1000", r"\1 prorows=5")
        self.fx.edit("data/qx_proc.dat", r"^(oid=1384 .*prolang=sql) procost=100", r"\1 procost=3")
        r = run_generator(self.fx.top, "--check")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_every_function_row_states_its_volatility(self):
        # clock_timestamp (2649) left to the column default would be taken
        # as immutable and folded into a constant.
        self.refused_fresh("data/qx_proc.dat", r"^(oid=2649 .*) provolatile=v", r"\1", "provolatile is not given")
        self.refused_fresh("data/qx_proc.dat", r"^(oid=2649 .*) provolatile=v", r"\1 provolatile=x",
                           "provolatile is i, s or v")

    def test_implemented_mark_disagrees_between_rows_of_one_entry_point(self):
        # range_constructor3 is the entry point of several rows.
        with open(self.fx.path("data/qx_proc.dat"), encoding="utf-8") as f:
            rows = [l for l in f if "prosrc=range_constructor3 " in l]
        self.assertGreater(len(rows), 1)
        line = self.fx.edit("data/qx_proc.dat", r"(prosrc=range_constructor3 .*)implemented=t ", r"\1")
        r = run_generator(self.fx.top, "--check")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("for the same entry point range_constructor3", r.stderr)
        self.assertIn(f"{self.fx.path('data/qx_proc.dat')}:{line}", r.stderr)

    def test_ambiguous_function_reference(self):
        # timestamp_cmp is the entry point of exactly two rows.
        line = self.fx.edit("data/qx_range.dat", r"rngsubdiff=int4range_subdiff",
                            "rngsubdiff=timestamp_cmp")
        self.refused("data/qx_range.dat", line, "is ambiguous (1314, 2045)")

    def test_fixed_identifier_renamed(self):
        line = self.fx.edit("data/qx_tablespace.dat", r"spcname=qx_global", "spcname=qx_globe")
        self.refused("data/qx_tablespace.dat", line, "is named qx_globe, fixed as qx_global")

    def test_cache_index_with_other_keys(self):
        line = self.fx.edit("schema/qx_authid.schema", r"^index unique qx_authid_rolname_index 2676 .*",
                            "index unique qx_authid_rolname_index 2676 rolname name_ops, rolsuper bool_ops")
        r = run_generator(self.fx.top, "--check")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("syscache.list:", r.stderr)
        self.assertIn("index 2676 of qx_authid has key columns [1, 2], the cache uses [1]", r.stderr)
        del line

    def test_cache_index_missing(self):
        self.fx.edit("schema/qx_namespace.schema", r"^index unique qx_namespace_oid_index 2685 .*", "")
        r = run_generator(self.fx.top, "--check")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("qx_namespace declares no index 2685", r.stderr)

    def test_index_operator_class_must_fit_its_column(self):
        line = self.fx.edit("schema/qx_namespace.schema", r"nspname name_ops$", "nspname int4_ops")
        self.refused("schema/qx_namespace.schema", line, "operator class int4_ops does not fit column nspname")
        line = self.fx.edit("schema/qx_namespace.schema", r"nspname int4_ops$", "nspname no_ops")
        self.refused("schema/qx_namespace.schema", line, "no btree operator class no_ops")

    def test_unique_index_key_twice(self):
        line = self.fx.edit("data/qx_opclass.dat", r"opcname=date_ops", "opcname=timestamp_ops")
        r = run_generator(self.fx.top, "--check")
        other = 1 + [i for i, l in enumerate(open_lines(self.fx.path("data/qx_opclass.dat")))
                     if "opcname=timestamp_ops" in l][1]
        path = self.fx.path("data/qx_opclass.dat")
        self.assertIn(f"{path}:{other}: same key of unique index qx_opclass_am_name_nsp_index "
                      f"as {path}:{line}", r.stderr)
        fx2 = Fixture()
        try:
            # Two functions of one name and one signature.
            line = fx2.edit("data/qx_proc.dat", r"^oid=1736 prosrc=numeric_log (.*) prorettype=.*",
                            r'oid=1736 prosrc=numeric_log proname=int4eq \1 prorettype=bool proargtypes="int4 int4"')
            r = run_generator(fx2.top, "--check")
            self.assertIn(f"{fx2.path('data/qx_proc.dat')}:{line}: same key of unique index "
                          "qx_proc_proname_args_nsp_index", r.stderr)
        finally:
            fx2.close()

    def test_not_null_column_without_value(self):
        line = self.fx.edit("data/qx_collation.dat", r"collcollate=C ", "")
        self.refused("data/qx_collation.dat", line, "qx_collation row lacks collcollate")

    def test_bad_value_of_a_typed_column(self):
        line = self.fx.edit("data/qx_language.dat", r"lanpltrusted=t", "lanpltrusted=yes")
        self.refused("data/qx_language.dat", line, "boolean 'yes' is not t or f")

    def test_name_of_63_bytes_accepted_64_refused(self):
        line = self.fx.append("data/qx_namespace.dat", "oid=9000 nspname=" + "n" * 63)
        self.assertEqual(run_generator(self.fx.top, "--check").returncode, 0)
        self.fx.edit("data/qx_namespace.dat", r"^oid=9000 nspname=n+", "oid=9000 nspname=" + "n" * 64)
        self.refused("data/qx_namespace.dat", line, "is longer than 63 bytes")

    def test_operator_disagrees_with_its_function(self):
        # 8000 is = (int2,int2) by int2eq (63); int4eq is 65.
        line = self.fx.edit("data/qx_operator.dat", r"^(oid=8000 .*)oprresult=bool ", r"\1oprresult=int2 ")
        self.refused("data/qx_operator.dat", line, "oprresult is 21")
        self.refused_fresh("data/qx_operator.dat", r"^(oid=8000 .*)oprcode=63 ",
                           r"\1oprcode=65 ", "takes [23, 23], the operands are [21, 21]")

    def test_commutator_and_negator_name_each_other_back(self):
        # < (int2,int4) commutes with > (int4,int2); pointing it at
        # > (int2,int4) leaves the pair one-sided.
        line = self.fx.edit("data/qx_operator.dat", r"^(oid=8032 .*)oprcom=8044 ", r"\1oprcom=8034 ")
        self.refused("data/qx_operator.dat", line, "oprcom 8034 does not name 8032 back")
        # = (int2,int2) comes first and finds its negator not pointing back.
        first = 1 + [i for i, l in enumerate(open_lines(self.fx.path("data/qx_operator.dat")))
                     if l.startswith("oid=8000 ")][0]
        self.refused_fresh("data/qx_operator.dat", r"^(oid=8001 .*)oprnegate=8000 ", r"\1oprnegate=8010 ",
                           "oprnegate 8001 does not name 8000 back", line=first)

    def test_prefix_operator_has_no_left_operand(self):
        line = self.fx.edit("data/qx_operator.dat", r'oprname="~" oprkind=l oprright=int2 ',
                            'oprname="~" oprkind=l oprleft=int2 oprright=int2 ')
        self.refused("data/qx_operator.dat", line, "a prefix operator (oprkind l) and only it")
        self.refused_fresh("data/qx_operator.dat", r'oprname="!" oprkind=r oprleft=int8 ',
                           'oprname="!" oprkind=r oprleft=int8 oprright=int8 ', "a postfix operator (oprkind r) and only it has no right operand")

    def test_family_operator_of_other_types_or_method(self):
        # 8122 is < (bool,bool), not of the row's (int2,int4).
        line = self.fx.edit("data/qx_amop.dat", r"(amoplefttype=int2 amoprighttype=int4 amopstrategy=1 amopopr=)\d+",
                            r"\g<1>8122")
        self.refused("data/qx_amop.dat", line, "has other operand types than the row")
        self.refused_fresh("data/qx_amop.dat", r"amopmethod=hash ",
                           "amopmethod=btree ", "amopmethod is not the family's access method")

    def test_strategy_and_support_numbers_at_the_method_limits(self):
        # btree has five strategies and two support functions.
        rel = "data/qx_amop.dat"
        line = self.fx.edit(rel, r"amopstrategy=5 ", "amopstrategy=6 ")
        self.refused(rel, line, "strategy 6 is not within 1..5")
        self.fx.edit(rel, r"amopstrategy=6 ", "amopstrategy=5 ")
        line = self.fx.edit("data/qx_amproc.dat", r"^(amprocfamily=424 .*)amprocnum=1 ", r"\1amprocnum=2 ")
        self.assertEqual(run_generator(self.fx.top, "--check").returncode, 0)
        self.fx.edit("data/qx_amproc.dat", r"^(amprocfamily=424 .*)amprocnum=2 ", r"\1amprocnum=3 ")
        self.refused("data/qx_amproc.dat", line, "support number 3 is not within 1..2")

    def test_hashable_operator_needs_a_hash_family(self):
        # = (money,money) has a btree family only.
        line = self.fx.edit("data/qx_operator.dat", r'^(oid=6577 oprname="=" oprleft=money .*oprcanmerge=t)', r"\1 oprcanhash=t")
        self.refused("data/qx_operator.dat", line, "operator 6577 can hash but is in no hash family")

    def test_operator_class_in_a_family_of_another_method(self):
        line = self.fx.edit("data/qx_opclass.dat", r"opcmethod=hash opcname=int4_ops opcfamily=\d+ ",
                            "opcmethod=hash opcname=int4_ops opcfamily=1976 ")
        self.refused("data/qx_opclass.dat", line, "operator class and its family have other access methods")

    def test_cast_function_must_fit_source_and_target(self):
        # 313 is int2 -> int4, 754 int2 -> int8, 481 int4 -> int8.
        rel = "data/qx_cast.dat"
        cases = (("castfunc=754 castcontext=i castmethod=f",
                  "castfunc 754 returns neither the target type nor one binary-coercible to it"),
                 ("castfunc=481 castcontext=i castmethod=f", "castfunc 481 does not take the source type first"),
                 ("castfunc=313 castcontext=i castmethod=b", "a cast has a function exactly when its method is f"),
                 ("castfunc=0 castcontext=i castmethod=f", "a cast has a function exactly when its method is f"),
                 ("castfunc=313 castcontext=x castmethod=f", "castcontext 'x' is not e, a or i"))
        for replacement, message in cases:
            with self.subTest(replacement):
                self.refused_fresh(rel, r"castfunc=313 castcontext=i castmethod=f", replacement, message)
        # A function returning a type binary-coercible to the target serves (401 gives text, text is varchar).
        self.fx.append(rel, "castsource=bpchar casttarget=oid castfunc=401 castcontext=e castmethod=f  # chosen")
        self.refused(rel, line_of(self.fx.path(rel), "casttarget=oid castfunc=401"), "castfunc 401 returns neither")
        self.fx.edit(rel, r"casttarget=oid castfunc=401", "casttarget=varchar castfunc=401")
        self.fx.edit(rel, r"^castsource=bpchar casttarget=varchar castfunc=401 castcontext=i.*", "")
        r = run_generator(self.fx.top, "--check")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_function_references_name_implemented_functions(self):
        # 1955 is = of bytea (byteaeq), made unimplemented and listed as allowed for the test.
        allow = "data/unimplemented_references.list"
        line = self.fx.edit("data/qx_proc.dat", r"^oid=1948 prosrc=byteaeq implemented=t ", "oid=1948 prosrc=byteaeq ")
        del line
        self.refused("data/qx_operator.dat", line_of(self.fx.path("data/qx_operator.dat"), "^oid=1955 "),
                     "oprcode names byteaeq (1948), which is not implemented; implement it, or list "
                     "`qx_operator 1955 oprcode byteaeq` in unimplemented_references.list")
        listed = self.fx.append(allow, "qx_operator 1955 oprcode byteaeq  # for the test")
        self.assertEqual(run_generator(self.fx.top, "--check").returncode, 0)
        # A line naming another function than its row does, or a line without its reason.
        cases = (
            ("qx_operator 1955 oprcode byteane  # for the test", "the row names byteaeq, not byteane"),
            ("qx_operator 1955 oprcode byteaeq", "expected CATALOG ROW COLUMN LINKNAME  # why"),
        )
        for replacement, message in cases:
            with self.subTest(replacement):
                line = self.fx.edit(allow, r"^qx_operator 1955 .*", replacement)
                self.refused(allow, line, message)
                self.fx.edit(allow, r"^qx_operator 1955 .*", "qx_operator 1955 oprcode byteaeq  # for the test")
        stale = self.fx.append(allow, "qx_operator 9988 oprcode byteaeq  # no such row")
        self.refused(allow, stale, "no qx_operator row 9988 names byteaeq in oprcode")
        self.fx.edit(allow, r"^qx_operator 9988 .*", "")
        # A listed function that gains its code is refused until its line goes.
        self.fx.edit("data/qx_proc.dat", r"^oid=1948 prosrc=byteaeq ", "oid=1948 prosrc=byteaeq implemented=t ")
        self.refused(allow, listed, "byteaeq is implemented now: remove this line")
        self.fx.edit(allow, r"^qx_operator 1955 .*", "")
        self.assertEqual(run_generator(self.fx.top, "--check").returncode, 0)
        # Aggregates are named by their function, support functions by family/left/right/number.
        self.fx.edit("data/qx_proc.dat", r"^(oid=1954 prosrc=byteacmp )implemented=t ", r"\1")
        self.refused("data/qx_amproc.dat", line_of(self.fx.path("data/qx_amproc.dat"), "amproc=1954 "),
                     "list `qx_amproc 428/17/17/1 amproc byteacmp`")
        self.fx.edit("data/qx_proc.dat", r"^(oid=1954 prosrc=byteacmp )", r"\1implemented=t ")
        self.fx.edit("data/qx_proc.dat", r"^(oid=3536 prosrc=string_agg_finalfn )implemented=t ", r"\1")
        self.refused("data/qx_aggregate.dat", line_of(self.fx.path("data/qx_aggregate.dat"), "^aggfnoid=3545 "),
                     "list `qx_aggregate 3545 aggfinalfn string_agg_finalfn`")

    def test_aggregate_rows_fit_their_functions(self):
        # 2112 is max(int4), 2101 avg(int4), 2239 sum(int2), 2803 count(*).
        rel = "data/qx_aggregate.dat"
        cases = (
            (r"^aggfnoid=2101 aggtransfn=int4_avg_accum", "aggfnoid=2101 aggtransfn=int8_avg_accum",
             "aggtransfn 2746 takes [1231, 20], the aggregate passes [1016, 23]"),
            (r"^aggfnoid=2112 aggtransfn=int4larger", "aggfnoid=2112 aggtransfn=int4larger aggfinalfn=int8inc",
             "aggfinalfn 1219 takes [20], the aggregate passes [23]"),
            (r"^(aggfnoid=2101 aggtransfn=int4_avg_accum) aggfinalfn=int8_avg", r"\1 aggfinalfn=float8_avg",
             "aggfinalfn 1830 takes [1022], the aggregate passes [1016]"),
            (r"^(aggfnoid=2101 .*)aggtranstype=_int8", r"\1aggtranstype=_numeric",
             "aggtransfn 1963 takes [1016, 23], the aggregate passes [1231, 23]"),
            (r"^(aggfnoid=2803 .*) agginitval=0", r"\1",
             "a strict transition function without an initial value needs a first argument"),
            (r"^(aggfnoid=2112 .*)aggsortop=>\(int4,int4\)", r"\1aggsortop=>(int8,int8)",
             "sort operator 8024 does not compare two values of the one argument"),
            (r"^(aggfnoid=2112 .*)aggtranstype=int4", r"\1aggtranstype=anyelement",
             "a polymorphic transition type needs a polymorphic argument"),
            # a row in place of the first comment line, for a plain function and a placeholder
            (r"^# Aggregates.*", "aggfnoid=768 aggtransfn=int4larger aggtranstype=int4",
             "aggfnoid 768 is no aggregate function row with a signature"),
            # abstime runs on int4's functions; float4, stored otherwise, does not
            (r"^(aggfnoid=2126 .*)aggsortop=>\(abstime,abstime\) aggtranstype=abstime",
             r"\1aggsortop=>(float4,float4) aggtranstype=float4",
             "aggtransfn 768 takes [23, 23], the aggregate passes [700, 702]"),
        )
        for pattern, replacement, message in cases:
            with self.subTest(replacement):
                self.refused_fresh(rel, pattern, replacement, message)
        # Two rows of one aggregate: the second is refused.
        self.refused_fresh(rel, r"^aggfnoid=2112 ", "aggfnoid=2113 ", "same key of unique index qx_aggregate_fnoid_index",
                           line=line_of(self.fx.path(rel), r"^aggfnoid=2113 "))
        # A final function returning another type than the aggregate; without
        # a final function the aggregate returns its state.
        for pattern, replacement, agg, message in (
                (r"^(oid=2101 .*prorettype=)numeric", r"\1float8", 2101,
                 "aggfinalfn 1964 returns 1700, not 701"),
                (r"^(oid=2239 .*prorettype=)int8", r"\1int4", 2239,
                 "without a final function the aggregate returns the transition type 20, not 23"),
                # a placeholder given no aggregate signature
                (r"^oid=2126 .*", "oid=2126 prosrc=aggregate_dummy implemented=t pronargs=1 proisstrict=f proretset=f provolatile=i",
                 2126, "aggfnoid 2126 is no aggregate function row with a signature")):
            with self.subTest(replacement):
                fx = Fixture()
                try:
                    fx.edit("data/qx_proc.dat", pattern, replacement)
                    r = run_generator(fx.top, "--check")
                    self.assertNotEqual(r.returncode, 0, "the generator accepted the data")
                    line = line_of(fx.path("data/qx_aggregate.dat"), rf"^aggfnoid={agg} ")
                    self.assertIn(f"{fx.path('data/qx_aggregate.dat')}:{line}:", r.stderr)
                    self.assertIn(message, r.stderr)
                finally:
                    fx.close()

    def test_sql_bodies_call_functions_that_exist(self):
        # 9601 is round(numeric) over round(numeric, int4), 9604 lpad(text,
        # int4) over lpad(text, int4, text), 9625 xpath(text, xml).
        rel = "data/qx_proc.dat"
        cases = (
            (r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.numeric_round($1, 0)",
             "the body calls qx_catalog.numeric_round(numeric, int4), which no function provides"),
            (r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.round($1, 0, 0)",
             "the body calls qx_catalog.round(numeric, int4, int4), which no function provides"),
            (r"qx_catalog\.lpad\(\$1, \$2, ' '\)", "qx_catalog.lpad($2, $1, ' ')",
             "the body calls qx_catalog.lpad(int4, text, ?), which no function provides"),
            (r"'\{\}'::qx_catalog\.text\[\]\)\" proname=xpath ", "'{}'::qx_catalog.int4[])\" proname=xpath ",
             "the body calls qx_catalog.xpath(text, xml, _int4), which no function provides"),
            (r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.round($2, 0)",
             "the body uses $2 but the function takes 1 arguments"),
            # a nested call's result is the outer call's argument type
            (r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.round(qx_catalog.pi(), 0)",
             "the body calls qx_catalog.round(float8, int4), which no function provides"),
        )
        for pattern, replacement, message in cases:
            with self.subTest(replacement):
                self.refused_fresh(rel, pattern, replacement, message)
        # The same calls with fitting arguments pass: an implicit cast, a
        # string literal, a polymorphic parameter.
        for pattern, replacement in ((r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.round($1, 0::qx_catalog.int2)"),
                                     (r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.round($1, '0')"),
                                     (r"qx_catalog\.round\(\$1, 0\)", "qx_catalog.array_length('{1}'::qx_catalog.int4[], 1)")):
            with self.subTest(replacement):
                self.accepted_fresh([(rel, pattern, replacement)])

    def test_argument_defaults_of_built_in_rows(self):
        # 2172 is qx_start_backup(text, bool) with fast defaulting to false.
        rel = "data/qx_proc.dat"
        for replacement, message in (
                ("proargdefaults=maybe", "proargdefaults: 'maybe' is no constant of type bool"),
                ('proargdefaults="x false"', "proargdefaults: 'x' is no constant of type text"),
                ('proargdefaults="a b c"', "proargdefaults gives 3 defaults for 2 arguments"),
                ("proargdefaults=false pronargdefaults=1",
                 "pronargdefaults is the count of proargdefaults; give proargdefaults only")):
            with self.subTest(replacement):
                self.refused_fresh(rel, r"proargdefaults=false", replacement, message)
        # int4 defaults at both ends of the type's range; one past refused.
        fx = Fixture()
        try:
            line = fx.append(rel, 'oid=9999 prosrc="select $1" proname=f prolang=sql procost=100 pronargs=1 '
                                  'provolatile=i prorettype=int4 proargtypes=int4 proargdefaults=2147483647  # chosen')
            r = run_generator(fx.top, "--check")
            self.assertEqual(r.returncode, 0, r.stderr)
            fx.edit(rel, "proargdefaults=2147483647", "proargdefaults=-2147483648")
            self.assertEqual(run_generator(fx.top, "--check").returncode, 0)
            fx.edit(rel, "proargdefaults=-2147483648", "proargdefaults=2147483648")
            r = run_generator(fx.top, "--check")
            self.assertIn(f"{fx.path(rel)}:{line}:", r.stderr)
            self.assertIn("'2147483648' is no constant of type int4", r.stderr)
        finally:
            fx.close()

    def test_reference_by_link_name_after_a_rename(self):
        # 1707 numeric_round has the SQL name round; a reference by its link
        # name still finds it, and one by its SQL name needs the arguments.
        fx = Fixture()
        try:
            fx.append("data/qx_cast.dat", "castsource=numeric casttarget=numeric castfunc=numeric_round "
                                          "castcontext=e castmethod=f  # chosen")
            r = run_generator(fx.top, "--check")
            self.assertNotIn("unknown qx_proc reference", r.stderr)
        finally:
            fx.close()
        self.refused_fresh("data/qx_cast.dat", r"^(castsource=circle casttarget=polygon castfunc=)polygon\(circle\)",
                           r"\1polygon", "qx_proc reference 'polygon' is ambiguous")

    def test_every_aggregate_function_row_has_its_aggregate_row(self):
        self.fx.edit("data/qx_aggregate.dat", r"^aggfnoid=2112 .*", "")
        self.refused("data/qx_proc.dat", line_of(self.fx.path("data/qx_proc.dat"), r"^oid=2112 "),
                     "aggregate function 2112 has no qx_aggregate row")
        # A placeholder given a signature is an aggregate and needs its row too.
        fx = Fixture()
        try:
            fx.edit("data/qx_aggregate.dat", r"^aggfnoid=2126 .*", "")
            r = run_generator(fx.top, "--check")
            line = line_of(fx.path("data/qx_proc.dat"), r"^oid=2126 ")
            self.assertIn(f"{fx.path('data/qx_proc.dat')}:{line}:", r.stderr)
            self.assertIn("aggregate function 2126 has no qx_aggregate row", r.stderr)
        finally:
            fx.close()
        self.refused_fresh("data/qx_proc.dat", r"^(oid=2112 prosrc=aggregate_dummy .*) proisagg=t", r"\1",
                           "an aggregate function row has proisagg=t and the link name aggregate_dummy")

    def test_operator_named_like_a_column_default(self):
        # "@" begins a schema default naming another column; in a row it is a value.
        r = run_generator(self.fx.top, "--check")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.fx.path("data/qx_operator.dat"), encoding="utf-8") as f:
            self.assertIn('oprname="@"', f.read())

    def test_counts_tell_fixed_and_chosen(self):
        r = run_generator(self.fx.top, "--counts")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("qx_proc: 2378 rows, 1801 fixed, 577 chosen", r.stdout)
        self.assertIn("references to unimplemented functions allowed: 0", r.stdout)
        self.fx.edit("data/qx_language.dat", r"^(oid=14 .*)$", r"\1  # chosen")
        r = run_generator(self.fx.top, "--counts")
        self.assertIn("qx_language: 3 rows, 2 fixed, 1 chosen", r.stdout)


def marking_script():
    import importlib.util
    path = os.path.join(ARGS.srcdir, "scripts", "mark-implemented-builtins.py")
    spec = importlib.util.spec_from_file_location("mark_implemented", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ImplementedMarks(unittest.TestCase):
    """The marking script's edit of the function rows."""

    def test_marks_every_row_of_a_name_and_only_on_request_unmarks(self):
        lines = ["# prosrc=int4pl in a comment stays",
                 "oid=177 prosrc=int4pl pronargs=2 proisstrict=t proretset=f",
                 "oid=1 prosrc=int4plx pronargs=2",
                 "oid=34 prosrc=namein implemented=t pronargs=1",
                 "oid=3841 prosrc=range_constructor3 pronargs=3",
                 "oid=3845 prosrc=range_constructor3 implemented=f pronargs=3"]
        mark = marking_script().apply_marks
        out, marked, unmarked = mark(lines, {"int4pl", "range_constructor3"}, False)
        self.assertEqual(out[0], lines[0])
        self.assertEqual(out[1], "oid=177 prosrc=int4pl implemented=t pronargs=2 proisstrict=t proretset=f")
        self.assertEqual(out[2], lines[2])  # a longer name is another function
        self.assertEqual(out[3], lines[3])
        self.assertEqual(out[4], "oid=3841 prosrc=range_constructor3 implemented=t pronargs=3")
        self.assertEqual(out[5], "oid=3845 prosrc=range_constructor3 implemented=t pronargs=3")
        self.assertEqual((marked, unmarked), ({"int4pl", "range_constructor3"}, set()))
        out, marked, unmarked = mark(out, {"int4pl"}, True)
        self.assertEqual(out[3], "oid=34 prosrc=namein pronargs=1")
        self.assertEqual(out[4], "oid=3841 prosrc=range_constructor3 pronargs=3")
        self.assertEqual(out[1], "oid=177 prosrc=int4pl implemented=t pronargs=2 proisstrict=t proretset=f")
        self.assertEqual((marked, unmarked), (set(), {"namein", "range_constructor3"}))

    def test_marked_data_passes_the_generator(self):
        fx = Fixture()
        try:
            path = fx.path("data/qx_proc.dat")
            # A row with a signature whose code is not marked yet.
            lines = [l.replace(" implemented=t", "", 1) if "prosrc=gtsvectorin " in l else l
                     for l in open_lines(path)]
            code = {re.search(r"prosrc=(\w+)", l).group(1) for l in lines
                    if "implemented=t" in l and not l.startswith("#")}
            out, marked, _ = marking_script().apply_marks(lines, code | {"gtsvectorin"}, False)
            self.assertEqual(marked, {"gtsvectorin"})
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(out))
            r = run_generator(fx.top, "--check")
            self.assertEqual(r.returncode, 0, r.stderr)
        finally:
            fx.close()


class BootstrapScript(unittest.TestCase):
    """The generated corvex.bki against the script language's rules."""

    @classmethod
    def setUpClass(cls):
        with open(ARGS.bki, encoding="utf-8") as f:
            cls.text = f.read()
        cls.lines = cls.text.split("\n")

    def commands(self):
        """(line number, command word, words) for every command line."""
        if getattr(type(self), "_commands", None) is None:
            out = []
            for i, line in enumerate(self.lines, 1):
                s = line.strip()
                if not s or line.startswith("#"):
                    continue
                word = s.split()[0]
                if word in ("create", "insert", "open", "close", "declare", "build"):
                    out.append((i, word, s))
            type(self)._commands = out
        return type(self)._commands

    def test_first_line_names_the_release(self):
        self.assertEqual(self.lines[0], "# Corvex 9.2")

    def test_hash_only_at_line_starts(self):
        for i, line in enumerate(self.lines, 1):
            body = re.sub(r'"[^"]*"', "", line)
            self.assertNotIn("#", body[1:] if line.startswith("#") else body, f"line {i}")

    def test_type_catalog_complete_before_the_first_open(self):
        cmds = self.commands()
        first_open = next(i for i, w, _ in cmds if w == "open")
        type_rows = [i for i, w, s in cmds if w == "insert" and self.relation_at(i) == "qx_type"]
        self.assertTrue(type_rows)
        self.assertLess(max(type_rows), first_open)
        # The type catalog is the first relation created.
        self.assertTrue(cmds[0][2].startswith("create qx_type 1247 bootstrap rowtype_oid 71"))

    def relation_at(self, lineno):
        """The relation that receives rows at a line (the last create or open)."""
        # One walk over the script, kept: asked for every insert, a walk
        # each time is quadratic in the script's length.
        if getattr(type(self), "_relations", None) is None:
            lines, relations, current = [], [], None
            for i, word, s in self.commands():
                if word in ("create", "open"):
                    current = s.split()[1]
                elif word == "close":
                    current = None
                lines.append(i)
                relations.append(current)
            type(self)._relations = (lines, relations)
        lines, relations = type(self)._relations
        k = bisect.bisect_right(lines, lineno)
        return relations[k - 1] if k > 0 else None

    def test_bootstrap_catalogs_own_rows(self):
        cols = {"qx_type": 30, "qx_attribute": 21, "qx_proc": 27, "qx_class": 27}
        rowtypes = {"qx_type": 71, "qx_attribute": 75, "qx_proc": 81, "qx_class": 83}
        relids = {"qx_type": 1247, "qx_attribute": 1249, "qx_proc": 1255, "qx_class": 1259}
        inserts = [(i, s) for i, w, s in self.commands() if w == "insert"]
        for cat, n in cols.items():
            class_rows = [s for i, s in inserts if self.relation_at(i) == "qx_class"
                          and s.startswith(f"insert OID = {relids[cat]} ( {cat} ")]
            self.assertEqual(len(class_rows), 1, cat)
            values = class_rows[0].split("( ", 1)[1].rstrip(" )").split()
            self.assertEqual(len(values), 27)
            self.assertEqual(values[2], str(rowtypes[cat]), cat)  # reltype
            self.assertEqual(values[17], str(n), cat)  # relnatts
            att = [s for i, s in inserts if self.relation_at(i) == "qx_attribute"
                   and s.startswith(f"insert ( {relids[cat]} ")]
            nums = [int(s.split()[7]) for s in att]
            system = [-1, -2, -3, -4, -5, -6, -7] if cat != "qx_attribute" else [-1, -3, -4, -5, -6, -7]
            self.assertEqual(nums, list(range(1, n + 1)) + system, cat)
            type_row = [s for i, s in inserts if self.relation_at(i) == "qx_type"
                        and s.startswith(f"insert OID = {rowtypes[cat]} ( {cat} ")]
            self.assertEqual(len(type_row), 1, cat)

    def test_dimensions_only_for_arrays_and_vectors(self):
        # attndims (value 7): 1 for varlena types with elements, 0 for name,
        # whose fixed-length storage also names an element type.
        dims = {}
        for i, w, s in self.commands():
            if w == "insert" and s.startswith("insert ( 1255 "):
                dims[s.split()[3]] = s.split()[8]
        self.assertEqual(dims["proname"], "0")
        self.assertEqual(dims["proargtypes"], "1")
        self.assertEqual(dims["proargnames"], "1")
        self.assertEqual(dims["prosrc"], "0")

    def test_not_null_marks_follow_the_fixed_prefix(self):
        # qx_proc: columns 1..19 are fixed-length or vectors; 20 on may be null.
        inserts = [s for i, w, s in self.commands()
                   if w == "insert" and s.startswith("insert ( 1255 ") and int(s.split()[7]) > 0]
        notnull = [s.split()[14] for s in inserts]
        self.assertEqual(notnull, ["t"] * 19 + ["f"] * 8)

    def test_commands_have_their_forms(self):
        forms = {
            "create": r"create [a-z_]+ \d+( bootstrap)?( shared_relation)?( without_oids)?( rowtype_oid \d+)?$",
            "open": r"open [a-z_]+$",
            "close": r"close [a-z_]+$",
            "declare": r"declare (unique )?index [a-z_]+ \d+ on [a-z_]+ using btree \([a-z_]+ [a-z0-9_]+"
                       r"(, [a-z_]+ [a-z0-9_]+)*\)$|declare toast \d+ \d+ on [a-z_]+$",
            "build": r"build indices$",
            "insert": r"insert (OID = \d+ )?\( .+ \)$",
        }
        for i, word, s in self.commands():
            self.assertRegex(s, forms[word], f"line {i}")
        self.assertEqual(self.commands()[-1][2], "build indices")

    def test_insert_counts_match_the_relation(self):
        ncols = {}
        current = None
        create = None
        for i, line in enumerate(self.lines, 1):
            s = line.strip()
            if s.startswith("create "):
                create = s.split()[1]
                ncols[create] = 0
            elif create and re.match(r"[a-z_]+ = [a-z_0-9]+( ,)?$", s):
                ncols[create] += 1
            elif s == ")":
                current, create = (current if create is None else create), None
            if s.startswith("open "):
                current = s.split()[1]
            elif s.startswith("close"):
                current = None
            elif s.startswith("insert"):
                body = s.split("( ", 1)[1][:-2]
                values = re.findall(r'"[^"]*"|\S+', body)
                self.assertEqual(len(values), ncols[current], f"line {i}")

    def test_procedure_references_are_numeric(self):
        # regproc columns of qx_type: typinput .. typanalyze are values 14..20.
        for i, w, s in self.commands():
            if w == "insert" and self.relation_at(i) == "qx_type":
                values = re.findall(r'"[^"]*"|\S+', s.split("( ", 1)[1][:-2])
                for v in values[13:20]:
                    self.assertRegex(v, r"^\d+$", f"line {i}")

    def test_access_methods_and_operator_classes_before_the_first_index(self):
        cmds = self.commands()
        first_declare = next(i for i, w, _ in cmds if w == "declare")
        am_rows = [s for i, w, s in cmds if w == "insert" and self.relation_at(i) == "qx_am"
                   and i < first_declare]
        self.assertTrue(any(s.startswith("insert OID = 403 ( btree ") for s in am_rows))
        opclasses = set()
        for i, w, s in cmds:
            if w == "insert" and self.relation_at(i) == "qx_opclass" and i < first_declare:
                opclasses.add(s.split()[6])  # opcname, after the method
        used = set()
        for i, w, s in cmds:
            if w == "declare" and " index " in s:
                used.update(re.findall(r"[a-z_]+ ([a-z0-9_]+_ops)", s))
        self.assertTrue(used)
        self.assertLessEqual(used, opclasses)

    def test_set_up_tokens_present(self):
        # Names are substituted inside quotes (a locale has dots), the
        # encoding number bare.
        for token in ("CORVEX", "LC_COLLATE", "LC_CTYPE"):
            self.assertIn(f'"{token}"', self.text)
            self.assertEqual(len(re.findall(rf"\b{token}\b", self.text)), 1, token)
        self.assertRegex(self.text, r'\( template1 10 ENCODING "LC_COLLATE" "LC_CTYPE" ')

    def test_indexes_after_every_row(self):
        cmds = self.commands()
        first_declare = next(i for i, w, _ in cmds if w == "declare")
        last_insert = max(i for i, w, _ in cmds if w == "insert")
        self.assertLess(last_insert, first_declare)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--srcdir", required=True)
    ap.add_argument("--bki", required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
