#!/usr/bin/env python3
"""Settings generator: src/backend/utils/misc/guc_params.def becomes the five
tables of the registry with the variables they bind and the groups' names
(guc_params_gen.cpp), the groups' enumeration (utils/guc_groups.h), the extern
declarations of those variables (guc_vars/<header>, included by the
hand-written header the description names) and corvex.conf.sample.

A mistake in the description stops the build with `file:line: message`.
"""
import argparse
import os
import re
import sys

DEF = 'src/backend/utils/misc/guc_params.def'

TYPES = {
    # type: (C type of the variable, record type)
    'bool': ('bool', 'GucBoolVariable'),
    'int': ('int', 'GucIntVariable'),
    'real': ('double', 'GucRealVariable'),
    'string': ('char *', 'GucStringVariable'),
    'enum': ('int', 'GucEnumVariable'),
}
TABLES = [('bool', 'ConfigureNamesBool'), ('int', 'ConfigureNamesInt'),
          ('real', 'ConfigureNamesReal'), ('string', 'ConfigureNamesString'),
          ('enum', 'ConfigureNamesEnum')]
CONTEXTS = ['internal', 'qxmaster', 'sighup', 'backend', 'superuser', 'user']
FLAGS = ['list', 'quote_items', 'hidden', 'no_reset_all', 'report', 'not_in_sample',
         'not_in_file', 'superuser_only', 'is_name', 'not_while_restricted']
UNITS = {'kB': 'KILOBYTES', 'blocks': 'BLOCKS', 'wal_blocks': 'WAL_BLOCKS',
         'ms': 'MILLISECONDS', 's': 'SECONDS', 'min': 'MINUTES'}
KEYS = {'var', 'context', 'group', 'short', 'long', 'flags', 'unit', 'boot', 'min', 'max',
        'options', 'check', 'assign', 'show', 'static-init', 'sample', 'note'}
REQUIRED = ['var', 'context', 'group', 'short', 'boot']
IDENT = re.compile(r'[A-Za-z_]\w*$')
# Where the sample puts a note after a value, and where continued notes start.
NOTE_COLUMN = 40
RESTART_NOTE = '(change requires restart)'


class DefError(Exception):
    pass


class Setting:
    def __init__(self, type_, name, line):
        self.type, self.name, self.line = type_, name, line
        self.keys = {}
        self.notes = []
        self.static_init = False

    def get(self, key, default=None):
        return self.keys[key][0] if key in self.keys else default


def parse_strings(text, where):
    """The contents of one or more adjacent C literals, kept escaped."""
    parts = re.findall(r'"((?:\\.|[^"\\])*)"', text)
    if not parts or re.sub(r'"(?:\\.|[^"\\])*"', '', text).strip():
        raise DefError('%s: expected string literals, got %s' % (where, text))
    return ''.join(parts)


