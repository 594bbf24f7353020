#!/usr/bin/env python3
"""Statement generator: src/backend/tcop/statements.def, one entry per
statement kind, becomes the server's table of statement kinds
(tcop/stmt_kinds_gen.h, included by utility.cpp) and qxsh's \\h table
(sql_help_gen.cpp).

A mistake in the description stops the build with `file:line: message`.
"""
import argparse
import os
import re
import sys

DEF = 'src/backend/tcop/statements.def'
TAGS = 'src/include/nodes/defs/tags.def'

LEVELS = {'ddl': 'LOGSTMT_DDL', 'mod': 'LOGSTMT_MOD', 'all': 'LOGSTMT_ALL'}
REFUSALS = {'read_only': 'UTILITY_REFUSE_READ_ONLY', 'in_recovery': 'UTILITY_REFUSE_IN_RECOVERY',
            'restricted': 'UTILITY_REFUSE_RESTRICTED', 'in_block': 'UTILITY_REFUSE_IN_BLOCK',
            'outside_block': 'UTILITY_REFUSE_OUTSIDE_BLOCK'}
# The record's fields that name routines, in the record's order.
ROUTINES = ['command_tag_of', 'log_level_of', 'returns_tuples', 'tuple_descriptor', 'contained_query', 'run']
KEYS = {'command_tag', 'command_tag_of', 'log_level', 'log_level_of', 'refuse', 'check_name',
        'returns_tuples', 'tuple_descriptor', 'contained_query', 'run', 'wrapper', 'help', 'see'}
ROUTINE = re.compile(r'[A-Za-z_]\w*(<[A-Za-z_]\w*>)?$')
HELP_NAME = re.compile(r'[A-Z]+( [A-Z]+)*$')


class DefError(Exception):
    pass


class Kind:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.keys = {}      # key -> (value, line)
        self.helps = []     # the entries described here
        self.sees = []      # (entry name, line): entries described at another kind
        self.wrapper = False

    def get(self, key):
        return self.keys[key][0] if key in self.keys else None


class Help:
    def __init__(self, name, kind, line):
        self.name, self.kind, self.line = name, kind, line
        self.summary = None
        self.synopsis = []


def read_tags(path):
    tags = {}
    for line in open(path):
        m = re.match(r'(\d+)\s+(\w+)\s*$', line)
        if m:
            tags[m.group(2)] = int(m.group(1))
    return tags


class Description:
    def __init__(self, path, tags):
        self.path = path
        self.tags = tags
        self.kinds = []
        self.parse(open(path).read().split('\n'))
        self.check()

    def err(self, line, msg):
        raise DefError('%s:%d: %s' % (self.path, line, msg))

    def parse(self, lines):
        kind = help_ = None
        for n, raw in enumerate(lines, 1):
            if not raw.strip() or raw.lstrip().startswith('#'):
                continue
            depth = len(raw) - len(raw.lstrip(' '))
            line = raw.strip()
            if depth == 0:
                word, _, rest = line.partition(' ')
                if word != 'kind' or not re.fullmatch(r'[A-Za-z_]\w*', rest.strip()):
                    self.err(n, 'kind NAME expected')
                kind = Kind(rest.strip(), n)
                self.kinds.append(kind)
                help_ = None
                continue
            if kind is None:
                self.err(n, 'indented line outside a kind')
            if depth > 4:
                if help_ is None:
                    self.err(n, 'a synopsis or summary line outside a help entry')
                if line.startswith('|'):
                    # The synopsis keeps its own indentation after "| ".
                    help_.synopsis.append(raw.lstrip()[2:].rstrip())
                elif line.startswith('summary '):
                    if help_.summary is not None:
                        self.err(n, 'help %s has two summaries' % help_.name)
                    help_.summary = line[len('summary '):].strip()
                else:
                    self.err(n, 'a help entry holds a summary line and "| " synopsis lines')
                continue
            help_ = None
            key, _, value = line.partition(' ')
            value = value.strip()
            if key not in KEYS:
                self.err(n, 'unknown key "%s" in kind %s' % (key, kind.name))
            if key == 'help':
                help_ = Help(value, kind, n)
                kind.helps.append(help_)
            elif key == 'see':
                kind.sees.append((value, n))
            elif key == 'wrapper':
                kind.wrapper = True
            else:
                if key in kind.keys:
                    self.err(n, '%s given twice for %s' % (key, kind.name))
                if not value:
                    self.err(n, '%s needs a value' % key)
                kind.keys[key] = (value, n)

    def check(self):
        seen, entries = {}, {}
        last = None
        for k in self.kinds:
            if k.name in seen:
                self.err(k.line, 'kind %s is already described at line %d' % (k.name, seen[k.name]))
            seen[k.name] = k.line
            if k.name not in self.tags:
                self.err(k.line, 'kind %s has no number in %s' % (k.name, TAGS))
            if last is not None and self.tags[k.name] <= self.tags[last.name]:
                self.err(k.line, 'kind %s comes before %s in node-tag order' % (k.name, last.name))
            last = k
            for plain, routine in (('command_tag', 'command_tag_of'), ('log_level', 'log_level_of')):
                if plain in k.keys and routine in k.keys:
                    self.err(k.line, 'kind %s gives both %s and %s' % (k.name, plain, routine))
                if plain not in k.keys and routine not in k.keys:
                    self.err(k.line, 'kind %s has no %s (or %s)' % (k.name, plain, routine))
            if k.get('log_level') is not None and k.get('log_level') not in LEVELS:
                self.err(k.keys['log_level'][1], 'log_level is one of ' + ', '.join(LEVELS))
            refusals = (k.get('refuse') or '').split()
            for r in refusals:
                if r not in REFUSALS:
                    self.err(k.keys['refuse'][1], 'unknown refusal %s (%s)' % (r, ' '.join(REFUSALS)))
            if any(r != 'read_only' for r in refusals) and 'check_name' not in k.keys:
                self.err(k.line, 'kind %s refuses more than read-only transactions and has no check_name'
                         % k.name)
            for key in ROUTINES:
                if key in k.keys and not ROUTINE.match(k.get(key)):
                    self.err(k.keys[key][1], '%s names a routine' % key)
            if ('returns_tuples' in k.keys) != ('tuple_descriptor' in k.keys):
                self.err(k.line, 'kind %s: returns_tuples and tuple_descriptor go together' % k.name)
            for h in k.helps:
                if not HELP_NAME.match(h.name):
                    self.err(h.line, 'a help entry is named by upper-case words: "%s"' % h.name)
                if h.name in entries:
                    self.err(h.line, 'help %s is already described at line %d' % (h.name, entries[h.name].line))
                if h.summary is None or not h.synopsis:
                    self.err(h.line, 'help %s needs a summary and a synopsis' % h.name)
                entries[h.name] = h
            if k.wrapper and (k.helps or k.sees):
                self.err(k.line, 'kind %s is a wrapper and has no help of its own' % k.name)
            if not k.wrapper and not k.helps and not k.sees:
                self.err(k.line, 'kind %s has no help: give it a help entry or see one' % k.name)
        for k in self.kinds:
            for name, n in k.sees:
                if name not in entries:
                    self.err(n, 'see %s: no such help entry' % name)
                if entries[name].kind is k:
                    self.err(n, 'see %s: the entry is this kind\'s own' % name)
        self.entries = sorted(entries.values(), key=lambda h: h.name)


