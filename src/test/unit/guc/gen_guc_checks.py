#!/usr/bin/env python3
"""The settings generator's checks: each case breaks the real description in
one way and expects the build to stop with that entry's line and the reason.
Usage: gen_guc_checks.py SRCDIR"""
import os
import re
import sys
import tempfile

srcdir = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(srcdir, 'src/backend/utils/misc/gen'))
import gen_guc  # noqa: E402

REAL = open(os.path.join(srcdir, gen_guc.DEF)).read()
ENTRY = '''bool enable_seqscan
    var enable_seqscan header=optimizer/cost.h
    context user
    group QUERY_TUNING_METHOD
    short "Enables the planner's use of sequential-scan plans."
    boot true
    sample on
'''
assert ENTRY in REAL, 'the cases start from the enable_seqscan entry'


def extra(text):
    """A new entry after the real ones (before the layout)."""
    return lambda d: d.replace('\nlayout\n', '\n' + text + '\nlayout\n', 1)


def entry(old, new):
    """The enable_seqscan entry with old replaced by new."""
    return lambda d: d.replace(ENTRY, ENTRY.replace(old, new, 1), 1)


NEW = 'bool new_setting\n    var new_var header=none\n    context user\n    group UNGROUPED\n' \
      '    short "A new setting."\n    boot false\n'
CASES = [
    ('a name described twice (case folded)', extra(NEW.replace('new_setting', 'ENABLE_SEQSCAN')),
     r'setting ENABLE_SEQSCAN is already described at line \d+'),
    ('an unknown key', entry('    boot true\n', '    boot true\n    default true\n'),
     r'unknown key "default" in setting enable_seqscan'),
    ('a key given twice', entry('    boot true\n', '    boot true\n    boot false\n'),
     r'boot given twice for enable_seqscan'),
    ('a required key missing', entry('    group QUERY_TUNING_METHOD\n', ''),
     r'setting enable_seqscan has no group'),
    ('limits on a bool', entry('    boot true\n', '    boot true\n    min 0\n    max 1\n'),
     r'min and max are given for int and real settings alone'),
    ('an int without max', extra(NEW.replace('bool', 'int').replace('boot false', 'boot 0\n    min 0')),
     r'min and max are given for int and real settings alone, and for both'),
    ('an enum without known options',
     extra(NEW.replace('bool', 'enum').replace('boot false', 'boot 0\n    options nosuch')),
     r'no options nosuch'),
    ('options on a bool', entry('    boot true\n', '    boot true\n    options bytea_output\n'),
     r'options are given for enum settings alone'),
    ('options nobody uses', lambda d: d.replace('\nlayout\n', '\noptions orphan\n    a 1\n\nlayout\n', 1),
     r'options orphan are used by no setting'),
    ('a variable bound twice', extra(NEW.replace('new_var', 'enable_seqscan')),
     r'variable enable_seqscan is bound by enable_seqscan already'),
    ('a context that does not exist', entry('context user', 'context session'),
     r'context is one of internal, qxmaster'),
    ('an unknown flag', entry('    boot true\n', '    boot true\n    flags no_such_flag\n'),
     r'unknown flag no_such_flag'),
    ('a unit on a bool', entry('    boot true\n', '    boot true\n    unit ms\n'),
     r'unit \(int settings\)'),
    ('a bool boot value that is no truth value', entry('boot true', 'boot 1'),
     r'a bool boot value is true, false or a constant'),
    ('a var line without a place', entry('header=optimizer/cost.h', ''),
     r'var NAME header=HEADER\[,HEADER\]\|none or owner=FILE'),
    ('a sample line on a not_in_sample setting',
     entry('    sample on\n', '    flags not_in_sample\n    sample on\n'),
     r'enable_seqscan is marked not_in_sample'),
    ('notes without a sample line', entry('    sample on\n', '    note why\n'),
     r'enable_seqscan has notes but no sample line'),
    ('a sample line with no place in the layout', extra(NEW + '    sample off\n'),
     r'new_setting has a sample line but no place in the layout'),
    ('a layout name that is no setting', lambda d: d.rstrip('\n') + '\n    no_such_setting\n',
     r'the layout names no_such_setting, which is no setting'),
    ('a layout name without a sample line', lambda d: d.rstrip('\n') + '\n    is_superuser\n',
     r'is_superuser has no sample line'),
    ('a setting placed twice', lambda d: d.rstrip('\n') + '\n    enable_seqscan\n',
     r'enable_seqscan is placed at line \d+ already'),
    ('static-init on a string', extra(NEW.replace('bool', 'string').replace('boot false', 'boot ""\n    static-init')),
     r'static-init: string settings start null'),
    ('a setting in a group nobody declared', entry('group QUERY_TUNING_METHOD', 'group QUERY_TUNING_NEW'),
     r'group QUERY_TUNING_NEW is not declared \(a group line\)'),
    ('a group declared twice', lambda d: d.replace('\ngroup WAL "', '\ngroup LOGGING "', 1),
     r'group LOGGING is declared at line \d+ already'),
    ('a group line without its display name', lambda d: d.replace('group UNGROUPED "Ungrouped"', 'group UNGROUPED', 1),
     r'group CONSTANT "Display name" \[section HEADING\]'),
    ('a section naming a group without a heading',
     lambda d: d.replace('    section FILE_LOCATIONS\n', '    section CONN_AUTH_SETTINGS\n', 1),
     r'the layout\'s section CONN_AUTH_SETTINGS is no group with a section heading'),
    ('a section placed twice', lambda d: d.rstrip('\n') + '\n    section AUTOVACUUM\n',
     r'section AUTOVACUUM is placed at line \d+ already'),
    ('a heading without its section', lambda d: d.replace('    section LOCK_MANAGEMENT\n', '', 1),
     r'group LOCK_MANAGEMENT has a section heading but no section in the layout'),
    ('a header that does not exist', entry('header=optimizer/cost.h', 'header=optimizer/nosuch.h'),
     r'no header src/include/optimizer/nosuch.h'),
    ('an owner that does not define the variable',
     entry('header=optimizer/cost.h', 'owner=src/backend/utils/misc/guc.cpp'),
     r'src/backend/utils/misc/guc.cpp does not define enable_seqscan'),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, 'guc_params.def')
    for label, mutate, expected in CASES:
        broken = mutate(REAL)
        assert broken != REAL, label
        with open(path, 'w') as f:
            f.write(broken)
        try:
            gen_guc.Description(path).check_files(srcdir)
            message = None
        except gen_guc.DefError as e:
            message = str(e)
        if message is None or not re.match(re.escape(path) + r':\d+: ', message) or \
                not re.search(expected, message):
            print('FAIL %s: got %r, expected %r' % (label, message, expected))
            failures += 1
    # The real description passes, and the sample marks restart-only settings.
    desc = gen_guc.Description(os.path.join(srcdir, gen_guc.DEF))
    desc.check_files(srcdir)
    sample = gen_guc.emit_sample(desc)
    for s in desc.settings:
        if 'sample' in s.keys and s.get('context') == 'qxmaster':
            start = sample.index('#%s = ' % s.name.lower())
            block = sample[start:].split('\n#', 1)[0]
            if gen_guc.RESTART_NOTE not in block:
                print('FAIL %s: its sample lines do not say it needs a restart' % s.name)
                failures += 1
sys.exit(1 if failures else 0)
