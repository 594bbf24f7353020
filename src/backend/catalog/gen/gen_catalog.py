#!/usr/bin/env python3
"""Generates, from the catalog schemas and data (src/include/catalog), the
OID constants header, the built-in function table and its entry-point
declarations, the stand-in catalog's type rows, the hard-wired bootstrap
tables and the bootstrap script corvex.bki.

Usage:
  gen_catalog.py --srcdir DIR --include-dir DIR --source-dir DIR --bki FILE
  gen_catalog.py --srcdir DIR --check        (reads and checks only)
  gen_catalog.py --srcdir DIR --counts       (rows, fixed and chosen per catalog)
  gen_catalog.py --srcdir DIR --unused-oids  (the OIDs a new row may take)

Only files whose text changes are rewritten, so an unchanged row costs no
rebuild.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import catdata  # noqa: E402
import emit_bki  # noqa: E402
import emit_columns  # noqa: E402
from catdata import CatalogError, fail  # noqa: E402

OID_LIMIT = 10000  # every built-in object's OID lies below this


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# -- checks ---------------------------------------------------------------

def check_oids(cs):
    """OIDs unique across all catalogs and below the limit."""
    seen = {}

    def claim(oid, what, where):
        if oid == 0:
            return
        if oid >= OID_LIMIT:
            fail(where, f"OID {oid} of {what} is not below {OID_LIMIT}")
        if oid in seen:
            fail(where, f"OID {oid} of {what} is already used by {seen[oid][0]} ({seen[oid][1]})")
        seen[oid] = (what, where)

    for cat in cs.ordered():
        claim(cat.oid, f"catalog {cat.name}", cat.where)
        if cat.bootstrap:
            # A bootstrap catalog's row type is a qx_type row of the data.
            rowtypes = [r for r in cs.catalogs["qx_type"].rows if r.oid == cat.rowtype]
            if not rowtypes or rowtypes[0].values["typrelid"] != cat.oid:
                fail(cat.where, f"qx_type has no row type {cat.rowtype} for {cat.name}")
        else:
            claim(cat.rowtype, f"row type of {cat.name}", cat.where)
        for idx in cat.indexes:
            claim(idx.oid, f"index {idx.name}", idx.where)
        if cat.toast:
            claim(cat.toast[0], f"TOAST table of {cat.name}", cat.toast[2])
            claim(cat.toast[1], f"TOAST index of {cat.name}", cat.toast[2])
    for cat in cs.ordered():
        for row in cat.rows:
            if row.oid is not None:
                claim(row.oid, f"{cat.name} row", row.where)
    return seen


def check_procs(cs, reference_path):
    """Signatures agree with argument counts; the internal rows equal the
    reference listing of the built-in function table exactly; all rows of
    one link name agree on whether its code exists; every internal row with
    code has a signature."""
    proc = cs.catalogs["qx_proc"]
    impl_by_name = {}
    for row in proc.rows:
        args = row.values["proargtypes"]
        if args is not None and len(args) != row.values["pronargs"]:
            fail(row.where, f"pronargs {row.values['pronargs']} but {len(args)} argument types")
        if row.values["prolang"] == 12 and not re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", row.values["prosrc"]):
            fail(row.where, "link name is not an identifier")
        if row.notes["implemented"] not in ("t", "f"):
            fail(row.where, "implemented is t or f")
        # The planner's estimates of a built-in function are those CREATE
        # FUNCTION gives one declared without COST or ROWS, unless a row
        # states its own: a set-returning row estimated at no rows would
        # make every plan over it a nested loop.
        rows_estimate = float(row.values["prorows"])
        if row.values["proretset"] and not rows_estimate > 0:
            fail(row.where, "a set-returning function needs prorows (1000 when nothing better is known)")
        if not row.values["proretset"] and rows_estimate != 0:
            fail(row.where, "prorows is only for a set-returning function")
        # An unstated volatility would default to immutable, which the
        # planner may fold and an index may use: every row says which it is.
        if "provolatile" not in row.fields:
            fail(row.where, "provolatile is not given (i, s or v: see the rule at the top of the data file)")
        if row.values["provolatile"] not in ("i", "s", "v"):
            fail(row.where, "provolatile is i, s or v")
        want_cost = 1 if row.values["prolang"] in (12, 13) else 100
        if "procost" not in row.fields and float(row.values["procost"]) != want_cost:
            fail(row.where, f"procost must be {want_cost} for this language unless the row gives one")
        name = row.values["prosrc"]
        first = impl_by_name.setdefault(name, (row.notes["implemented"], row.where))
        if first[0] != row.notes["implemented"]:
            fail(row.where, f"implemented={row.notes['implemented']} but {first[1]} says "
                            f"implemented={first[0]} for the same entry point {name}")
    with open(reference_path, encoding="utf-8") as f:
        text = " ".join(line.strip() for line in f if not line.startswith("#"))
    expected = {}
    for item in filter(None, (s.strip() for s in text.split(";"))):
        m = re.fullmatch(r"(\d+) ([A-Za-z_0-9]+)/(\d+)(!?)(\+?)", item)
        if not m:
            fail(reference_path, f"bad reference entry {item!r}")
        expected[int(m.group(1))] = (m.group(2), int(m.group(3)), not m.group(4), bool(m.group(5)))
    internal = {}
    for row in proc.rows:
        if row.values["prolang"] == 12:
            v = row.values
            got = (v["prosrc"], v["pronargs"], v["proisstrict"], v["proretset"])
            want = expected.get(row.oid)
            if want is None:
                fail(row.where, f"internal function {row.oid} is not in the built-in function table")
            if got != want:
                fail(row.where, f"internal function {row.oid} is {fmt_ref(got)} but the built-in "
                                f"function table has {fmt_ref(want)}")
            internal[row.oid] = row
    missing = sorted(set(expected) - set(internal))
    if missing:
        fail(proc.where, f"built-in functions missing from the data: {missing[:10]}")
    # Code that no SQL name reaches is dead: a row whose entry point exists
    # must be in the script. A free aggregate placeholder is no function of
    # its own (its code only refuses a direct call) and waits for an aggregate.
    for row in internal.values():
        v = row.values
        if (row.notes["implemented"] == "t" and (v["prorettype"] is None or v["proargtypes"] is None)
                and v["prosrc"] != "aggregate_dummy"):
            fail(row.where, f"function {row.oid} ({v['prosrc']}) has code but no SQL signature; "
                            "give it prorettype= and proargtypes=, or no SQL call can reach it")


# Argument defaults a built-in row may give, as constants of the trailing
# argument types: the text each takes, and its value as a machine word.
DEFAULT_CONSTANTS = {
    16: lambda t: {"true": 1, "false": 0}.get(t),  # bool
    21: lambda t: int(t) if re.fullmatch(r"-?[0-9]+", t) and -2**15 <= int(t) < 2**15 else None,  # int2
    23: lambda t: int(t) if re.fullmatch(r"-?[0-9]+", t) and -2**31 <= int(t) < 2**31 else None,  # int4
    20: lambda t: int(t) if re.fullmatch(r"-?[0-9]+", t) and -2**63 <= int(t) < 2**63 else None,  # int8
}


def const_node(typid, typlen, value):
    """The stored form of a constant passed by value: its word's bytes, most
    significant first, as the server writes a Const."""
    word = value & (2**64 - 1)
    data = " ".join(str(b - 256 if b > 127 else b) for b in word.to_bytes(8, "big"))
    return (f"{{CONST :consttype {typid} :consttypmod -1 :constcollid 0 :constlen {typlen} "
            f":constbyval true :constisnull false :location -1 :constvalue {typlen} [ {data} ]}}")


def resolve_arg_defaults(cs):
    """A row's proargdefaults gives constants, blank-separated, for its last
    arguments; the script gets them as the expression list the server
    stores, and pronargdefaults their count."""
    types = {r.oid: r for r in cs.catalogs["qx_type"].rows}
    for row in cs.catalogs["qx_proc"].rows:
        v = row.values
        if "pronargdefaults" in row.fields:
            fail(row.where, "pronargdefaults is the count of proargdefaults; give proargdefaults only")
        text = v["proargdefaults"]
        if text is None:
            continue
        items = text.split()
        args = v["proargtypes"]
        if args is None or not items or len(items) > len(args):
            fail(row.where, f"proargdefaults gives {len(items)} defaults for "
                            f"{0 if args is None else len(args)} arguments")
        nodes = []
        for item, typid in zip(items, args[len(args) - len(items):]):
            read = DEFAULT_CONSTANTS.get(typid)
            value = read(item) if read else None
            if value is None:
                fail(row.where, f"proargdefaults: {item!r} is no constant of type "
                                f"{types[typid].values['typname']} that a built-in row may default to")
            nodes.append(const_node(typid, types[typid].values["typlen"], value))
        v["proargdefaults"] = "(" + " ".join(nodes) + ")"
        v["pronargdefaults"] = len(items)


def split_call_args(text, start, where):
    """The arguments of the call whose "(" is at start, split at the commas
    outside parentheses and quotes."""
    depth, i, args, begin = 0, start, [], start + 1
    while i < len(text):
        ch = text[i]
        if ch == "'":
            end = text.find("'", i + 1)
            while end >= 0 and text[end + 1:end + 2] == "'":
                end = text.find("'", end + 2)
            if end < 0:
                fail(where, "the body has an unterminated string")
            i = end
        elif ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
            if depth == 0:
                last = text[begin:i].strip()
                return args + [last] if args or last else []
        elif ch == "," and depth == 1:
            args.append(text[begin:i].strip())
            begin = i + 1
        i += 1
    fail(where, "the body has an unbalanced parenthesis")


def check_sql_bodies(cs):
    """Every qx_catalog.NAME(...) call in the body of a language-sql row
    names a function that a row provides under that SQL name, taking that
    many arguments of fitting types: a renamed built-in otherwise leaves a
    body that fails only when called. An argument's type is known when it
    is one of the row's own arguments, a cast to a named type, a number or
    another such call with one result type; a string literal fits any type."""
    procs = cs.catalogs["qx_proc"].rows
    types = {r.values["typname"]: r.oid for r in cs.catalogs["qx_type"].rows}
    array_of = {r.values["typelem"]: r.oid for r in cs.catalogs["qx_type"].rows
                if r.values["typelem"] and r.values["typname"].startswith("_")}
    implicit = {(r.values["castsource"], r.values["casttarget"]) for r in cs.catalogs["qx_cast"].rows
                if r.values["castcontext"] == "i"}
    by_name = {}
    for r in procs:
        if r.values["proargtypes"] is not None and r.values["prorettype"] is not None:
            by_name.setdefault(r.values["proname"], []).append(r)

    def callable_with(name, argtypes):
        fits = []
        for r in by_name.get(name, []):
            params = r.values["proargtypes"]
            if not len(params) - r.values["pronargdefaults"] <= len(argtypes) <= len(params):
                continue
            if all(a is None or a == p or p in POLYMORPHIC or (a, p) in implicit
                   for a, p in zip(argtypes, params)):
                fits.append(r)
        return fits

    def type_of(arg, row, where):
        m = re.fullmatch(r"\$([0-9]+)", arg)
        if m:
            params = row.values["proargtypes"]
            n = int(m.group(1))
            if not 1 <= n <= len(params):
                fail(where, f"the body uses ${n} but the function takes {len(params)} arguments")
            return None if params[n - 1] in POLYMORPHIC else params[n - 1]
        m = re.search(r"::\s*(?:qx_catalog\.)?([A-Za-z_][A-Za-z_0-9]*)\s*(\[\])?$", arg)
        if m and m.group(1) in types:
            t = types[m.group(1)]
            return array_of.get(t) if m.group(2) else t
        if re.fullmatch(r"-?[0-9]+", arg):
            return types["int4"]
        if re.fullmatch(r"-?[0-9]+\.[0-9]*", arg):
            return types["numeric"]
        m = re.fullmatch(r"qx_catalog\.([A-Za-z_][A-Za-z_0-9]*)\s*\((.*)\)", arg, re.S)
        if m:
            results = {r.values["prorettype"] for r in calls(arg, row, where)}
            if len(results) == 1:
                return results.pop()
        return None

    def calls(body, row, where):
        """Checks every call in body; the functions the first one may be."""
        first = None
        for m in re.finditer(r"qx_catalog\.([A-Za-z_][A-Za-z_0-9]*)\s*\(", body):
            args = split_call_args(body, m.end() - 1, where)
            argtypes = [type_of(a, row, where) for a in args]
            fits = callable_with(m.group(1), argtypes)
            if not fits:
                shown = ", ".join("?" if t is None else cs.type_name(t) for t in argtypes)
                fail(where, f"the body calls qx_catalog.{m.group(1)}({shown}), which no function provides")
            if first is None:
                first = fits
        return first or []

    for row in procs:
        if row.values["prolang"] == 14 and row.values["proargtypes"] is not None:
            calls(row.values["prosrc"], row, row.where)


def fmt_ref(entry):
    name, nargs, strict, retset = entry
    return f"{name}/{nargs}{'' if strict else '!'}{'+' if retset else ''}"


def check_typinfo(cs):
    """The bootstrap type table's rows: consecutive places from 1."""
    rows = [r for r in cs.catalogs["qx_type"].rows if r.notes["typinfo"] is not None]
    places = sorted(int(r.notes["typinfo"]) for r in rows)
    if places != list(range(1, len(rows) + 1)):
        fail(cs.catalogs["qx_type"].where, f"typinfo places must run 1..{len(rows)}: {places}")
    return sorted(rows, key=lambda r: int(r.notes["typinfo"]))


