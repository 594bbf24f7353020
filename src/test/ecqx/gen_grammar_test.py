#!/usr/bin/env python3
"""The preprocessor's grammar generator against the server grammar.

Every rule of the server grammar must have its counterpart in the generated
grammar; a rule added to the server grammar appears there; and a change to
a server alternative that the preprocessor changes stops the generation.
Usage: gen_grammar_test.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

src = os.path.abspath(sys.argv[1])
pre = os.path.join(src, 'src/interfaces/ecqx/preproc')
server = os.path.join(src, 'src/backend/parser/gram.y')
failures = []


def generate(gram, out):
    return subprocess.run(
        [sys.executable, os.path.join(pre, 'gen_preproc_gram.py'), gram,
         os.path.join(src, 'src/include/parser/kwlist.def'), os.path.join(pre, 'ecqx_kwlist.def'),
         os.path.join(pre, 'c_kwlist.def'), os.path.join(pre, 'preproc_tokens.h'),
         os.path.join(pre, 'embedded.y'), out], capture_output=True, text=True)


def rule_names(text):
    rules = text[text.index('\n%%\n') + 4:]
    return set(re.findall(r'^([a-z_][a-z_0-9]*):', rules, re.M))


with open(server) as f:
    server_text = f.read()
# Rules the preprocessor drops on purpose (its own program level replaces them).
dropped = {'statement_block', 'statement_list'}

with tempfile.TemporaryDirectory() as work:
    out = os.path.join(work, 'preproc.y')
    res = generate(server, out)
    if res.returncode != 0:
        failures.append('generation failed: ' + res.stderr)
    else:
        with open(out) as f:
            generated = rule_names(f.read())
        missing = sorted(rule_names(server_text) - dropped - generated)
        if missing:
            failures.append('server rules without a counterpart: ' + ', '.join(missing))

    # A new server rule reaches the preprocessor's grammar.
    changed = server_text.replace('\nstatement:\n    select_statement\n',
                                  '\nstatement:\n    select_statement\n    | brand_new_statement\n')
    changed = changed.replace('\npreparable_statement:', '\nbrand_new_statement:\n    CHECKPOINT INTO name\n'
                              '        { $$ = nullptr; }\n    ;\n\npreparable_statement:', 1)
    gram = os.path.join(work, 'gram.y')
    with open(gram, 'w') as f:
        f.write(changed)
    res = generate(gram, out)
    if res.returncode != 0:
        failures.append('a new server rule broke the generation: ' + res.stderr)
    else:
        with open(out) as f:
            text = f.read()
        if 'brand_new_statement:\n    CHECKPOINT INTO name\n        { $$ = cat_str(2, mm_strdup("checkpoint into"), $3); }' not in text:
            failures.append('the new server rule has no text-building counterpart')

    # An alternative the preprocessor changes disappears from the server rule.
    changed = server_text.replace('    | SHOW ALL              { $$ = makeShowStmt(pstrdup("all")); }\n', '')
    if changed == server_text:
        failures.append('test setup: SHOW ALL alternative not found in the server grammar')
    with open(gram, 'w') as f:
        f.write(changed)
    res = generate(gram, out)
    if res.returncode == 0 or 'show_statement: SHOW ALL' not in res.stderr:
        failures.append('a vanished changed alternative was not reported: ' + res.stderr)

for f in failures:
    print('FAIL ' + f)
sys.exit(1 if failures else 0)