class Description:
    def __init__(self, path):
        self.path = path
        self.consts = []      # (name, value)
        self.texts = {}       # name -> escaped contents
        self.options = {}     # name -> [(label literal, value expr, hidden)]
        self.options_line = {}
        self.groups = []      # (constant, display name literal contents, sample heading or None, line)
        self.settings = []
        self.layout = []      # (kind, value, line)
        self.parse(open(path).read().split('\n'))
        self.check()

    def err(self, line, msg):
        raise DefError('%s:%d: %s' % (self.path, line, msg))

    def parse(self, lines):
        block = None     # the current top-level item
        last_key = None  # the key a string continuation belongs to
        for n, raw in enumerate(lines, 1):
            if not raw.strip() or raw.lstrip().startswith('#'):
                continue
            indented = raw[0] in ' \t'
            line = raw.strip()
            if indented and line.startswith('"') and last_key is not None:
                kind, obj, key = last_key
                more = parse_strings(line, '%s:%d' % (self.path, n))
                if kind == 'text':
                    self.texts[obj] += more
                else:
                    value, ln = obj.keys[key]
                    obj.keys[key] = (value + more, ln)
                continue
            last_key = None
            if not indented:
                word, _, rest = line.partition(' ')
                rest = rest.strip()
                if word == 'const':
                    name, _, value = rest.partition(' ')
                    if not IDENT.match(name) or not value.strip():
                        self.err(n, 'const NAME VALUE expected')
                    self.consts.append((name, value.strip()))
                    block = None
                elif word == 'text':
                    name, _, value = rest.partition(' ')
                    if name in self.texts:
                        self.err(n, 'text %s is described twice' % name)
                    self.texts[name] = parse_strings(value, '%s:%d' % (self.path, n))
                    last_key = ('text', name, None)
                    block = None
                elif word == 'options':
                    if not IDENT.match(rest) or rest in self.options:
                        self.err(n, 'options NAME expected, once per name')
                    self.options[rest] = []
                    self.options_line[rest] = n
                    block = ('options', rest)
                elif word == 'group':
                    m = re.fullmatch(r'([A-Za-z_]\w*)\s+("(?:\\.|[^"\\])*")(?:\s+section\s+(.+))?', rest)
                    if not m:
                        self.err(n, 'group CONSTANT "Display name" [section HEADING]')
                    self.groups.append((m.group(1), m.group(2)[1:-1], m.group(3), n))
                    block = None
                elif word == 'layout':
                    block = ('layout', None)
                elif word in TYPES:
                    if not re.fullmatch(r'[A-Za-z_][\w.]*', rest):
                        self.err(n, 'bad setting name "%s"' % rest)
                    s = Setting(word, rest, n)
                    self.settings.append(s)
                    block = ('setting', s)
                else:
                    self.err(n, 'unknown entry "%s"' % word)
                continue
            if block is None:
                self.err(n, 'indented line outside an entry')
            kind, obj = block
            if kind == 'options':
                m = re.fullmatch(r'("(?:\\.|[^"\\])*"|[\w.]+)\s+(\S+)(\s+hidden)?', line)
                if not m:
                    self.err(n, 'option line: NAME VALUE [hidden]')
                label = m.group(1) if m.group(1).startswith('"') else '"%s"' % m.group(1)
                self.options[obj].append((label, m.group(2), bool(m.group(3))))
            elif kind == 'layout':
                if line == '-':
                    self.layout.append(('blank', None, n))
                elif raw.strip().startswith('|'):
                    text = raw.strip()[1:]
                    self.layout.append(('text', text[1:] if text.startswith(' ') else text, n))
                elif line.startswith('section '):
                    self.layout.append(('section', line[len('section '):], n))
                else:
                    self.layout.append(('setting', line, n))
            else:
                key, _, value = line.partition(' ')
                if key == 'note':
                    # A note keeps its own indentation after "note ".
                    obj.notes.append(raw.lstrip()[len('note '):].rstrip())
                    continue
                value = value.strip()
                if key not in KEYS:
                    self.err(n, 'unknown key "%s" in setting %s' % (key, obj.name))
                if key == 'static-init':
                    obj.static_init = True
                    continue
                if key in obj.keys:
                    self.err(n, '%s given twice for %s' % (key, obj.name))
                if key in ('short', 'long') and value.startswith('"'):
                    value = parse_strings(value, '%s:%d' % (self.path, n))
                    last_key = ('setting', obj, key)
                elif key in ('short', 'long'):
                    if value not in self.texts:
                        self.err(n, 'no text %s' % value)
                    value = self.texts[value] if key == 'short' else ('@' + value)
                if not value and key != 'sample':
                    self.err(n, '%s needs a value' % key)
                obj.keys[key] = (value, n)

    def check(self):
        seen, vars_ = {}, {}
        used_options = set()
        groups = {}
        for name, _, _, n in self.groups:
            if name in groups:
                self.err(n, 'group %s is declared at line %d already' % (name, groups[name]))
            groups[name] = n
        for s in self.settings:
            for key in REQUIRED:
                if key not in s.keys:
                    self.err(s.line, 'setting %s has no %s' % (s.name, key))
            if s.name.lower() in seen:
                self.err(s.line, 'setting %s is already described at line %d'
                         % (s.name, seen[s.name.lower()]))
            seen[s.name.lower()] = s.line
            ranged = s.type in ('int', 'real')
            for key in ('min', 'max'):
                if (key in s.keys) != ranged:
                    self.err(s.line, '%s %s: min and max are given for int and real settings '
                             'alone, and for both' % (s.type, s.name))
            if ('options' in s.keys) != (s.type == 'enum'):
                self.err(s.line, 'options are given for enum settings alone, and for each')
            if s.type == 'enum':
                if s.get('options') not in self.options:
                    self.err(s.keys['options'][1], 'no options %s' % s.get('options'))
                used_options.add(s.get('options'))
            if s.type == 'bool' and s.get('boot') not in ('true', 'false') and \
                    not IDENT.match(s.get('boot')):
                self.err(s.keys['boot'][1], 'a bool boot value is true, false or a constant')
            if s.get('context') not in CONTEXTS:
                self.err(s.keys['context'][1], 'context is one of ' + ', '.join(CONTEXTS))
            if s.get('group') not in groups:
                self.err(s.keys['group'][1], 'group %s is not declared (a group line)' % s.get('group'))
            for f in s.get('flags', '').split():
                if f not in FLAGS:
                    self.err(s.keys['flags'][1], 'unknown flag %s' % f)
            if 'unit' in s.keys and (s.type != 'int' or s.get('unit') not in UNITS):
                self.err(s.keys['unit'][1], 'unit (int settings): ' + ' '.join(UNITS))
            for hook in ('check', 'assign', 'show'):
                if hook in s.keys and not IDENT.match(s.get(hook)):
                    self.err(s.keys[hook][1], '%s names a routine' % hook)
            m = re.fullmatch(r'(\w+)\s+(header|owner)=(\S+)', s.get('var'))
            if not m:
                self.err(s.keys['var'][1], 'var NAME header=HEADER[,HEADER]|none or owner=FILE')
            s.var, s.where, place = m.groups()
            s.headers = [] if (s.where == 'owner' or place == 'none') else place.split(',')
            s.owner = place if s.where == 'owner' else None
            if s.var in vars_:
                self.err(s.keys['var'][1], 'variable %s is bound by %s already' % (s.var, vars_[s.var]))
            vars_[s.var] = s.name
            if s.static_init and s.owner:
                self.err(s.line, 'static-init: %s is defined in %s' % (s.var, s.owner))
            if s.static_init and s.type == 'string':
                self.err(s.line, 'static-init: string settings start null')
            if 'sample' in s.keys and 'not_in_sample' in s.get('flags', '').split():
                self.err(s.keys['sample'][1], '%s is marked not_in_sample' % s.name)
            if s.notes and 'sample' not in s.keys:
                self.err(s.line, '%s has notes but no sample line' % s.name)
        for name in self.options:
            if name not in used_options:
                self.err(self.options_line[name], 'options %s are used by no setting' % name)
        placed = {}
        headings = {name: heading for name, _, heading, _ in self.groups}
        sections = {}
        for kind, value, n in self.layout:
            if kind == 'section':
                if headings.get(value) is None:
                    self.err(n, 'the layout\'s section %s is no group with a section heading' % value)
                if value in sections:
                    self.err(n, 'section %s is placed at line %d already' % (value, sections[value]))
                sections[value] = n
            if kind != 'setting':
                continue
            s = next((x for x in self.settings if x.name == value), None)
            if s is None:
                self.err(n, 'the layout names %s, which is no setting' % value)
            if 'sample' not in s.keys:
                self.err(n, '%s has no sample line' % value)
            if value in placed:
                self.err(n, '%s is placed at line %d already' % (value, placed[value]))
            placed[value] = n
        for name, _, heading, n in self.groups:
            if heading is not None and name not in sections:
                self.err(n, 'group %s has a section heading but no section in the layout' % name)
        for s in self.settings:
            if 'sample' in s.keys and s.name not in placed:
                self.err(s.keys['sample'][1], '%s has a sample line but no place in the layout'
                         % s.name)

    def check_files(self, srcdir):
        """The headers and owners named exist (and the owner defines the variable)."""
        for s in self.settings:
            for h in s.headers:
                if not os.path.isfile(os.path.join(srcdir, 'src/include', h)):
                    self.err(s.keys['var'][1], 'no header src/include/%s' % h)
            if s.owner:
                path = os.path.join(srcdir, s.owner)
                if not os.path.isfile(path) or not re.search(
                        r'^[\w ]*\b%s\b\s*[=;]' % re.escape(s.var), open(path).read(), re.M):
                    self.err(s.keys['var'][1], '%s does not define %s' % (s.owner, s.var))