def read_cacheinfo(cs, path):
    """The catalog caches; each must be served by a declared unique index
    with exactly its key columns."""
    caches = []
    for lineno, text in catdata.read_lines(path):
        where = f"{path}:{lineno}"
        words = text.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) < 7 or not 1 <= len(words) - 6 <= 4:
            fail(where, "ID NAME CATALOG CATALOG_OID INDEX_OID BUCKETS KEY... (1 to 4 keys) expected")
        cid, name, catname, catoid, index_oid, buckets = words[:6]
        keys = words[6:]
        if int(cid) != len(caches):
            fail(where, f"cache id {cid} out of order")
        attnums = [-2 if k == "oid" else int(k) for k in keys]
        cat = cs.catalogs.get(catname)
        if cat is None:
            caches.append((name, int(catoid), int(index_oid), attnums, int(buckets)))
            continue
        if cat.oid != int(catoid):
            fail(where, f"{catname} is catalog {cat.oid}, not {catoid}")
        idx = [i for i in cat.indexes if i.oid == int(index_oid)]
        if not idx:
            fail(where, f"{catname} declares no index {index_oid}")
        if not idx[0].unique:
            fail(where, f"index {index_oid} of {catname} is not unique")
        names = [c.name for c in cat.columns]
        index_keys = [-2 if k == "oid" else 1 + names.index(k) for k, _ in idx[0].keys]
        if index_keys != attnums:
            fail(where, f"index {index_oid} of {catname} has key columns {index_keys}, "
                        f"the cache uses {attnums}")
        caches.append((name, cat.oid, int(index_oid), attnums, int(buckets)))
    return caches


