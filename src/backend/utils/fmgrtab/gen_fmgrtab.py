#!/usr/bin/env python3
"""Generates the compiled-in table of built-in functions and the declarations
of their entry points from the function rows of the catalog data.

Usage: gen_fmgrtab.py <qx_proc.dat> <out fmgrtab.cpp> <out fmgrprotos.h>

Every link name gets a declaration in fmgrprotos.h. The table's entry point
for a name is that declaration; the generated file also defines it as a weak
alias of a stub that raises "function %s is not implemented". A server source
that defines the function (with the declared signature) overrides the stub at
link time, so implementing a built-in means writing the function, nothing
more. Comparing a row's entry point with its stub tells which rows are still
unimplemented.
"""
import re
import sys

BOOL = {"t": True, "f": False}


def parse(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = {}
            for item in line.split():
                key, sep, value = item.partition("=")
                if not sep or key in fields:
                    sys.exit(f"{path}:{lineno}: bad field {item!r}")
                fields[key] = value
            try:
                row = {
                    "oid": int(fields["oid"]),
                    "prosrc": fields["prosrc"],
                    "pronargs": int(fields["pronargs"]),
                    "proisstrict": BOOL[fields["proisstrict"]],
                    "proretset": BOOL[fields["proretset"]],
                }
            except (KeyError, ValueError) as e:
                sys.exit(f"{path}:{lineno}: bad row: {e}")
            if not re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", row["prosrc"]):
                sys.exit(f"{path}:{lineno}: link name is not an identifier")
            if not 0 <= row["pronargs"] <= 100:
                sys.exit(f"{path}:{lineno}: argument count out of range")
            rows.append(row)
    rows.sort(key=lambda r: r["oid"])
    for a, b in zip(rows, rows[1:]):
        if a["oid"] == b["oid"]:
            sys.exit(f"{path}: identifier {a['oid']} occurs twice")
    return rows


def write_file(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rows = parse(sys.argv[1])
    names = []
    seen = set()
    for r in rows:
        if r["prosrc"] not in seen:
            seen.add(r["prosrc"])
            names.append(r["prosrc"])

    h = [
        "/*",
        " * Entry points of the built-in functions, generated from the catalog data.",
        " * Implementing a built-in means defining the declared function in a server",
        " * source; until then the table calls a stub that raises 0A000.",
        " */",
        "#pragma once",
        "",
        '#include "fmgr.h"',
        "",
    ]
    h += [f"Datum {n}(QX_FUNCTION_ARGS);" for n in names]
    write_file(sys.argv[3], "\n".join(h) + "\n")

    c = [
        "/* The built-in function table, generated from the catalog data. */",
        '#include "corvex.h"',
        "",
        '#include "utils/fmgrprotos.h"',
        '#include "utils/fmgrtab.h"',
        "",
    ]
    for n in names:
        c.append(f'extern "C" Datum qx_unimplemented_{n}(QX_FUNCTION_ARGS) '
                 f'{{ return fmgr_builtin_not_implemented(fcinfo, "{n}"); }}')
        c.append(f'Datum {n}(QX_FUNCTION_ARGS) __attribute__((weak, alias("qx_unimplemented_{n}")));')
    c.append("")
    c.append("const BuiltinFunctionEntry fmgr_builtins[] = {")
    for r in rows:
        c.append(f'    {{{r["oid"]}, "{r["prosrc"]}", {r["pronargs"]}, '
                 f'{"true" if r["proisstrict"] else "false"}, '
                 f'{"true" if r["proretset"] else "false"}, {r["prosrc"]}}},')
    c.append("    {0, nullptr, 0, false, false, nullptr}")
    c.append("};")
    c.append("")
    c.append(f"const int32 fmgr_nbuiltins = {len(rows)};")
    c.append("")
    c.append("const QxFunction fmgr_builtin_stubs[] = {")
    for r in rows:
        c.append(f'    qx_unimplemented_{r["prosrc"]},')
    c.append("};")
    write_file(sys.argv[2], "\n".join(c) + "\n")


if __name__ == "__main__":
    main()