def headers_of(desc):
    return sorted({h for s in desc.settings for h in s.headers})


def emit_groups(desc):
    out = ['/* Generated by gen_guc.py from guc_params.def: do not edit. */', '#pragma once', '',
           '/* Groups: index into config_group_names (the category shown to users). */',
           'enum config_group : int32 {']
    for i, (name, _, _, _) in enumerate(desc.groups):
        out.append('    %s%s,' % (name, ' = 0' if i == 0 else ''))
    out.append('};')
    return '\n'.join(out) + '\n'


def c_string(contents):
    return 'nullptr' if contents is None else '"%s"' % contents


def emit_header(desc, header):
    out = ['/* Generated by gen_guc.py from guc_params.def: the settings\' variables',
           ' * declared by %s. */' % header, '#pragma once', '']
    for s in desc.settings:
        if header in s.headers:
            ctype = TYPES[s.type][0]
            sep = '' if ctype.endswith('*') else ' '
            out.append('extern %s%s%s; /* %s */' % (ctype, sep, s.var, s.name))
    return '\n'.join(out) + '\n'


PREAMBLE = '''
namespace {

constexpr GucVariable G(const char *name, GucContext context, config_group group,
                        const char *short_desc, const char *long_desc, int flags)
{
    GucVariable g{};
    g.name = name;
    g.context = context;
    g.group = group;
    g.short_desc = short_desc;
    g.long_desc = long_desc;
    g.flags = flags;
    return g;
}

/* One row of any of the five tables; the parameter types are the record's own. */
template <typename Record>
constexpr Record row(GucVariable gen, decltype(Record::variable) variable,
                     decltype(Record::boot_val) boot_val, decltype(Record::check_hook) check,
                     decltype(Record::assign_hook) assign, GucShowHook show)
{
    Record r{};
    r.gen = gen;
    r.variable = variable;
    r.boot_val = boot_val;
    r.check_hook = check;
    r.assign_hook = assign;
    r.show_hook = show;
    return r;
}

template <typename Record>
constexpr Record limits(Record r, decltype(Record::min) min, decltype(Record::max) max)
{
    r.min = min;
    r.max = max;
    return r;
}

constexpr GucEnumVariable choices(GucEnumVariable r, const GucEnumChoice *options)
{
    r.options = options;
    return r;
}
'''