def check_unique_indexes(cs):
    """No two rows of a catalog carry the same key of one of its unique indexes."""
    for cat in cs.catalogs.values():
        for idx in cat.indexes:
            if not idx.unique:
                continue
            seen = {}
            for row in cat.rows:
                key = tuple(row.oid if col == "oid" else row.values.get(col) for col, _ in idx.keys)
                if any(k is None for k in key):
                    continue  # not known yet (no OID, or a pending column)
                key = tuple(tuple(k) if isinstance(k, list) else k for k in key)
                if key in seen:
                    fail(row.where, f"same key of unique index {idx.name} as {seen[key]}")
                seen[key] = row.where


def check_index_opclasses(cs):
    """Every index key's operator class is a btree class of the key's type."""
    opclasses = {}
    for row in cs.catalogs["qx_opclass"].rows:
        if row.values["opcmethod"] == 403:
            opclasses[row.values["opcname"]] = row.values["opcintype"]
    types = {r.values["typname"]: r.oid for r in cs.catalogs["qx_type"].rows}
    oid_like = {types["oid"], types["regproc"]}
    for cat in cs.catalogs.values():
        for idx in cat.indexes:
            for col, opc in idx.keys:
                if opc not in opclasses:
                    fail(idx.where, f"index {idx.name}: no btree operator class {opc}")
                coltype = types["oid"] if col == "oid" else types.get(cat.column(col).type)
                want = opclasses[opc]
                if coltype != want and not (coltype in oid_like and want in oid_like):
                    fail(idx.where, f"index {idx.name}: operator class {opc} does not fit column {col}")