def c_string(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def emit_kinds(desc):
    out = ['/* Generated by gen_statements.py from statements.def: do not edit. */',
           '/* One row per statement kind, in node-tag order (included by utility.cpp). */',
           'constexpr UtilityStmtKind kStmtKinds[] = {']
    for k in desc.kinds:
        fields = ['.tag = T_%s' % k.name]
        if k.get('command_tag') is not None:
            fields.append('.command_tag = %s' % c_string(k.get('command_tag')))
        if k.get('command_tag_of') is not None:
            fields.append('.command_tag_of = %s' % k.get('command_tag_of'))
        if k.get('log_level') is not None:
            fields.append('.log_level = %s' % LEVELS[k.get('log_level')])
        if k.get('log_level_of') is not None:
            fields.append('.log_level_of = %s' % k.get('log_level_of'))
        if k.get('refuse') is not None:
            fields.append('.refusals = %s' % ' | '.join(REFUSALS[r] for r in k.get('refuse').split()))
        if k.get('check_name') is not None:
            fields.append('.check_name = %s' % c_string(k.get('check_name')))
        for key in ROUTINES[2:]:
            if k.get(key) is not None:
                fields.append('.%s = %s' % (key, k.get(key)))
        out.append('    {%s},' % ', '.join(fields))
    out += ['};', '',
            '/* The statement kinds\' tags form one run of numbers; the index spans it. */',
            'constexpr int kFirstStmtTag = T_%s;' % desc.kinds[0].name,
            'constexpr int kLastStmtTag = T_%s;' % desc.kinds[-1].name]
    return '\n'.join(out) + '\n'


def emit_help(desc):
    out = ['/* Generated by gen_statements.py from statements.def: do not edit. */',
           '/*', ' * The SQL help table: one entry per SQL command, in alphabetical order of the',
           ' * names, with a one-line description and the syntax synopsis.', ' */',
           '#include "corvex_fe.h"', '', '#include "qxsh/sql_help.h"', '', 'namespace {', '',
           '/* Each builder appends one synopsis; the table keeps the entries\' order. */',
           '#define QXSH_SQL_SYNTAX(ident, text) \\',
           '    void ident(ZQExpBuffer buf) { appendZQExpBufferStr(buf, text); }', '']
    for i, h in enumerate(desc.entries):
        lines = [c_string(l)[:-1] + '\\n"' for l in h.synopsis[:-1]] + [c_string(h.synopsis[-1])]
        out.append('QXSH_SQL_SYNTAX(sql_help_%d,' % i)
        out.append('        ' + '\n        '.join(lines) + ')')
    out += ['#undef QXSH_SQL_SYNTAX', '', '} // namespace', '', 'const _helpStruct QL_HELP[] = {']
    for i, h in enumerate(desc.entries):
        out.append('    {%s, %s, sql_help_%d, %d},' % (c_string(h.name), c_string(h.summary), i, len(h.synopsis)))
    out += ['    {nullptr, nullptr, nullptr, 0},', '};', '',
            'const int QL_HELP_COUNT = %d;' % len(desc.entries)]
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
    ap.add_argument('--kinds', help='write the statement table here')
    ap.add_argument('--help-source', help='write qxsh\'s help table here')
    ap.add_argument('--check', action='store_true', help='check the description alone')
    a = ap.parse_args()
    try:
        desc = Description(os.path.join(a.srcdir, DEF), read_tags(os.path.join(a.srcdir, TAGS)))
    except DefError as e:
        sys.exit(str(e))
    if a.check:
        return
    if a.kinds:
        write_if_changed(a.kinds, emit_kinds(desc))
    if a.help_source:
        write_if_changed(a.help_source, emit_help(desc))


if __name__ == '__main__':
    main()
