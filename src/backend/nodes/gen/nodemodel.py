"""Reads the node descriptions (src/include/nodes/defs/*.def) into one model.

Every generated piece of the node layer (structs, the tag enumeration, copy,
equality, and later the text-form writer and reader) is produced from this
model, so field order and field kinds are known in one place only.

Description syntax, one item per line ('#' starts a comment):

    header nodes/primnodes.h        hand-written header that includes this
                                    file's generated structs
    node Var : Expr xpr  ops=copy,equal,out,read  [label=VAR] [tag=Name]
                   [fname=CopyName] [outname=OutName]
        uint32   varno              a field: kind (or scalar type), name,
        location location           then key=value attributes
        custom copy in src/backend/nodes/file.cpp
    handmade Value tags=Integer,Float copy=_copyValue equal=_equalValue

A node line starts in column 0; its field and custom lines are indented.
`: Base member` embeds the described kind Base as the first member (the
family's common leading fields).  `ops` lists the generic operations the kind
supports (copy, equal, out, read, or none).  `custom OP in FILE` says that
the kind's function for OP (_copyX, _equalX, _outX, _readX) is written by
hand in FILE instead of being generated.  `handmade` routes tags whose struct
is written by hand to hand-written functions.
"""

import os
import re

# Scalar field types and how the text form writes them.
SCALAR_TYPES = {
    'bool': 'bool',
    'char': 'char',
    'int16': 'd',
    'uint16': 'u',
    'int32': 'd',
    'uint32': 'u',
    'int64': 'ld',
    'Oid': 'u',
    'Index': 'u',
    'double': 'double',
}

# Field kinds: name -> (number of type tokens after the kind word, C type of
# the member given the type token or None).
FIELD_KINDS = {
    'scalar': None,          # a SCALAR_TYPES name, or 'scalar CTYPE name fmt=...' for
                             # any other scalar C type (Cost, AttrNumber ...)
    'enum': 1,               # enum TYPE name: int32-sized enumeration, "%d"
    'node': 1,               # node TYPE name: TYPE *, deep copy, recursive equal
    'list': 0,               # list name: List *, like node
    'string': 0,             # string name: char *, duplicated, compared by content
    'bitmapset': 0,          # bitmapset name: Bitmapset *
    'location': 0,           # location name: int32 source offset, never compared
    'displayform': 0,        # displayform name: CallDisplayForm, 3 matches any
    'opfuncid': 0,           # opfuncid name: Oid, 0 matches any
    'datum': 0,              # datum name len=F byval=F isnull=F
    'array': 1,              # array ELEMTYPE name count=F: ELEMTYPE *, count elements
    'shared': 1,             # shared TYPE name: TYPE *, pointer copied, target shared
    'opaque': 1,             # opaque CTYPE name: any C type, copied bitwise, compared ==
    'value': 0,              # value name: a Value record held inside the node (not a
                             # pointer): copied and compared by the value-node rules
}

# Field attributes an emitter may look at; an unknown one is an error so that
# a typo does not silently change a generated function.
FIELD_ATTRS = {
    'copy': ('skip',),       # leave the field zero in a copy
    'equal': ('skip',),      # do not compare the field
    'out': ('skip',),        # not written in the text form
    'read': ('skip', 'zero'),  # not read / read and then set to zero
    'fmt': None,             # printf format of a double in the text form
    'len': None, 'byval': None, 'isnull': None,   # datum companions
    'count': None,           # array element count: a field F, length(L) for the
                             # length of list field L, or range(LO,HI) for HI - LO + 1
    'sample': None,          # C expression the generated round-trip sample gives
                             # the field (default: a non-default value of its kind)
}

COUNT_RE = re.compile(r'^(?:(\w+)|length\((\w+)\)|range\((\w+),(\w+)\))$')

NODE_ATTRS = {'ops', 'label', 'tag', 'fname', 'outname', 'infoname'}
OPS = ('copy', 'equal', 'out', 'read')


class DefError(Exception):
    pass


