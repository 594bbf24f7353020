"""Reads the catalog schemas and data files, resolves symbolic references and
checks the result. Every mistake is reported as "file:line: message" and ends
the generator, so a wrong row fails the build where it was written.

Schema files (src/include/catalog/schema/<catalog>.schema), one declaration a
line, "#" starting a comment:
  catalog NAME OID [rowtype=OID] [bootstrap] [shared_relation] [without_oids]
          [symbol=NAME] [rowtype_symbol=NAME]
  column NAME TYPE [nullable] [pending] [default=VALUE] [ref=CATALOG]
          pending: rows may still lack the value (the data is being completed);
          such rows stay out of the bootstrap script until they give it
  annotation KEY [default=VALUE]     a build-only key of the rows, not a column
  lookup COLUMN                      the column that names a row in references
  index [unique] NAME OID COLUMN OPCLASS [, COLUMN OPCLASS ...] [symbol=NAME]
  toast TOAST_OID TOAST_INDEX_OID

Data files (src/include/catalog/data/<catalog>.dat): one row a line, fields
KEY=VALUE separated by blanks; a value with blanks is double-quoted; a line
ending in a backslash continues on the next; "#" outside quotes starts a
comment, and a comment that begins with "chosen" marks the row as chosen (a
value the build picked where nothing fixes it).
"""

import os
import re

RE_IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*$")

# Column types a schema may use, with what the bootstrap script language
# needs to write their values.
SCALAR_KINDS = {
    "bool": "bool", "char": "char", "name": "name", "int2": "int", "int4": "int",
    "int8": "int", "float4": "float", "float8": "float", "oid": "oid",
    "regproc": "oid", "regclass": "oid", "regtype": "oid", "xid": "int",
    "cid": "int", "text": "text", "qx_node_tree": "text", "int2vector": "vector",
    "oidvector": "vector", "timestamptz": "text", "aclitem": "text",
    "bytea": "text", "anyarray": "text",
}


# Words that the set-up program replaces in the bootstrap script; a row may
# give one as a value and the script carries it through unchanged.
SCRIPT_TOKENS = {"CORVEX", "ENCODING", "LC_COLLATE", "LC_CTYPE"}


class CatalogError(Exception):
    pass


def fail(where, message):
    raise CatalogError(f"{where}: {message}")


class Column:
    def __init__(self, name, type_name, where):
        self.name = name
        self.type = type_name
        self.nullable = False
        self.default = None
        self.ref = None
        self.pending = False
        self.where = where

    @property
    def is_array(self):
        return self.type.startswith("_")


class Index:
    def __init__(self, name, oid, unique, keys, where, symbol=None):
        self.name = name
        self.oid = oid
        self.unique = unique
        self.keys = keys  # [(column, opclass)]
        self.where = where
        self.symbol = symbol  # the C name of its OID, when not the derived one


class Catalog:
    def __init__(self, name, oid, where):
        self.name = name
        self.oid = oid
        self.where = where
        self.rowtype = 0
        self.bootstrap = False
        self.shared = False
        self.has_oids = True
        self.symbol = None
        self.rowtype_symbol = None
        self.columns = []
        self.annotations = {}  # key -> default
        self.lookup = None
        self.indexes = []
        self.toast = None  # (toast oid, toast index oid, where)
        self.rows = []

    def column(self, name):
        for c in self.columns:
            if c.name == name:
                return c
        return None


class Row:
    def __init__(self, catalog, where, fields, chosen):
        self.catalog = catalog
        self.where = where
        self.fields = fields  # raw key -> text, as written
        self.chosen = chosen
        self.oid = None
        self.values = {}  # column -> resolved value (None = null)
        self.pending = []  # pending columns this row does not give yet
        self.notes = {}  # annotation -> value


def tokenize(text, where):
    """Splits a data line into fields and returns (fields, comment)."""
    items = []
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        if ch in " \t":
            i += 1
            continue
        if ch == "#":
            return items, text[i + 1:].strip()
        start = i
        out = []
        while i < n and text[i] not in " \t":
            if text[i] == '"':
                end = text.find('"', i + 1)
                if end < 0:
                    fail(where, "unterminated quoted value")
                out.append(text[i + 1:end])
                i = end + 1
            elif text[i] == "#":
                break
            else:
                out.append(text[i])
                i += 1
        items.append(("".join(out), text[start:i]))
    return items, None


