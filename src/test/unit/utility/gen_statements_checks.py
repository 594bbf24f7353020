#!/usr/bin/env python3
"""The statement generator's checks: each case breaks the real description in
one way and expects the build to stop with that entry's line and the reason.
Usage: gen_statements_checks.py SRCDIR"""
import os
import re
import sys
import tempfile

srcdir = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(srcdir, 'src/backend/tcop/gen'))
import gen_statements  # noqa: E402

REAL = open(os.path.join(srcdir, gen_statements.DEF)).read()
TAGS = gen_statements.read_tags(os.path.join(srcdir, gen_statements.TAGS))
ENTRY = '''kind CheckpointStmt
    command_tag CHECKPOINT
    log_level all
    run run_checkpoint
    help CHECKPOINT
        summary force a transaction log checkpoint
        | CHECKPOINT
'''
assert ENTRY in REAL, 'the cases start from the CheckpointStmt entry'


def entry(old, new):
    """The CheckpointStmt entry with old replaced by new."""
    return lambda d: d.replace(ENTRY, ENTRY.replace(old, new, 1), 1)


CASES = [
    ('a kind without help', entry('    help CHECKPOINT\n        summary force a transaction log checkpoint\n'
                                  '        | CHECKPOINT\n', ''),
     r'kind CheckpointStmt has no help: give it a help entry or see one'),
    ('a kind that sees an entry nobody describes', entry('    help CHECKPOINT\n', '    see CHECKPOINTS\n    help CHECKPOINT\n'),
     r'see CHECKPOINTS: no such help entry'),
    ('a kind that sees its own entry', entry('    help CHECKPOINT\n', '    see CHECKPOINT\n    help CHECKPOINT\n'),
     r'see CHECKPOINT: the entry is this kind\'s own'),
    ('a help entry described twice', entry('    help CHECKPOINT\n', '    help CHECKPOINT\n        summary again\n'
                                                                  '        | CHECKPOINT\n    help CHECKPOINT\n'),
     r'help CHECKPOINT is already described at line \d+'),
    ('a help entry without a synopsis', entry('        | CHECKPOINT\n', ''),
     r'help CHECKPOINT needs a summary and a synopsis'),
    ('a help entry without a summary', entry('        summary force a transaction log checkpoint\n', ''),
     r'help CHECKPOINT needs a summary and a synopsis'),
    ('a help entry in lower case', entry('    help CHECKPOINT\n', '    help Checkpoint\n'),
     r'a help entry is named by upper-case words: "Checkpoint"'),
    ('a wrapper with help', entry('    run run_checkpoint\n', '    run run_checkpoint\n    wrapper\n'),
     r'kind CheckpointStmt is a wrapper and has no help of its own'),
    ('a kind described twice', lambda d: d + '\n' + ENTRY.replace('CHECKPOINT\n        summary', 'CHECKPOINTS\n        summary'),
     r'kind CheckpointStmt is already described at line \d+'),
    ('a kind out of node-tag order', lambda d: d.replace(ENTRY, '', 1) + '\n' + ENTRY,
     r'kind CheckpointStmt comes before AlterExtensionContentsStmt in node-tag order'),
    ('a kind without a node tag', entry('kind CheckpointStmt', 'kind CheckpointNowStmt'),
     r'kind CheckpointNowStmt has no number in src/include/nodes/defs/tags.def'),
    ('a command tag given both ways', entry('    log_level all\n', '    command_tag_of checkpoint_tag\n    log_level all\n'),
     r'kind CheckpointStmt gives both command_tag and command_tag_of'),
    ('no log level', entry('    log_level all\n', ''),
     r'kind CheckpointStmt has no log_level \(or log_level_of\)'),
    ('a log level that does not exist', entry('log_level all', 'log_level none'),
     r'log_level is one of ddl, mod, all'),
    ('a refusal that does not exist', entry('    run run_checkpoint\n', '    refuse read_only in_standby\n    check_name CHECKPOINT\n    run run_checkpoint\n'),
     r'unknown refusal in_standby'),
    ('a refusal beyond read-only without check_name', entry('    run run_checkpoint\n', '    refuse in_recovery\n    run run_checkpoint\n'),
     r'kind CheckpointStmt refuses more than read-only transactions and has no check_name'),
    ('a routine that is an expression', entry('run run_checkpoint', 'run [](const UtilityCall &) {}'),
     r'run names a routine'),
    ('rows without their descriptor', entry('    run run_checkpoint\n', '    returns_tuples always_returns_tuples\n    run run_checkpoint\n'),
     r'kind CheckpointStmt: returns_tuples and tuple_descriptor go together'),
    ('an unknown key', entry('    run run_checkpoint\n', '    run run_checkpoint\n    snapshot none\n'),
     r'unknown key "snapshot" in kind CheckpointStmt'),
    ('a key given twice', entry('    log_level all\n', '    log_level all\n    log_level ddl\n'),
     r'log_level given twice for CheckpointStmt'),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, 'statements.def')
    for label, mutate, expected in CASES:
        broken = mutate(REAL)
        assert broken != REAL, label
        with open(path, 'w') as f:
            f.write(broken)
        try:
            gen_statements.Description(path, TAGS)
            message = None
        except gen_statements.DefError as e:
            message = str(e)
        if message is None or not re.match(re.escape(path) + r':\d+: ', message) or \
                not re.search(expected, message):
            print('FAIL %s: got %r, expected %r' % (label, message, expected))
            failures += 1
    # The real description passes; every kind but the wrappers reaches an entry of \h.
    desc = gen_statements.Description(os.path.join(srcdir, gen_statements.DEF), TAGS)
    names = {h.name for h in desc.entries}
    for k in desc.kinds:
        reached = [h.name for h in k.helps] + [name for name, _ in k.sees]
        if not k.wrapper and not reached:
            print('FAIL %s has no help' % k.name)
            failures += 1
        if not set(reached) <= names:
            print('FAIL %s reaches help that is not in the table' % k.name)
            failures += 1
sys.exit(1 if failures else 0)