class Field:
    def __init__(self, kind, name, ctype, attrs, where):
        self.kind = kind
        self.name = name
        self.ctype = ctype      # scalar/enum type, pointed-to type, element type, or C type
        self.attrs = attrs
        self.where = where

    def member_type(self):
        k = self.kind
        if k in ('scalar', 'enum'):
            return self.ctype
        if k in ('node', 'shared', 'array'):
            return self.ctype + ' *'
        if k == 'list':
            return 'List *'
        if k == 'string':
            return 'char *'
        if k == 'bitmapset':
            return 'Bitmapset *'
        if k == 'location':
            return 'int32 '
        if k == 'displayform':
            return 'CallDisplayForm'
        if k == 'opfuncid':
            return 'Oid'
        if k == 'datum':
            return 'Datum'
        if k == 'opaque':
            return self.ctype
        if k == 'value':
            return 'Value'
        raise DefError('%s: unknown field kind %s' % (self.where, k))

    def count_fields(self):
        """The fields an array's count= names (one, or two for range())."""
        m = COUNT_RE.match(self.attrs.get('count', ''))
        if not m:
            return None
        return [g for g in m.groups() if g]

    def count_expr(self, var, path=''):
        """The array's element count as a C expression over the record
        pointer var (e.g. 'from'); path is the member path from the record
        to the struct holding the array and its count fields (a family
        head's 'plan.' ...)."""
        m = COUNT_RE.match(self.attrs['count'])
        field, lst, lo, hi = m.groups()
        r = var + '->' + path
        if field:
            return r + field
        if lst:
            return 'list_length(%s%s)' % (r, lst)
        return '(%s%s - %s%s + 1)' % (r, hi, r, lo)

    def declaration(self):
        t = self.member_type().rstrip()
        base = t.rstrip(' *')
        stars = t[len(base):].count('*')
        return '%s %s%s' % (base, '*' * stars, self.name)


class Kind:
    def __init__(self, name, defname, where):
        self.name = name
        self.defname = defname
        self.where = where
        self.tag = name
        self.base = None         # name of the embedded family head kind
        self.base_member = None
        self.ops = set()
        self.label = None
        self.fname = None        # suffix of _copy/_equal names when not the kind's name
        self.outname = None      # suffix of _out/_read names when not the kind's name
        self.infoname = None     # suffix of the family-run writer _out<X>Info when not the kind's name
        self.custom = {}         # op -> file
        self.fields = []

    def has(self, op):
        return op in self.ops

    def generated(self, op):
        return op in self.ops and op not in self.custom

    def func_name(self, op):
        """The kind's function for op: _copyX, _equalX, _outX or _readX, with
        X the kind's name unless fname= (copy, equal) or outname= (out,
        read) gives the documented one."""
        if op in ('copy', 'equal'):
            return '_%s%s' % (op, self.fname or self.name)
        return '_%s%s' % (op, self.outname or self.name)

    def info_func_name(self):
        """The writer of the run a family head gives its members:
        _out<X>Info, X the head's name unless infoname= gives the documented
        one (the join head's _outJoinPlanInfo)."""
        return '_out%sInfo' % (self.infoname or self.name)

    def default_label(self):
        return self.name.upper()


class Handmade:
    def __init__(self, struct, tags, funcs, where):
        self.struct = struct
        self.tags = tags
        self.funcs = funcs       # op -> function name
        self.where = where


class DefFile:
    def __init__(self, name, path):
        self.name = name         # e.g. primnodes
        self.path = path
        self.header = None       # hand-written header including the structs
        self.kinds = []
        self.handmade = []

    @property
    def structs_header(self):
        return 'nodes/%s_structs.h' % self.name


class Model:
    def __init__(self, srcdir):
        self.srcdir = srcdir
        self.tags = []           # (number, name) in file order
        self.tagnum = {}
        self.files = []
        self.kinds = {}          # name -> Kind, in description order
        self.handmade = []

    def kind_list(self):
        return list(self.kinds.values())

    def base_chain(self, kind):
        """The kind's family heads, outermost first."""
        chain = []
        k = kind
        while k.base:
            k = self.kinds[k.base]
            chain.insert(0, k)
        return chain

    def all_fields(self, kind, prefix=''):
        """Every field of the kind, family heads first, as (prefix, field)
        where prefix is the member path that reaches the field from the
        whole record ('' or 'plan.' or 'scan.plan.' ...)."""
        out = []
        if kind.base:
            out += self.all_fields(self.kinds[kind.base], prefix + kind.base_member + '.')
        out += [(prefix, f) for f in kind.fields]
        return out