def read_lines(path):
    """Yields (line number, text) with continuation lines joined."""
    with open(path, encoding="utf-8") as f:
        pending = None
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if pending is not None:
                start, text = pending
                text += " " + line.strip()
            else:
                start, text = lineno, line
            if text.endswith("\\"):
                pending = (start, text[:-1])
                continue
            pending = None
            yield start, text
        if pending is not None:
            yield pending


def parse_schema(path):
    rel = os.path.basename(path)
    catalog = None
    for lineno, text in read_lines(path):
        where = f"{path}:{lineno}"
        words = text.split("#", 1)[0].split()
        if not words:
            continue
        kind, args = words[0], words[1:]
        if kind == "catalog":
            if catalog is not None or len(args) < 2:
                fail(where, "one catalog line with a name and an OID is expected")
            catalog = Catalog(args[0], parse_oid(args[1], where), where)
            if rel != catalog.name + ".schema":
                fail(where, f"catalog {catalog.name} belongs in {catalog.name}.schema")
            for opt in args[2:]:
                key, _, value = opt.partition("=")
                if opt == "bootstrap":
                    catalog.bootstrap = True
                elif opt == "shared_relation":
                    catalog.shared = True
                elif opt == "without_oids":
                    catalog.has_oids = False
                elif key == "rowtype" and value:
                    catalog.rowtype = parse_oid(value, where)
                elif key == "symbol" and RE_IDENT.match(value):
                    catalog.symbol = value
                elif key == "rowtype_symbol" and RE_IDENT.match(value):
                    catalog.rowtype_symbol = value
                else:
                    fail(where, f"unknown catalog option {opt!r}")
            continue
        if catalog is None:
            fail(where, "the catalog line must come first")
        if kind == "column":
            if len(args) < 2 or not RE_IDENT.match(args[0]):
                fail(where, "column NAME TYPE expected")
            if catalog.column(args[0]) or args[0] in catalog.annotations or args[0] == "oid":
                fail(where, f"column {args[0]} declared twice")
            col = Column(args[0], args[1], where)
            base = col.type[1:] if col.is_array else col.type
            if base not in SCALAR_KINDS:
                fail(where, f"unknown column type {col.type}")
            for opt in args[2:]:
                key, _, value = opt.partition("=")
                if opt == "nullable":
                    col.nullable = True
                elif opt == "pending":
                    col.pending = True
                elif key == "default":
                    col.default = value
                elif key == "ref" and value:
                    col.ref = value
                else:
                    fail(where, f"unknown column option {opt!r}")
            catalog.columns.append(col)
        elif kind == "annotation":
            if not args or not RE_IDENT.match(args[0]) or catalog.column(args[0]):
                fail(where, "annotation KEY [default=VALUE] expected")
            default = None
            for opt in args[1:]:
                key, _, value = opt.partition("=")
                if key != "default":
                    fail(where, f"unknown annotation option {opt!r}")
                default = value
            catalog.annotations[args[0]] = default
        elif kind == "lookup":
            if len(args) != 1 or not catalog.column(args[0]):
                fail(where, "lookup names one column of the catalog")
            catalog.lookup = args[0]
        elif kind == "index":
            unique = bool(args) and args[0] == "unique"
            if unique:
                args = args[1:]
            symbols = [a for a in args if a.startswith("symbol=")]
            args = [a for a in args if not a.startswith("symbol=")]
            if symbols and (len(symbols) > 1 or not RE_IDENT.match(symbols[0][7:])):
                fail(where, "an index takes one symbol=NAME, NAME an identifier")
            if len(args) < 4:
                fail(where, "index [unique] NAME OID COLUMN OPCLASS ... expected")
            name, oid = args[0], parse_oid(args[1], where)
            keys = []
            for part in " ".join(args[2:]).split(","):
                pair = part.split()
                if len(pair) != 2:
                    fail(where, f"index key {part.strip()!r} is not COLUMN OPCLASS")
                if pair[0] != "oid" and not catalog.column(pair[0]):
                    fail(where, f"index key column {pair[0]} is not a column of {catalog.name}")
                if pair[0] == "oid" and not catalog.has_oids:
                    fail(where, f"{catalog.name} has no oid column")
                keys.append((pair[0], pair[1]))
            catalog.indexes.append(Index(name, oid, unique, keys, where,
                                         symbols[0][7:] if symbols else None))
        elif kind == "toast":
            if len(args) != 2:
                fail(where, "toast TOAST_OID TOAST_INDEX_OID expected")
            catalog.toast = (parse_oid(args[0], where), parse_oid(args[1], where), where)
        else:
            fail(where, f"unknown declaration {kind!r}")
    if catalog is None:
        fail(path, "no catalog line")
    if not catalog.columns:
        fail(catalog.where, "a catalog needs columns")
    return catalog