def check_fixed(cs, path):
    """Every identifier that the documents fix is present with its name."""
    for lineno, text in catdata.read_lines(path):
        where = f"{path}:{lineno}"
        words = text.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) != 3:
            fail(where, "CATALOG OID NAME expected")
        catname, oid, name = words[0], int(words[1]), words[2]
        cat = cs.catalogs.get(catname)
        if cat is None:
            fail(where, f"unknown catalog {catname}")
        rows = [r for r in cat.rows if r.oid == oid]
        if not rows:
            fail(where, f"{catname} has no row {oid} ({name})")
        key = cat.lookup or ("prosrc" if catname == "qx_proc" else None)
        actual = rows[0].values.get(key)
        if actual != name:
            fail(rows[0].where, f"{catname} row {oid} is named {actual}, fixed as {name}")


# -- emitters -------------------------------------------------------------

def type_symbol(cs, row):
    if row.notes.get("symbol"):
        return row.notes["symbol"]
    name = row.values["typname"]
    if name.startswith("_") and row.values["typelem"]:
        elem = [r for r in cs.catalogs["qx_type"].rows if r.oid == row.values["typelem"]][0]
        return type_symbol(cs, elem).removesuffix("OID") + "ARRAYOID"
    return name.upper() + "OID"


def emit_oids_header(cs):
    out = ["/*",
           " * OIDs of the built-in catalogs and of the catalog rows that code names,",
           " * generated from the catalog data. Include this, never write the numbers.",
           " */",
           "#pragma once", ""]
    symbols = {}

    def define(sym, oid, where):
        if sym in symbols and symbols[sym] != oid:
            fail(where, f"symbol {sym} given to {oid} and {symbols[sym]}")
        symbols[sym] = oid

    for cat in cs.ordered():
        if cat.symbol:
            define(cat.symbol, cat.oid, cat.where)
        if cat.rowtype_symbol:
            define(cat.rowtype_symbol, cat.rowtype, cat.where)
        for row in cat.rows:
            if cat.name == "qx_type":
                define(type_symbol(cs, row), row.oid, row.where)
            elif row.notes.get("symbol") and cat.name != "qx_proc":
                define(row.notes["symbol"], row.oid, row.where)
    for sym in symbols:
        out.append(f"#define {sym} {symbols[sym]}")
    out += emit_function_and_index_oids(cs, define)
    return "\n".join(out) + "\n"


def function_symbols(cs):
    """(symbol, OID, where) of the functions code may name: an internal row
    whose link name no other row shares is F_ and its link name in capitals
    (F_OIDEQ), unless symbol= names it; another row only by symbol=."""
    rows = cs.catalogs["qx_proc"].rows
    internal = [r for r in rows if r.values["prolang"] == 12]
    shared = {}
    for r in internal:
        shared[r.values["prosrc"]] = shared.get(r.values["prosrc"], 0) + 1
    out = []
    for r in rows:
        if r.oid is None and r.notes.get("symbol"):
            fail(r.where, "a row with symbol= needs its oid=")
    for r in sorted((r for r in rows if r.oid is not None), key=lambda r: r.oid):
        sym = r.notes.get("symbol")
        if not sym and r.values["prolang"] == 12 and shared[r.values["prosrc"]] == 1:
            sym = "F_" + r.values["prosrc"].upper()
        if sym:
            out.append((sym, r.oid, r.where))
    return out


def index_symbol(idx):
    """An index's OID constant: symbol= on its line, else its name without
    the qx_ prefix and _index suffix in camel case, then IndexId
    (qx_class_oid_index: ClassOidIndexId)."""
    if idx.symbol:
        return idx.symbol
    parts = idx.name.removeprefix("qx_").removesuffix("_index").split("_")
    return "".join(p[:1].upper() + p[1:] for p in parts) + "IndexId"


def index_symbols(cs):
    return [(index_symbol(idx), idx.oid, idx.where)
            for cat in cs.ordered() for idx in cat.indexes]


def emit_function_and_index_oids(cs, define):
    out = ["", "/* Built-in functions (F_ and the link name, or the row's symbol=). */"]
    for sym, oid, where in function_symbols(cs):
        define(sym, oid, where)
        out.append(f"#define {sym} {oid}")
    out += ["", "/* Catalog indexes. */"]
    for sym, oid, where in index_symbols(cs):
        define(sym, oid, where)
        out.append(f"#define {sym} {oid}")
    return out


def unused_oids(cs):
    """The OIDs below the limit that no catalog, index, TOAST table or row
    takes, as ranges "FIRST-LAST" (or one number) a line."""
    used = set(check_oids(cs)) | {0}
    lines, oid = [], 1
    while oid < OID_LIMIT:
        if oid in used:
            oid += 1
            continue
        last = oid
        while last + 1 < OID_LIMIT and last + 1 not in used:
            last += 1
        lines.append(str(oid) if last == oid else f"{oid}-{last}")
        oid = last + 1
    return "\n".join(lines)


