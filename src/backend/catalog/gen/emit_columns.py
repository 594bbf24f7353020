"""The column facts of every catalog for code that reads its rows: the
column numbers (Anum_<catalog>_<column>, from 1), the column count
(Natts_<catalog>) and the row's fixed part as a struct (FormData_<catalog>),
reached from a row through the one accessor catalog_form."""

from catdata import fail

# C types of the fixed-width columns, laid out by the compiler as the row
# stores them (each type's alignment is its C alignment).
FIXED_TYPES = {
    "oid": "Oid",
    "regproc": "RegProcedure",
    "regclass": "Oid",
    "regtype": "Oid",
    "bool": "bool",
    "char": "char",
    "name": "NameData",
    "int2": "int16",
    "int4": "int32",
    "int8": "int64",
    "float4": "float4",
    "float8": "float8",
    "xid": "TransactionId",
    "cid": "CommandId",
}

# Array types stored with a full header and never out of line, so that the
# first of them, when not nullable, still sits at a fixed place and ends the
# fixed part.
VECTOR_TYPES = {"int2vector": "int2vector", "oidvector": "oidvector"}


def fixed_part(cat):
    """The leading columns with a fixed place in every row: fixed-width and
    not nullable, then at most one not nullable vector."""
    members = []
    for col in cat.columns:
        if col.nullable:
            break
        if col.type in VECTOR_TYPES:
            members.append((VECTOR_TYPES[col.type], col.name))
            break
        ctype = FIXED_TYPES.get(col.type)
        if ctype is None:
            break
        members.append((ctype, col.name))
    return members


def emit(cs):
    out = ["/*",
           " * The columns of every catalog, generated from the catalog schemas: their",
           " * numbers (from 1), their count and the fixed part of a row as a struct.",
           " * Include this, never write the numbers.",
           " */",
           "#pragma once", "",
           '#include "c.h"', ""]
    for cat in sorted(cs.catalogs.values(), key=lambda c: c.name):
        names = set()
        out.append(f"/* {cat.name} */")
        out.append(f"inline constexpr int Natts_{cat.name} = {len(cat.columns)};")
        for num, col in enumerate(cat.columns, 1):
            if col.name in names:
                fail(col.where, f"column {col.name} of {cat.name} is declared twice")
            names.add(col.name)
            out.append(f"inline constexpr int Anum_{cat.name}_{col.name} = {num};")
        members = fixed_part(cat)
        if members:
            out.append(f"struct FormData_{cat.name} {{")
            out.append(f"    static constexpr Oid catalog_relid = {cat.oid};")
            out += [f"    {ctype} {name};" for ctype, name in members]
            out.append("};")
            out.append(f"using Form_{cat.name} = FormData_{cat.name} *;")
        out.append("")
    out += ["/*",
            " * The fixed part of a catalog row: catalog_form<FormData_qx_class>(tuple).",
            " * The row's data area begins t_hoff bytes into its header, where the",
            " * columns of the fixed part lie as the struct lays them out.",
            " */",
            "template <class Form, class Tuple>",
            "    requires(Form::catalog_relid > 0)",
            "inline Form *catalog_form(Tuple *tuple)",
            "{",
            "    return reinterpret_cast<Form *>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);",
            "}"]
    return "\n".join(out) + "\n"