def _split(line):
    return line.split()


def _attrs(tokens, allowed, where):
    attrs = {}
    rest = []
    for t in tokens:
        if '=' in t:
            k, v = t.split('=', 1)
            if k not in allowed:
                raise DefError('%s: unknown attribute %s' % (where, k))
            if isinstance(allowed, dict) and allowed[k] is not None and v not in allowed[k]:
                raise DefError('%s: bad value %s for %s' % (where, v, k))
            attrs[k] = v
        else:
            rest.append(t)
    return attrs, rest


def read_tags(model, path):
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            num, name = line.split()
            num = int(num)
            if name in model.tagnum:
                raise DefError('%s:%d: tag %s listed twice' % (path, n, name))
            if any(num == x for x, _ in model.tags):
                raise DefError('%s:%d: number %d used twice' % (path, n, num))
            model.tags.append((num, name))
            model.tagnum[name] = num


def read_deffile(model, path):
    defname = os.path.splitext(os.path.basename(path))[0]
    df = DefFile(defname, path)
    model.files.append(df)
    current = None
    with open(path) as f:
        for n, raw in enumerate(f, 1):
            where = '%s:%d' % (os.path.relpath(path, model.srcdir), n)
            line = raw.split('#', 1)[0].rstrip()
            if not line.strip():
                continue
            indented = line[0] in ' \t'
            toks = _split(line)
            if not indented:
                current = None
                if toks[0] == 'header':
                    df.header = toks[1]
                elif toks[0] == 'node':
                    attrs, rest = _attrs(toks[1:], NODE_ATTRS, where)
                    k = Kind(rest[0], defname, where)
                    if len(rest) == 4 and rest[1] == ':':
                        k.base, k.base_member = rest[2], rest[3]
                    elif len(rest) != 1:
                        raise DefError('%s: expected "node Name [: Base member]"' % where)
                    if 'ops' not in attrs:
                        raise DefError('%s: node %s needs ops=' % (where, k.name))
                    ops = attrs['ops'].split(',')
                    for op in ops:
                        if op not in OPS and op != 'none':
                            raise DefError('%s: unknown op %s' % (where, op))
                    k.ops = set(op for op in ops if op != 'none')
                    k.label = attrs.get('label')
                    k.tag = attrs.get('tag', k.name)
                    k.fname = attrs.get('fname')
                    k.outname = attrs.get('outname')
                    k.infoname = attrs.get('infoname')
                    if k.name in model.kinds:
                        raise DefError('%s: node %s described twice' % (where, k.name))
                    model.kinds[k.name] = k
                    df.kinds.append(k)
                    current = k
                elif toks[0] == 'handmade':
                    attrs, rest = _attrs(toks[1:], {'tags', 'copy', 'equal', 'out', 'read'}, where)
                    if len(rest) != 1 or 'tags' not in attrs:
                        raise DefError('%s: expected "handmade Struct tags=A,B ..."' % where)
                    funcs = {op: attrs[op] for op in OPS if op in attrs}
                    h = Handmade(rest[0], attrs['tags'].split(','), funcs, where)
                    model.handmade.append(h)
                    df.handmade.append(h)
                else:
                    raise DefError('%s: unknown directive %s' % (where, toks[0]))
                continue
            if current is None:
                raise DefError('%s: indented line outside a node' % where)
            if toks[0] == 'custom':
                if len(toks) != 4 or toks[2] != 'in' or toks[1] not in OPS:
                    raise DefError('%s: expected "custom OP in FILE"' % where)
                current.custom[toks[1]] = toks[3]
                continue
            attrs, rest = _attrs(toks, FIELD_ATTRS, where)
            if rest[0] in SCALAR_TYPES:
                kind, ctype, names = 'scalar', rest[0], rest[1:]
            elif rest[0] == 'scalar' and len(rest) > 1:
                kind, ctype, names = 'scalar', rest[1], rest[2:]
            elif rest[0] in FIELD_KINDS and FIELD_KINDS[rest[0]] is not None:
                kind = rest[0]
                ntype = FIELD_KINDS[kind]
                ctype = rest[1] if ntype else None
                names = rest[1 + ntype:]
            else:
                raise DefError('%s: unknown field kind or type %s' % (where, rest[0]))
            if len(names) != 1:
                raise DefError('%s: expected one field name' % where)
            if any(fl.name == names[0] for fl in current.fields):
                raise DefError('%s: field %s twice' % (where, names[0]))
            current.fields.append(Field(kind, names[0], ctype, attrs, where))


