"""Writes the bootstrap script corvex.bki from the resolved catalogs.

Order: the bootstrap catalogs are created first (qx_proc, qx_type,
qx_attribute, qx_class), each filled while it is open, so qx_type is complete
before the first "open"; their own qx_class and qx_attribute rows are derived
from their schemas. The other catalogs follow (create, open, insert, close),
then every index and TOAST declaration and "build indices".
"""

import re

import catdata

FIRST_LINE = "# Corvex 9.2"
KEYWORDS = {"open", "close", "create", "OID", "bootstrap", "shared_relation",
            "without_oids", "rowtype_oid", "_null_", "insert", "declare", "build",
            "indices", "unique", "index", "on", "using", "toast"}
# Words the set-up program replaces in the script.
TOKENS = catdata.SCRIPT_TOKENS
PLAIN = re.compile(r"[A-Za-z0-9_]+$")


def quote(text):
    text = str(text)
    if PLAIN.match(text) and text not in KEYWORDS:
        return text
    # The script's reader takes a backslash as an escape and a single quote
    # as guarding the character after it, so each is doubled.
    out = text.replace("\\", "\\\\").replace("'", "''").replace('"', "\\042")
    return f'"{out}"'


def render(col, value):
    if value is None:
        return "_null_"
    base = col.type[1:] if col.is_array else col.type
    kind = catdata.SCALAR_KINDS[base]
    if col.is_array:
        return quote("{" + ",".join(str(v) for v in value) + "}")
    if kind == "vector":
        return quote(" ".join(str(v) for v in value))
    if value in TOKENS:
        # The set-up program puts its value in place of the token, so a name
        # token stays inside quotes (a locale or user name such as
        # en_US.UTF-8 is not a bare word); the encoding is a number.
        return value if kind in ("int", "oid") else f'"{value}"'
    if kind == "bool":
        return "t" if value else "f"
    if isinstance(value, int):
        return str(value)
    return quote(value)


def type_rows(cs):
    return {r.oid: r for r in cs.catalogs["qx_type"].rows}


def attribute_rows(cs, cat):
    """The qx_attribute rows of a bootstrap catalog, in column order."""
    types = type_rows(cs)
    by_name = {r.values["typname"]: r for r in types.values()}
    rows = []
    for num, col in enumerate(cat.columns, 1):
        t = by_name.get(col.type)
        if t is None:
            catdata.fail(col.where, f"column type {col.type} is not in qx_type")
        tv = t.values
        rows.append([cat.oid, col.name, t.oid, -1, tv["typlen"], num,
                     1 if tv["typelem"] and tv["typlen"] < 0 else 0, -1, -1,
                     tv["typbyval"], tv["typstorage"], tv["typalign"], not col.nullable,
                     False, False, True, 0, tv["typcollation"], None, None, None])
    return rows


# System columns every table has: number, name, type, length, by value, alignment.
SYSTEM_COLUMNS = [(-1, "ctid", 27, 6, False, "s"), (-2, "oid", 26, 4, True, "i"),
                  (-3, "xmin", 28, 4, True, "i"), (-4, "cmin", 29, 4, True, "i"),
                  (-5, "xmax", 28, 4, True, "i"), (-6, "cmax", 29, 4, True, "i"),
                  (-7, "tableoid", 26, 4, True, "i")]


def system_attribute_rows(cat):
    """The system-column rows of a bootstrap catalog (oid only with OIDs)."""
    return [[cat.oid, name, typid, 0, length, num, 0, -1, -1, byval, "p", align, True,
             False, False, True, 0, 0, None, None, None]
            for num, name, typid, length, byval, align in SYSTEM_COLUMNS
            if cat.has_oids or name != "oid"]


def class_row(cat):
    return [cat.name, 11, cat.rowtype, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, False, cat.shared,
            "p", "r", len(cat.columns), 0, cat.has_oids, False, False, False, False, 3,
            None, None]


def render_positional(cs, catname, values):
    cols = cs.catalogs[catname].columns
    return " ".join(render(c, v) for c, v in zip(cols, values))


def create_line(cat):
    words = ["create", cat.name, str(cat.oid)]
    if cat.bootstrap:
        words.append("bootstrap")
    if cat.shared:
        words.append("shared_relation")
    if not cat.has_oids:
        words.append("without_oids")
    if cat.rowtype:
        words += ["rowtype_oid", str(cat.rowtype)]
    lines = [" ".join(words), " ("]
    cols = [f" {c.name} = {c.type}" for c in cat.columns]
    lines.append(" ,\n".join(cols))
    lines.append(" )")
    return lines


def insert_lines(cs, cat):
    out = []
    for row in sorted(cat.rows, key=lambda r: (r.oid or 0)):
        if row.pending:
            continue
        values = " ".join(render(c, row.values[c.name]) for c in cat.columns)
        prefix = f"insert OID = {row.oid} " if row.oid is not None else "insert "
        out.append(f"{prefix}( {values} )")
    return out


def emit(cs):
    out = [FIRST_LINE, "#",
           "# The bootstrap script, generated from the catalog data; the set-up",
           "# program substitutes its tokens and feeds it to the server in bootstrap mode.",
           ""]
    cats = cs.ordered()
    boot = [c for c in cats if c.bootstrap]
    for cat in boot:
        out += create_line(cat)
        out += insert_lines(cs, cat)
        if cat.name == "qx_attribute":
            for other in boot:
                for values in attribute_rows(cs, other) + system_attribute_rows(other):
                    out.append(f"insert ( {render_positional(cs, 'qx_attribute', values)} )")
        if cat.name == "qx_class":
            for other in boot:
                out.append(f"insert OID = {other.oid} ( "
                           f"{render_positional(cs, 'qx_class', class_row(other))} )")
        out.append(f"close {cat.name}")
    for cat in cats:
        if cat.bootstrap:
            continue
        out += create_line(cat)
        rows = insert_lines(cs, cat)
        if rows:
            out.append(f"open {cat.name}")
            out += rows
            out.append(f"close {cat.name}")
    for cat in cats:
        if cat.toast:
            out.append(f"declare toast {cat.toast[0]} {cat.toast[1]} on {cat.name}")
    for cat in cats:
        for idx in cat.indexes:
            keys = ", ".join(f"{col} {opc}" for col, opc in idx.keys)
            unique = "unique " if idx.unique else ""
            out.append(f"declare {unique}index {idx.name} {idx.oid} on {cat.name} using btree ({keys})")
    out.append("build indices")
    return "\n".join(out) + "\n"
