#!/usr/bin/env python3
"""Refuses a function OID or catalog index OID written as a number in the
server's sources, where the generated constant of catalog/qx_oids.h
(F_OIDEQ, ClassOidIndexId ...) belongs: a copied number goes wrong without
a sound when the catalog data moves it.

Refused, in code (comments and strings are not read):
  - a constant defined as a function OID: named F_..., or of type Oid or
    RegProcedure (constexpr, const, #define);
  - a constant defined as an index OID: of type Oid, or named ...Index...;
  - a function OID as the procedure of ScanKeyInit, ScanKeyEntryInitialize,
    fmgr_info, fmgr_info_cxt or OidFunctionCallN;
  - an index OID as an argument of load_critical_index, index_open,
    try_index_open, systable_beginscan or systable_beginscan_ordered, or
    after a catalog's XRelationId in a table row ({XRelationId, 2662, ...}).

Usage:
  check_catalog_oids.py --srcdir DIR [--stamp FILE] [FILE...]
Without files it reads the server, its modules and headers. Each
refusal is printed as "file:line: message"; any makes the exit status 1.
"""

import argparse
import os
import re
import sys

# The client side (programs, client library) is built without the
# generated catalog headers; tests may write the number they expect.
ROOTS = ("src/backend", "src/include", "src/pl", "contrib")
EXTENSIONS = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".y", ".l")


def load_catalog(srcdir):
    sys.path.insert(0, os.path.join(srcdir, "src", "backend", "catalog", "gen"))
    import catdata
    import gen_catalog
    inc = os.path.join(srcdir, "src", "include", "catalog")
    try:
        cs = catdata.CatalogSet(os.path.join(inc, "schema"), os.path.join(inc, "data"))
    except catdata.CatalogError as e:
        sys.exit(f"catalog data: {e}")
    functions = {r.oid: None for r in cs.catalogs["qx_proc"].rows if r.oid is not None}
    for sym, oid, _ in gen_catalog.function_symbols(cs):
        functions[oid] = sym
    indexes = {oid: sym for sym, oid, _ in gen_catalog.index_symbols(cs)}
    return functions, indexes


def code_only(text):
    """text with comments, string and character literals blanked, newlines
    kept, so that offsets keep their line numbers."""
    out = []
    i, n = 0, len(text)
    while i < n:
        ch = text[i]
        two = text[i:i + 2]
        if two == "//":
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif two == "/*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif ch == "R" and text[i + 1:i + 2] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(ch)
                i += 1
                continue
            close = text.find(")" + m.group(1) + '"', i)
            end = n if close < 0 else close + len(m.group(1)) + 2
        elif ch in "\"'":
            if ch == "'" and i > 0 and text[i - 1].isalnum():
                out.append(ch)  # a digit separator (1'000)
                i += 1
                continue
            end = i + 1
            while end < n and text[end] != ch and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
        else:
            out.append(ch)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:end]))
        i = end
    return "".join(out)


RE_DECL = re.compile(r"^[ \t]*(?:(?:inline|static|extern)\s+)*(?:constexpr|const)\s+(?:const\s+)?"
                     r"([A-Za-z_][\w:]*)\s+([^;]*);", re.M)
RE_ITEM = re.compile(r"\b([A-Za-z_]\w*)\s*(?:=\s*|\{\s*)\(?(\d+)\)?\s*\}?\s*(?=,|$)")
RE_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)[ \t]+\(?(\d+)\)?[ \t]*$", re.M)
FUNCTION_CALLS = {"ScanKeyInit": 3, "ScanKeyEntryInitialize": 4, "fmgr_info": 0, "fmgr_info_cxt": 0}
INDEX_CALLS = ("load_critical_index", "index_open", "try_index_open", "systable_beginscan",
               "systable_beginscan_ordered")
RE_CALL = re.compile(r"\b(ScanKeyInit|ScanKeyEntryInitialize|fmgr_info|fmgr_info_cxt|OidFunctionCall\d+(?:Coll)?|"
                     + "|".join(INDEX_CALLS) + r")\s*\(")
RE_TABLE_ROW = re.compile(r"\{\s*[A-Za-z_]\w*RelationId\s*,\s*(\d+)\s*[,}]")


def call_args(code, start):
    """The arguments of the call whose "(" is at start, with their offsets."""
    depth, args, begin = 0, [], start + 1
    for i in range(start, len(code)):
        ch = code[i]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                args.append((code[begin:i], begin))
                return args
        elif ch == "," and depth == 1:
            args.append((code[begin:i], begin))
            begin = i + 1
    return args


class Checker:
    def __init__(self, functions, indexes):
        self.functions = functions
        self.indexes = indexes
        self.problems = []

    def function_hint(self, oid):
        sym = self.functions[oid]
        return f"use {sym} from catalog/qx_oids.h" if sym else \
            "give its qx_proc row symbol= and use that constant from catalog/qx_oids.h"

    def refuse_function(self, where, oid, how):
        self.problems.append(f"{where}: function OID {oid} {how}: {self.function_hint(oid)}")

    def refuse_index(self, where, oid, how):
        self.problems.append(f"{where}: index OID {oid} {how}: use {self.indexes[oid]} from catalog/qx_oids.h")

    def constant(self, where, name, type_name, oid):
        typed = type_name in ("Oid", "RegProcedure", "regproc")
        if oid in self.functions and (typed or name.startswith("F_")):
            self.refuse_function(where, oid, f"written as the number of constant {name}")
        elif oid in self.indexes and (typed or "Index" in name):
            self.refuse_index(where, oid, f"written as the number of constant {name}")

    def check(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            code = code_only(f.read())

        def where(offset):
            return f"{path}:{code.count(chr(10), 0, offset) + 1}"

        for m in RE_DECL.finditer(code):
            for item in RE_ITEM.finditer(m.group(2)):
                self.constant(where(m.start(2) + item.start()), item.group(1), m.group(1), int(item.group(2)))
        for m in RE_DEFINE.finditer(code):
            self.constant(where(m.start()), m.group(1), None, int(m.group(2)))
        for m in RE_CALL.finditer(code):
            name = m.group(1)
            args = call_args(code, m.end() - 1)
            if name in INDEX_CALLS:
                for text, offset in args:
                    if re.fullmatch(r"\s*\d+\s*", text) and int(text) in self.indexes:
                        self.refuse_index(where(offset), int(text), f"passed as a number to {name}")
                continue
            pos = FUNCTION_CALLS.get(name, 0)
            if pos < len(args):
                text, offset = args[pos]
                if re.fullmatch(r"\s*\d+\s*", text) and int(text) in self.functions:
                    self.refuse_function(where(offset), int(text), f"passed as a number to {name}")
        for m in RE_TABLE_ROW.finditer(code):
            oid = int(m.group(1))
            if oid in self.indexes:
                self.refuse_index(where(m.start(1)), oid, "written as a number in a table row")


def sources(srcdir):
    for root in ROOTS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(srcdir, root)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(dirpath, name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--srcdir", required=True)
    ap.add_argument("--stamp")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    checker = Checker(*load_catalog(args.srcdir))
    for path in args.files or sources(args.srcdir):
        checker.check(path)
    if checker.problems:
        print("\n".join(checker.problems), file=sys.stderr)
        sys.exit(1)
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8"):
            pass


if __name__ == "__main__":
    main()