def emit_fmgrtab(cs):
    rows = sorted(cs.catalogs["qx_proc"].rows, key=lambda r: r.oid)
    rows = [r for r in rows if r.values["prolang"] == 12]
    names = []
    implemented = {}
    for r in rows:
        n = r.values["prosrc"]
        if n not in implemented:
            names.append(n)
            implemented[n] = r.notes["implemented"] == "t"
    h = ["/*",
         " * Entry points of the built-in functions, generated from the catalog data.",
         " * Implementing a built-in means defining the declared function in a server",
         " * source and marking its rows implemented (scripts/mark-implemented-builtins.py).",
         " */",
         "#pragma once", "",
         '#include "fmgr.h"', ""]
    h += [f"Datum {n}(QX_FUNCTION_ARGS);" for n in names]
    c = ["/*",
         " * The built-in function table, generated from the catalog data. Rows not",
         " * marked implemented get their entry point defined here as a stub that",
         " * raises 0A000; a real definition beside it is a duplicate symbol, and a row",
         " * marked implemented without code an undefined one.",
         " */",
         '#include "corvex.h"', "",
         '#include "utils/fmgrprotos.h"',
         '#include "utils/fmgrtab.h"', ""]
    for n in names:
        if not implemented[n]:
            c.append(f'Datum {n}(QX_FUNCTION_ARGS) {{ return fmgr_builtin_not_implemented(fcinfo, "{n}"); }}')
    c += ["", "const BuiltinFunctionEntry fmgr_builtins[] = {"]
    for r in rows:
        v = r.values
        c.append(f'    {{{r.oid}, "{v["prosrc"]}", {v["pronargs"]}, '
                 f'{"true" if v["proisstrict"] else "false"}, '
                 f'{"true" if v["proretset"] else "false"}, {v["prosrc"]}}},')
    c += ["    {0, nullptr, 0, false, false, nullptr}", "};", "",
          f"const int32 fmgr_nbuiltins = {len(rows)};", "",
          "const QxFunction fmgr_builtin_stubs[] = {"]
    for r in rows:
        n = r.values["prosrc"]
        c.append(f"    {'nullptr' if implemented[n] else n},")
    c += ["};"]
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# Catalogs whose column rows are compiled in, for the descriptors built
# before the catalogs can be read.
HARD_WIRED_CATALOGS = ["qx_class", "qx_attribute", "qx_proc", "qx_type", "qx_database",
                       "qx_authid", "qx_auth_members", "qx_index"]


def emit_bootstrap_tables(cs, typinfo, caches, shared):
    out = ["/*",
           " * Tables compiled into the server for the time before the catalogs can be",
           " * read, generated from the catalog data: the bootstrap type table, the",
           " * relations shared by all databases, the catalog caches and the column",
           " * rows of the catalogs whose descriptors are built from compiled-in rows.",
           " */",
           "#pragma once", "",
           '#include "corvex.h"', "",
           '#include "catalog/qx_columns.h"', "",
           "/* One type that columns may have before qx_type is loaded. */",
           "struct BootstrapTypeInfo {",
           "    const char *name;",
           "    Oid oid;",
           "    Oid elem;",
           "    int16 len;",
           "    bool byval;",
           "    char align;",
           "    char storage;",
           "    Oid collation;",
           "    Oid inproc;",
           "    Oid outproc;",
           "};", "",
           "inline constexpr BootstrapTypeInfo TypInfo[] = {"]
    for r in typinfo:
        v = r.values
        out.append(f"    {{{c_string(v['typname'])}, {r.oid}, {v['typelem']}, {v['typlen']}, "
                   f"{'true' if v['typbyval'] else 'false'}, '{v['typalign']}', '{v['typstorage']}', "
                   f"{v['typcollation']}, {v['typinput']}, {v['typoutput']}}},")
    out += ["};",
            f"inline constexpr int TypInfoCount = {len(typinfo)};", "",
            "/* Relations (catalogs, their indexes and TOAST tables) shared by all databases, ascending. */",
            "inline constexpr Oid SharedRelationOids[] = {"]
    out += [f"    {oid}," for oid in sorted(shared)]
    out += ["};", "",
            "/* One catalog cache: its catalog, the unique index that serves it, its keys. */",
            "struct CatalogCacheInfo {",
            "    const char *name;",
            "    Oid reloid;",
            "    Oid indoid;",
            "    int nkeys;",
            "    int key[4]; /* attribute numbers; -2 is the row's oid */",
            "    int nbuckets;",
            "};", "",
            "inline constexpr CatalogCacheInfo cacheinfo[] = {"]
    for name, catoid, index_oid, attnums, buckets in caches:
        keys = attnums + [0] * (4 - len(attnums))
        out.append(f"    {{{c_string(name)}, {catoid}, {index_oid}, {len(attnums)}, "
                   f"{{{', '.join(map(str, keys))}}}, {buckets}}},")
    out += ["};",
            f"inline constexpr int SysCacheSize = {len(caches)};", "",
            "/* One column of a catalog whose descriptor is built before the catalogs can be read. */",
            "struct BootstrapColumn {",
            "    const char *attname;",
            "    Oid atttypid;",
            "    int16 attlen;",
            "    int16 attnum;",
            "    int32 attndims;",
            "    bool attbyval;",
            "    char attstorage;",
            "    char attalign;",
            "    bool attnotnull;",
            "    Oid attcollation;",
            "};"]
    for catname in HARD_WIRED_CATALOGS:
        cat = cs.catalogs[catname]
        out += ["", f"inline constexpr BootstrapColumn Schema_{catname}[] = {{"]
        for v in emit_bki.attribute_rows(cs, cat):
            out.append(f"    {{{c_string(v[1])}, {v[2]}, {v[4]}, {v[5]}, {v[6]}, "
                       f"{'true' if v[9] else 'false'}, '{v[10]}', '{v[11]}', "
                       f"{'true' if v[12] else 'false'}, {v[17]}}},")
        out += ["};"]
    return "\n".join(out) + "\n"