def parse_oid(text, where):
    if not re.fullmatch(r"[0-9]+", text):
        fail(where, f"{text!r} is not an OID")
    value = int(text)
    if value >= 1 << 32:
        fail(where, f"OID {text} out of range")
    return value


def parse_data(catalog, path):
    for lineno, text in read_lines(path):
        where = f"{path}:{lineno}"
        items, comment = tokenize(text, where)
        if not items:
            continue
        fields = {}
        for value, raw in items:
            key, sep, _ = raw.partition("=")
            if not sep or not RE_IDENT.match(key):
                fail(where, f"field {raw!r} is not KEY=VALUE")
            if key in fields:
                fail(where, f"key {key} given twice")
            fields[key] = value.partition("=")[2]
            if key not in ("oid",) and not catalog.column(key) and key not in catalog.annotations:
                fail(where, f"unknown key {key} for {catalog.name}")
            if key == "oid" and not catalog.has_oids:
                fail(where, f"{catalog.name} rows have no oid")
        chosen = comment is not None and comment.startswith("chosen")
        catalog.rows.append(Row(catalog, where, fields, chosen))


class CatalogSet:
    """All catalogs, their rows resolved."""

    def __init__(self, schema_dir, data_dir):
        self.catalogs = {}
        for fname in sorted(os.listdir(schema_dir)):
            if fname.endswith(".schema"):
                cat = parse_schema(os.path.join(schema_dir, fname))
                self.catalogs[cat.name] = cat
        for fname in sorted(os.listdir(data_dir)):
            if not fname.endswith(".dat"):
                continue
            name = fname[:-4]
            path = os.path.join(data_dir, fname)
            if name not in self.catalogs:
                fail(path, f"no schema for catalog {name}")
            parse_data(self.catalogs[name], path)
        for cat in self.catalogs.values():
            for col in cat.columns:
                if col.ref and col.ref not in self.catalogs:
                    fail(col.where, f"reference to unknown catalog {col.ref}")
        self.resolve()

    def ordered(self):
        """Bootstrap catalogs first (qx_type before the others), then by name."""
        order = {"qx_type": 0, "qx_proc": 1, "qx_attribute": 2, "qx_class": 3}
        return sorted(self.catalogs.values(),
                      key=lambda c: (not c.bootstrap, order.get(c.name, 9), c.name))

    # -- reference resolution -------------------------------------------

    def name_index(self, catalog):
        """Maps a row name (its lookup column) to the rows of that name."""
        cache = getattr(self, "_names", None)
        if cache is None:
            cache = self._names = {}
        if catalog.name not in cache:
            names = {}
            for row in catalog.rows:
                key = row.fields.get(catalog.lookup) if catalog.lookup else None
                if key is None and catalog.name == "qx_proc":
                    key = row.fields.get("proname", row.fields.get("prosrc"))
                if key is not None:
                    names.setdefault(key, []).append(row)
            cache[catalog.name] = names
        return cache[catalog.name]

    def link_name_index(self):
        """Maps a link name to the internal functions that have another SQL
        name: a reference may name such a row by its link name when no row
        has that SQL name."""
        cache = getattr(self, "_links", None)
        if cache is None:
            cache = self._links = {}
            for row in self.catalogs["qx_proc"].rows:
                link = row.fields.get("prosrc")
                internal = row.fields.get("prolang", "internal") in ("internal", "12")
                if internal and row.fields.get("proname", link) != link:
                    cache.setdefault(link, []).append(row)
        return cache

    def resolve_ref(self, target, text, where):
        """The OID that the reference text names in the target catalog."""
        if re.fullmatch(r"-|0", text):
            return 0
        if re.fullmatch(r"[0-9]+", text):
            return parse_oid(text, where)
        cat = self.catalogs[target]
        if target == "qx_class" and text in self.catalogs:
            return self.catalogs[text].oid  # a catalog, whose qx_class row is generated
        if target == "qx_type" and text.endswith("[]"):
            elem = self.resolve_ref(target, text[:-2], where)
            arrays = [r for r in cat.rows if r.fields.get("typelem") is not None
                      and r.fields.get("typname", "").startswith("_")
                      and self.resolve_ref(target, r.fields["typelem"], r.where) == elem]
            if len(arrays) != 1:
                fail(where, f"no array type of {text[:-2]} in qx_type")
            return arrays[0].oid
        signature = None
        m = re.fullmatch(r"([^()\s]+)\((.*)\)", text)  # a function or an operator symbol
        if m:
            text, signature = m.group(1), [a.strip() for a in m.group(2).split(",") if a.strip()]
        candidates = self.name_index(cat).get(text, [])
        if not candidates and target == "qx_proc":
            candidates = self.link_name_index().get(text, [])
        if signature is not None:
            if target == "qx_proc":
                want = [self.resolve_ref("qx_type", a, where) for a in signature]
                candidates = [r for r in candidates if self.proc_argtypes(r) == want]
            elif target == "qx_operator":
                want = [self.resolve_ref("qx_type", a, where) if a != "none" else 0
                        for a in signature]
                candidates = [r for r in candidates
                              if [self.ref_value(r, "oprleft"), self.ref_value(r, "oprright")] == want]
            else:
                fail(where, f"{target} references take no argument list")
        if not candidates:
            fail(where, f"unknown {target} reference {text!r}")
        if len(candidates) > 1:
            fail(where, f"{target} reference {text!r} is ambiguous "
                        f"({', '.join(str(r.oid) for r in candidates)}); give the OID or the argument types")
        if candidates[0].oid is None:
            fail(where, f"{target} row {text!r} has no OID")
        return candidates[0].oid

    def ref_value(self, row, column):
        col = row.catalog.column(column)
        text = row.fields.get(column, col.default)
        return self.resolve_ref(col.ref, text, row.where) if col.ref else int(text)

    def type_name(self, oid):
        rows = [r for r in self.catalogs["qx_type"].rows if r.oid == oid]
        return rows[0].values["typname"] if rows else str(oid)

    def proc_argtypes(self, row):
        text = row.fields.get("proargtypes")
        if text is None:
            return None
        return [self.resolve_ref("qx_type", t, row.where) for t in text.split()]

    def resolve(self):
        for cat in self.catalogs.values():
            for row in cat.rows:
                # A row may leave its OID to the bootstrap's counter when
                # nothing refers to it.
                if "oid" in row.fields:
                    row.oid = parse_oid(row.fields["oid"], row.where)
        for cat in self.catalogs.values():
            for row in cat.rows:
                for key, default in cat.annotations.items():
                    row.notes[key] = row.fields.get(key, default)
                for col in cat.columns:
                    text = row.fields.get(col.name, col.default)
                    # Only a schema default names another column; a row's
                    # own value may begin with "@" (the absolute-value operator).
                    if col.name not in row.fields and text is not None and text.startswith("@"):
                        other = text[1:]
                        if not cat.column(other):
                            fail(col.where, f"default {text} names no column")
                        text = row.fields.get(other, cat.column(other).default)
                    if text is None and col.pending:
                        row.pending.append(col.name)
                        row.values[col.name] = None
                        continue
                    if text is None:
                        if not col.nullable:
                            fail(row.where, f"{cat.name} row lacks {col.name}")
                        row.values[col.name] = None
                        continue
                    if text == "_null_":
                        if not col.nullable:
                            fail(row.where, f"{col.name} may not be null")
                        row.values[col.name] = None
                        continue
                    row.values[col.name] = self.convert(col, text, row.where)

    def convert(self, col, text, where):
        if text in SCRIPT_TOKENS:
            return text
        base = col.type[1:] if col.is_array else col.type
        kind = SCALAR_KINDS[base]
        if col.is_array:
            items = text.split()
            if col.ref:
                return [self.resolve_ref(col.ref, t, where) for t in items]
            return items
        if kind == "vector":
            items = text.split()
            if col.ref:
                return [self.resolve_ref(col.ref, t, where) for t in items]
            for t in items:
                if not re.fullmatch(r"-?[0-9]+", t):
                    fail(where, f"{col.name}: {t!r} is not a number")
            return [int(t) for t in items]
        if col.ref:
            return self.resolve_ref(col.ref, text, where)
        if kind == "bool":
            if text not in ("t", "f"):
                fail(where, f"{col.name}: boolean {text!r} is not t or f")
            return text == "t"
        if kind == "char":
            if len(text) != 1:
                fail(where, f"{col.name}: {text!r} is not one character")
            return text
        if kind in ("int", "oid"):
            if not re.fullmatch(r"-?[0-9]+", text):
                fail(where, f"{col.name}: {text!r} is not a number")
            return int(text)
        if kind == "float":
            try:
                float(text)
            except ValueError:
                fail(where, f"{col.name}: {text!r} is not a number")
            return text
        if kind == "name" and len(text.encode()) > 63:
            fail(where, f"{col.name}: name {text!r} is longer than 63 bytes")
        return text