def validate(model):
    for k in model.kind_list():
        if k.tag not in model.tagnum:
            raise DefError('%s: no tag number for %s' % (k.where, k.tag))
        if k.base:
            if k.base not in model.kinds:
                raise DefError('%s: unknown family head %s' % (k.where, k.base))
            if list(model.kinds).index(k.base) > list(model.kinds).index(k.name):
                raise DefError('%s: family head %s must be described first' % (k.where, k.base))
        for op, path in k.custom.items():
            if op not in k.ops:
                raise DefError('%s: custom %s for a kind without %s' % (k.where, op, op))
            full = os.path.join(model.srcdir, path)
            if not os.path.exists(full):
                raise DefError('%s: custom %s file %s does not exist' % (k.where, op, path))
            fns = [k.func_name(op)]
            if op == 'out' and any(m.base == k.name for m in model.kind_list()):
                # A family head's writer comes with the run its members share.
                fns.append(k.info_func_name())
            with open(full) as f:
                text = f.read()
            for fn in fns:
                if not re.search(r'\b%s\b' % re.escape(fn), text):
                    raise DefError('%s: %s not found in %s' % (k.where, fn, path))
        names = set(f.name for _, f in model.all_fields(k))
        for f in k.fields:
            if f.kind == 'datum':
                for a in ('len', 'byval', 'isnull'):
                    if a not in f.attrs or f.attrs[a] not in names:
                        raise DefError('%s: datum needs %s=<field of the kind>' % (f.where, a))
            if f.kind == 'array':
                cf = f.count_fields() if 'count' in f.attrs else None
                if not cf or any(c not in names for c in cf):
                    raise DefError('%s: array needs count=<field of the kind>' % f.where)
                if f.attrs['count'].startswith('length('):
                    lf = [fl for _, fl in model.all_fields(k) if fl.name == cf[0]][0]
                    if lf.kind != 'list':
                        raise DefError('%s: length() of a field that is not a list' % f.where)
            written = 'out' in k.ops and f.attrs.get('out') != 'skip' and 'out' not in k.custom
            if f.kind == 'opaque' and written:
                raise DefError('%s: an opaque field has no text form; mark it out=skip' % f.where)
            read = k.generated('read') and f.attrs.get('out') != 'skip'
            if f.kind in ('datum', 'array') and read:
                # The reader needs the companions' values before the field.
                order = [g.name for _, g in model.all_fields(k)]
                deps = ([f.attrs['byval'], f.attrs['isnull']] if f.kind == 'datum'
                        else f.count_fields())
                for d in deps:
                    if order.index(d) > order.index(f.name):
                        raise DefError('%s: %s must come before %s for the reader'
                                       % (f.where, d, f.name))
            if f.kind == 'scalar' and written and 'fmt' not in f.attrs:
                if f.ctype == 'double':
                    raise DefError('%s: a written double needs fmt=' % f.where)
                if f.ctype not in SCALAR_TYPES:
                    raise DefError('%s: a written scalar %s needs fmt=' % (f.where, f.ctype))
    seen = {}
    for k in model.kind_list():
        if k.ops:
            seen[k.tag] = k.where
    for h in model.handmade:
        for t in h.tags:
            if t not in model.tagnum:
                raise DefError('%s: no tag number for %s' % (h.where, t))
            if t in seen:
                raise DefError('%s: tag %s already dispatched at %s' % (h.where, t, seen[t]))
            seen[t] = h.where


def load(srcdir):
    model = Model(srcdir)
    defdir = os.path.join(srcdir, 'src', 'include', 'nodes', 'defs')
    read_tags(model, os.path.join(defdir, 'tags.def'))
    for name in sorted(os.listdir(defdir)):
        if name.endswith('.def') and name != 'tags.def':
            read_deffile(model, os.path.join(defdir, name))
    for df in model.files:
        if (df.kinds or df.handmade) and not df.header:
            raise DefError('%s: needs a "header" line' % df.path)
    validate(model)
    return model