def shared_relations(cs):
    shared = set()
    for cat in cs.catalogs.values():
        if cat.shared:
            shared.add(cat.oid)
            shared.update(i.oid for i in cat.indexes)
            if cat.toast:
                shared.update(cat.toast[:2])
    return shared


def check_operators(cs):
    """An operator's types agree with its function's signature (where the
    function has one); a prefix operator has no left operand, a postfix one
    no right operand; commutator
    and negator pairs point at each other with the operands fitting."""
    procs = {r.oid: r for r in cs.catalogs["qx_proc"].rows}
    ops = {r.oid: r for r in cs.catalogs["qx_operator"].rows}
    for row in cs.catalogs["qx_operator"].rows:
        v = row.values
        if v["oprkind"] not in ("b", "l", "r"):
            fail(row.where, f"oprkind {v['oprkind']!r} is not b, l or r")
        if (v["oprkind"] == "l") != (v["oprleft"] == 0):
            fail(row.where, "a prefix operator (oprkind l) and only it has no left operand")
        if (v["oprkind"] == "r") != (v["oprright"] == 0):
            fail(row.where, "a postfix operator (oprkind r) and only it has no right operand")
        proc = procs.get(v["oprcode"])
        if proc is None:
            fail(row.where, f"oprcode {v['oprcode']} is no qx_proc row")
        args = proc.values["proargtypes"]
        want = [t for t in (v["oprleft"], v["oprright"]) if t != 0]
        if args is not None and args != want:
            fail(row.where, f"oprcode {proc.oid} takes {args}, the operands are {want}")
        if proc.values["prorettype"] is not None and proc.values["prorettype"] != v["oprresult"]:
            fail(row.where, f"oprcode {proc.oid} returns {proc.values['prorettype']}, "
                            f"oprresult is {v['oprresult']}")
        for col, swapped in (("oprcom", True), ("oprnegate", False)):
            other = ops.get(v[col]) if v[col] else None
            if v[col] and other is None:
                fail(row.where, f"{col} {v[col]} is no qx_operator row")
            if other is None:
                continue
            if other.values[col] != row.oid:
                fail(row.where, f"{col} {other.oid} does not name {row.oid} back")
            a, b = (v["oprright"], v["oprleft"]) if swapped else (v["oprleft"], v["oprright"])
            if (other.values["oprleft"], other.values["oprright"]) != (a, b):
                fail(row.where, f"{col} {other.oid} has other operand types")
            if col == "oprnegate" and other.values["oprresult"] != v["oprresult"]:
                fail(row.where, f"oprnegate {other.oid} has another result type")


def check_families(cs):
    """Operator classes, family operators and support functions sit in a
    family of their own access method, within its strategy and support
    numbers, with operators of the stated operand types."""
    fams = {r.oid: r for r in cs.catalogs["qx_opfamily"].rows}
    ams = {r.oid: r for r in cs.catalogs["qx_am"].rows}
    ops = {r.oid: r for r in cs.catalogs["qx_operator"].rows}

    def family(row, col):
        fam = fams.get(row.values[col])
        if fam is None:
            fail(row.where, f"{col} {row.values[col]} is no qx_opfamily row")
        return fam

    for row in cs.catalogs["qx_opclass"].rows:
        if family(row, "opcfamily").values["opfmethod"] != row.values["opcmethod"]:
            fail(row.where, "operator class and its family have other access methods")
    for row in cs.catalogs["qx_amop"].rows:
        v = row.values
        fam = family(row, "amopfamily")
        if fam.values["opfmethod"] != v["amopmethod"]:
            fail(row.where, "amopmethod is not the family's access method")
        limit = ams[v["amopmethod"]].values["amstrategies"]
        if limit and not 1 <= v["amopstrategy"] <= limit:
            fail(row.where, f"strategy {v['amopstrategy']} is not within 1..{limit}")
        op = ops.get(v["amopopr"])
        if op is None:
            fail(row.where, f"amopopr {v['amopopr']} is no qx_operator row")
        if (op.values["oprleft"], op.values["oprright"]) != (v["amoplefttype"], v["amoprighttype"]):
            fail(row.where, f"operator {op.oid} has other operand types than the row")
    # A hash join looks up the hash function through the operator's hash family.
    hashed = {r.values["amopopr"] for r in cs.catalogs["qx_amop"].rows
              if ams[r.values["amopmethod"]].values["amname"] == "hash"}
    for op in cs.catalogs["qx_operator"].rows:
        if op.values["oprcanhash"] and op.oid not in hashed:
            fail(op.where, f"operator {op.oid} can hash but is in no hash family")
    for row in cs.catalogs["qx_amproc"].rows:
        v = row.values
        limit = ams[family(row, "amprocfamily").values["opfmethod"]].values["amsupport"]
        if not 1 <= v["amprocnum"] <= limit:
            fail(row.where, f"support number {v['amprocnum']} is not within 1..{limit}")


