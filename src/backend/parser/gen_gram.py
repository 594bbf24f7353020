#!/usr/bin/env python3
"""Completes the grammar from the keyword list: the keyword token
declarations and the four keyword-category rules are written where the
grammar holds their markers, so the keyword list stays the one source."""
import re
import sys

CATEGORIES = {
    'UNRESERVED_KEYWORD': '/*@UNRESERVED_KEYWORDS@*/',
    'COL_NAME_KEYWORD': '/*@COLUMN_NAME_KEYWORDS@*/',
    'TYPE_FUNC_NAME_KEYWORD': '/*@TYPE_OR_FUNCTION_NAME_KEYWORDS@*/',
    'RESERVED_KEYWORD': '/*@RESERVED_KEYWORDS@*/',
}


def main():
    kwlist, grammar_in, grammar_out = sys.argv[1:4]
    tokens = []
    by_category = {c: [] for c in CATEGORIES}
    pattern = re.compile(r'^QX_KEYWORD\("([a-z_]+)", ([A-Z_]+), ([A-Z_]+)\)$')
    with open(kwlist) as f:
        for line in f:
            m = pattern.match(line.strip())
            if not m:
                continue
            tokens.append(m.group(2))
            by_category[m.group(3)].append(m.group(2))
    with open(grammar_in) as f:
        text = f.read()
    lines = []
    for i in range(0, len(tokens), 8):
        lines.append('%token <keyword> ' + ' '.join(tokens[i:i + 8]))
    text = text.replace('/*@KEYWORD_TOKENS@*/', '\n'.join(lines))
    for category, marker in CATEGORIES.items():
        words = by_category[category]
        text = text.replace(marker, '\n    | '.join(words))
    text = text.replace('/*@UNRESERVED_KEYWORDS_BUT_SET@*/', '\n    | '.join(
        w for w in by_category['UNRESERVED_KEYWORD'] if w != 'SET'))
    if '/*@' in text:
        sys.exit('gen_gram.py: a marker was left unfilled')
    with open(grammar_out + '.tmp', 'w') as f:
        f.write(text)
    import os
    os.replace(grammar_out + '.tmp', grammar_out)


if __name__ == '__main__':
    main()