def emit_source(desc):
    out = ['/* Generated by gen_guc.py from guc_params.def: do not edit. */',
           '#include "corvex.h"', '', '#include "miscadmin.h"', '#include "utils/guc_tables.h"']
    for h in headers_of(desc):
        out.append('#include "guc_vars/%s"' % h)
    out += ['', '#include <cfloat>', '', '/* ---- the variables the settings bind ---- */', '']
    for s in desc.settings:
        if s.owner:
            continue
        ctype = TYPES[s.type][0]
        sep = '' if ctype.endswith('*') else ' '
        init = ' = %s' % s.get('boot') if s.static_init else ''
        out.append('%s%s%s%s; /* %s */' % (ctype, sep, s.var, init, s.name))
    out.append('')
    out.append('const char *const config_group_names[] = {')
    for _, display, _, _ in desc.groups:
        out.append('    "%s",' % display)
    out += ['    nullptr,', '};', '']
    out.append('/* ---- the option tables of the enumerations ---- */')
    for name, opts in desc.options.items():
        out.append('')
        out.append('static const GucEnumChoice %s_options[] = {' % name)
        for label, value, hidden in opts:
            out.append('    {%s, %s, %s},' % (label, value, 'true' if hidden else 'false'))
        out.append('    {nullptr, 0, false},')
        out.append('};')
    out.append(PREAMBLE)
    for name, value in desc.consts:
        out.append('constexpr int %s = %s;' % (name, value))
    for name, text in desc.texts.items():
        out.append('constexpr const char *%s = "%s";' % (name, text))
    out += ['', '} // namespace']
    for type_, table in TABLES:
        record = TYPES[type_][1]
        out += ['', 'constinit %s %s[] = {' % (record, table)]
        for s in desc.settings:
            if s.type != type_:
                continue
            long_ = s.get('long')
            long_ = 'nullptr' if long_ is None else long_[1:] if long_.startswith('@') else c_string(long_)
            flags = ['GUC_FLAG_' + f.upper() for f in s.get('flags', '').split()]
            if 'unit' in s.keys:
                flags.append('GUC_UNIT_' + UNITS[s.get('unit')])
            gen = 'G("%s", QXC_%s, %s, %s, %s, %s)' % (
                s.name, s.get('context').upper(), s.get('group'), c_string(s.get('short')),
                long_, ' | '.join(flags) or '0')
            boot = s.get('boot')
            if type_ == 'string' and boot == 'null':
                boot = 'nullptr'
            hooks = ', '.join(s.get(h) or 'nullptr' for h in ('check', 'assign', 'show'))
            text = 'row<%s>(%s, &%s, %s, %s)' % (record, gen, s.var, boot, hooks)
            if type_ in ('int', 'real'):
                text = 'limits(%s, %s, %s)' % (text, s.get('min'), s.get('max'))
            if type_ == 'enum':
                text = 'choices(%s, %s_options)' % (text, s.get('options'))
            out.append('    %s,' % text)
        out += ['    {}, /* the end: a row whose name is null */', '};']
    return '\n'.join(out) + '\n'