def check_casts(cs):
    """A cast by function (method f) has a function from the source type
    to the target type (or to a type binary-coercible to it); the others
    have none."""
    procs = {r.oid: r for r in cs.catalogs["qx_proc"].rows}
    binary = {(r.values["castsource"], r.values["casttarget"]) for r in cs.catalogs["qx_cast"].rows
              if r.values["castmethod"] == "b"}
    for row in cs.catalogs["qx_cast"].rows:
        v = row.values
        if v["castcontext"] not in ("e", "a", "i"):
            fail(row.where, f"castcontext {v['castcontext']!r} is not e, a or i")
        if v["castmethod"] not in ("f", "b", "i"):
            fail(row.where, f"castmethod {v['castmethod']!r} is not f, b or i")
        if (v["castmethod"] == "f") != (v["castfunc"] != 0):
            fail(row.where, "a cast has a function exactly when its method is f")
        if not v["castfunc"]:
            continue
        proc = procs.get(v["castfunc"])
        if proc is None:
            fail(row.where, f"castfunc {v['castfunc']} is no qx_proc row")
        args, ret = proc.values["proargtypes"], proc.values["prorettype"]
        if args is not None and (not args or args[0] != v["castsource"]):
            fail(row.where, f"castfunc {proc.oid} does not take the source type first")
        if ret is not None and ret != v["casttarget"] and (ret, v["casttarget"]) not in binary:
            fail(row.where, f"castfunc {proc.oid} returns neither the target type nor one binary-coercible to it")


POLYMORPHIC = {2276, 2277, 2283, 2776, 3500, 3831}  # any, anyarray, anyelement, anynonarray, anyenum, anyrange

# Types whose values are those of another type bit for bit, so that an
# aggregate of them may run on that type's support functions: abstime (702)
# is an int4 (23) count of seconds.
STORED_AS = {702: 23}


def check_aggregates(cs):
    """Every aggregate function row (one in the script: it has a signature)
    has exactly one qx_aggregate row and every qx_aggregate row names one;
    the transition function takes the state and then the aggregate's
    arguments and returns the state; a strict one without an initial value
    needs a first argument of the state's type; the final function takes
    the state and returns the aggregate's result (without one the result is
    the state); a sort operator compares two values of the only argument."""
    procs = {r.oid: r for r in cs.catalogs["qx_proc"].rows}
    ops = {r.oid: r for r in cs.catalogs["qx_operator"].rows}
    # A second row of one aggregate is refused by the unique index on aggfnoid.
    described = {row.values["aggfnoid"] for row in cs.catalogs["qx_aggregate"].rows}
    for row in cs.catalogs["qx_proc"].rows:
        v = row.values
        if not (v["proisagg"] or v["prosrc"] == "aggregate_dummy"):
            continue
        if v["proargtypes"] is None and v["prorettype"] is None:
            continue  # a placeholder not yet given an aggregate stays out of the script
        if not v["proisagg"] or v["prosrc"] != "aggregate_dummy":
            fail(row.where, "an aggregate function row has proisagg=t and the link name aggregate_dummy")
        if row.oid not in described:
            fail(row.where, f"aggregate function {row.oid} has no qx_aggregate row")
    for row in cs.catalogs["qx_aggregate"].rows:
        v = row.values
        agg = procs.get(v["aggfnoid"])
        if agg is None or not agg.values["proisagg"] or agg.values["proargtypes"] is None \
                or agg.values["prorettype"] is None:
            fail(row.where, f"aggfnoid {v['aggfnoid']} is no aggregate function row with a signature")
        args, state = agg.values["proargtypes"], v["aggtranstype"]

        def support(col, want_args, want_result):
            fn = procs.get(v[col])
            if fn is None:
                fail(row.where, f"{col} {v[col]} is no qx_proc row")
            got_args, got_result = fn.values["proargtypes"], fn.values["prorettype"]
            if got_args is None or got_result is None:
                fail(row.where, f"{col} {fn.oid} has no signature")
            if [STORED_AS.get(t, t) for t in got_args] != [STORED_AS.get(t, t) for t in want_args]:
                fail(row.where, f"{col} {fn.oid} takes {got_args}, the aggregate passes {want_args}")
            if STORED_AS.get(got_result, got_result) != STORED_AS.get(want_result, want_result):
                fail(row.where, f"{col} {fn.oid} returns {got_result}, not {want_result}")
            return fn

        if state in POLYMORPHIC and not any(a in POLYMORPHIC for a in args):
            fail(row.where, "a polymorphic transition type needs a polymorphic argument")
        trans = support("aggtransfn", [state] + args, state)
        if trans.values["proisstrict"] and v["agginitval"] is None and (not args or args[0] != state):
            fail(row.where, "a strict transition function without an initial value needs a first "
                            "argument of the transition type")
        if v["aggfinalfn"]:
            support("aggfinalfn", [state], agg.values["prorettype"])
        elif agg.values["prorettype"] != state:
            fail(row.where, f"without a final function the aggregate returns the transition type {state}, "
                            f"not {agg.values['prorettype']}")
        if v["aggsortop"]:
            op = ops.get(v["aggsortop"])
            if op is None:
                fail(row.where, f"aggsortop {v['aggsortop']} is no qx_operator row")
            if len(args) != 1 or (op.values["oprleft"], op.values["oprright"]) != (args[0], args[0]):
                fail(row.where, f"sort operator {op.oid} does not compare two values of the one argument")