def pad_to(text, column):
    """Tabs after text up to column (at least one)."""
    width = len(text.expandtabs(8))
    tabs = 1
    width = (width // 8 + 1) * 8
    while width < column:
        tabs += 1
        width += 8
    return text + '\t' * tabs


def emit_sample(desc):
    by_name = {s.name: s for s in desc.settings}
    headings = {name: heading for name, _, heading, _ in desc.groups}
    out = []
    for kind, value, _ in desc.layout:
        if kind == 'text':
            out.append(value)
        elif kind == 'blank':
            out.append('')
        elif kind == 'section':
            rule = '#' + '-' * 78
            out += ['', '', rule, '# ' + headings[value], rule, '']
        else:
            s = by_name[value]
            notes = list(s.notes)
            if s.get('context') == 'qxmaster' and not any(RESTART_NOTE in n for n in notes):
                notes.append(RESTART_NOTE)
            first = '#%s = %s' % (s.name.lower(), s.get('sample'))
            if notes:
                first = pad_to(first, NOTE_COLUMN) + '# ' + notes[0]
            out.append(first)
            for n in notes[1:]:
                out.append('\t' * (NOTE_COLUMN // 8) + '# ' + n)
    return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path) and open(path).read() == text:
        return
    with open(path + '.tmp', 'w') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--srcdir', required=True)
    ap.add_argument('--include-dir')
    ap.add_argument('--source-dir')
    ap.add_argument('--sample')
    ap.add_argument('--list-outputs', action='store_true',
                    help='print the generated headers, one a line, and stop')
    ap.add_argument('--check', action='store_true', help='check the description alone')
    a = ap.parse_args()
    try:
        desc = Description(os.path.join(a.srcdir, DEF))
        desc.check_files(a.srcdir)
    except DefError as e:
        sys.exit(str(e))
    if a.list_outputs:
        for h in headers_of(desc):
            print('header guc_vars/' + h)
        return
    if a.check:
        return
    for h in headers_of(desc):
        write_if_changed(os.path.join(a.include_dir, 'guc_vars', h), emit_header(desc, h))
    write_if_changed(os.path.join(a.include_dir, 'utils', 'guc_groups.h'), emit_groups(desc))
    write_if_changed(os.path.join(a.source_dir, 'guc_params_gen.cpp'), emit_source(desc))
    write_if_changed(a.sample, emit_sample(desc))


if __name__ == '__main__':
    main()