# The function columns whose rows must name implemented built-ins, and the
# columns that name a row that has no OID of its own.
FUNCTION_REFERENCES = (
    ("qx_operator", ("oprcode", "oprrest", "oprjoin"), None),
    ("qx_cast", ("castfunc",), ("castsource", "casttarget")),
    ("qx_aggregate", ("aggtransfn", "aggfinalfn"), ("aggfnoid",)),
    ("qx_amproc", ("amproc",), ("amprocfamily", "amproclefttype", "amprocrighttype", "amprocnum")),
)


def read_allowance(path):
    """The allowed references to unimplemented functions: one line
    `CATALOG ROW COLUMN LINKNAME  # why`, ROW being the row's OID or its key
    columns' numbers joined by '/'."""
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            where = f"{path}:{n}"
            text, _, why = line.partition("#")
            if not text.strip():
                continue
            parts = text.split()
            if len(parts) != 4 or not why.strip():
                fail(where, "expected CATALOG ROW COLUMN LINKNAME  # why")
            key = tuple(parts[:3])
            if key in allowed:
                fail(where, f"{' '.join(key)} is listed twice")
            allowed[key] = (parts[3], where)
    return allowed


def check_function_references(cs, allowance_path):
    """Every operator, cast, aggregate and operator-family support row names
    an implemented built-in, except the rows of the allowance list; a listed
    row must still name an unimplemented one, so the list only shrinks."""
    procs = {r.oid: r for r in cs.catalogs["qx_proc"].rows}
    allowed = read_allowance(allowance_path)
    seen = set()
    for cat, cols, keycols in FUNCTION_REFERENCES:
        for row in cs.catalogs[cat].rows:
            rowkey = str(row.oid) if keycols is None else "/".join(str(row.values[c]) for c in keycols)
            for col in cols:
                proc = procs.get(row.values[col]) if row.values[col] else None
                if proc is None or proc.values["prolang"] != 12:
                    continue
                name = proc.values["prosrc"]
                key = (cat, rowkey, col)
                listed = allowed.get(key)
                if proc.notes["implemented"] == "t":
                    if listed:
                        fail(listed[1], f"{name} is implemented now: remove this line")
                    continue
                if listed is None:
                    fail(row.where, f"{col} names {name} ({proc.oid}), which is not implemented; implement "
                                    f"it, or list `{cat} {rowkey} {col} {name}` in {os.path.basename(allowance_path)}")
                if listed[0] != name:
                    fail(listed[1], f"the row names {name}, not {listed[0]}")
                seen.add(key)
    for key, (name, where) in allowed.items():
        if key not in seen:
            fail(where, f"no {key[0]} row {key[1]} names {name} in {key[2]}")
    return len(allowed)


def counts(cs):
    lines = []
    for cat in sorted(cs.catalogs.values(), key=lambda c: c.name):
        chosen = sum(1 for r in cat.rows if r.chosen)
        lines.append(f"{cat.name}: {len(cat.rows)} rows, {len(cat.rows) - chosen} fixed, {chosen} chosen")
    lines.append(f"references to unimplemented functions allowed: {cs.unimplemented_allowed}")
    return "\n".join(lines)


def load(srcdir):
    inc = os.path.join(srcdir, "src", "include", "catalog")
    cs = catdata.CatalogSet(os.path.join(inc, "schema"), os.path.join(inc, "data"))
    check_oids(cs)
    check_procs(cs, os.path.join(inc, "data", "builtin_functions.ref"))
    resolve_arg_defaults(cs)
    typinfo = check_typinfo(cs)
    caches = read_cacheinfo(cs, os.path.join(inc, "data", "syscache.list"))
    check_fixed(cs, os.path.join(inc, "data", "fixed_oids.list"))
    check_index_opclasses(cs)
    check_unique_indexes(cs)
    check_operators(cs)
    check_families(cs)
    check_casts(cs)
    check_aggregates(cs)
    check_sql_bodies(cs)
    cs.unimplemented_allowed = check_function_references(
        cs, os.path.join(inc, "data", "unimplemented_references.list"))
    return cs, typinfo, caches


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--srcdir", required=True)
    ap.add_argument("--include-dir")
    ap.add_argument("--source-dir")
    ap.add_argument("--bki")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--counts", action="store_true")
    ap.add_argument("--unused-oids", action="store_true")
    args = ap.parse_args()
    try:
        cs, typinfo, caches = load(args.srcdir)
        if args.counts:
            print(counts(cs))
            return
        if args.unused_oids:
            print(unused_oids(cs))
            return
        if args.check:
            return
        shared = shared_relations(cs)
        tables = emit_bootstrap_tables(cs, typinfo, caches, shared)
        protos, table = emit_fmgrtab(cs)
        bki = emit_bki.emit(cs)
        columns = emit_columns.emit(cs)
    except CatalogError as e:
        sys.exit(f"catalog data: {e}")
    inc = args.include_dir
    write_if_changed(os.path.join(inc, "catalog", "qx_oids.h"), emit_oids_header(cs))
    write_if_changed(os.path.join(inc, "catalog", "bootstrap_tables.h"), tables)
    write_if_changed(os.path.join(inc, "catalog", "qx_columns.h"), columns)
    write_if_changed(os.path.join(inc, "utils", "fmgrprotos.h"), protos)
    write_if_changed(os.path.join(args.source_dir, "fmgrtab.cpp"), table)
    write_if_changed(args.bki, bki)


if __name__ == "__main__":
    main()
