#!/usr/bin/env python3
"""Builds the preprocessor's grammar from the server's.

Every rule of the server grammar (src/backend/parser/gram.y) is copied with
its actions replaced by ones that rebuild the phrase as text: keywords in
lower case, punctuation as written, the parts joined by single blanks. The
embedded-SQL and C rules, and the few places where the preprocessor's SQL
layer differs, come from embedded.y: its "%%changes" section names each
changed alternative of a server rule by its symbols, so a server rule that
changes under such a change stops the build instead of going astray.

Usage: gen_preproc_gram.py SERVER_GRAM KWLIST ECQX_KWLIST C_KWLIST TOKENS_H EMBEDDED OUT
"""
import os
import re
import sys

# Server tokens that the preprocessor's lexer spells differently: the
# replacement symbol, and how its text enters the phrase (None: its value).
SERVER_TOKENS = {
    'IDENTIFIER': ('ecqx_ident', None),
    'STRING_LITERAL': ('ecqx_sconst', None),
    'FLOAT_LITERAL': ('NUMBER_CONST', None),
    'INTEGER_LITERAL': ('INTEGER_CONST', None),
    'BIT_LITERAL': ('BIT_STRING_CONST', None),
    'HEX_LITERAL': ('HEX_STRING_CONST', None),
    'OPERATOR_SYMBOL': ('OPERATOR_SYMBOL', None),
    'PARAMETER_REF': ('PARAMETER', None),
    'CAST_OPERATOR': ('CAST_OP', '::'),
    'DOUBLE_DOT': ('DOUBLE_DOT', '..'),
    'ASSIGN_OPERATOR': ('ASSIGN_OP', ':='),
    'NULLS_FIRST_WORDS': ('NULLS_FIRST', 'nulls first'),
    'NULLS_LAST_WORDS': ('NULLS_LAST', 'nulls last'),
    'WITH_TIME_WORDS': ('WITH_TIME', 'with time'),
    'POSTFIX_PRECEDENCE': ('POSTFIX_PRECEDENCE', ''),
    'UNARY_MINUS_PRECEDENCE': ('UNARY_MINUS_PRECEDENCE', ''),
}
# Lookahead precedence of an identifier holds for every identifier token.
IDENTIFIER_TOKENS = 'IDENTIFIER QUOTED_TEXT UNICODE_IDENTIFIER'

# Tokens whose semantic value is a string.
STRING_TOKENS = {
    'IDENTIFIER', 'HOST_VARIABLE', 'INTEGER_CONST', 'NUMBER_CONST', 'STRING_CONST',
    'ESCAPE_STRING_CONST', 'NATIONAL_STRING_CONST', 'UNICODE_STRING_CONST', 'UNICODE_IDENTIFIER',
    'DOLLAR_STRING_CONST', 'BIT_STRING_CONST', 'HEX_STRING_CONST', 'QUOTED_TEXT', 'OPERATOR_SYMBOL',
    'PARAMETER', 'IP_ADDRESS', 'CPP_DIRECTIVE', 'C_OTHER',
}

CATEGORY_MARKERS = {
    '/*@UNRESERVED_KEYWORDS@*/': '@UNRESERVED_KEYWORD',
    '/*@COLUMN_NAME_KEYWORDS@*/': '@COL_NAME_KEYWORD',
    '/*@TYPE_OR_FUNCTION_NAME_KEYWORDS@*/': '@TYPE_FUNC_NAME_KEYWORD',
    '/*@RESERVED_KEYWORDS@*/': '@RESERVED_KEYWORD',
    '/*@UNRESERVED_KEYWORDS_BUT_SET@*/': '@UNRESERVED_KEYWORD_BUT_SET',
}

# Words the C declaration rules use: out of the SQL keyword categories, and
# let back in by name where embedded.y says so.
TAKEN_OUT = {'CHAR', 'INT', 'VALUES', 'CONNECTION', 'CURRENT', 'INPUT', 'DAY', 'HOUR', 'MINUTE',
             'MONTH', 'SECOND', 'YEAR', 'TO', 'UNION'}


class GrammarError(Exception):
    pass


def read_keywords(path):
    pattern = re.compile(r'^QX_KEYWORD\("([A-Za-z_]+)", ([A-Z_]+), ([A-Z_]+)\)$')
    out = []
    with open(path) as f:
        for line in f:
            m = pattern.match(line.strip())
            if m:
                out.append((m.group(1), m.group(2), m.group(3)))
    return out


def read_token_order(path):
    """The named tokens of the lexer's enumeration, before the keyword lists."""
    with open(path) as f:
        text = f.read()
    body = text[text.index('TK_FIRST_NAMED = 258,'):text.index('#define QX_KEYWORD')]
    names = []
    for n in re.findall(r'\bTK_([A-Z_]+)\b', body):
        if n != 'FIRST_NAMED' and n not in names:
            names.append(n)
    return names


def tokenize(text):
    """Tokens of a grammar section: names, 'c', :, |, ;, %empty, %prec, =>, {action}."""
    toks = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            if j < 0:
                raise GrammarError('unterminated comment')
            i = j + 2
        elif text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j + 1
        elif c == '{':
            j = skip_action(text, i)
            toks.append(('action', text[i:j]))
            i = j
        elif c == "'":
            m = re.match(r"'(\\.|[^'\\])'", text[i:])
            if not m:
                raise GrammarError('bad character literal at ' + text[i:i + 10])
            toks.append(('char', m.group(0)))
            i += len(m.group(0))
        elif text.startswith('=>', i):
            toks.append(('arrow', '=>'))
            i += 2
        elif c in ':|;':
            toks.append((c, c))
            i += 1
        elif c == '%' or c == '@' or c.isalpha() or c == '_':
            m = re.match(r'[%@]?[A-Za-z_][A-Za-z0-9_]*', text[i:])
            toks.append(('name', m.group(0)))
            i += len(m.group(0))
        elif c == '<':
            j = text.index('>', i)
            toks.append(('tag', text[i:j + 1]))
            i = j + 1
        else:
            raise GrammarError('unexpected character %r near %r' % (c, text[i:i + 30]))
    return toks


def skip_action(text, i):
    depth = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                return i + 1
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            i = j
        elif text.startswith('/*', i):
            i = text.index('*/', i + 2) + 1
        elif text.startswith('//', i):
            i = text.index('\n', i)
        i += 1
    raise GrammarError('unterminated action')


class Alt:
    def __init__(self, symbols, prec, action):
        self.symbols = symbols
        self.prec = prec
        self.action = action

    def key(self):
        return ' '.join(self.symbols) if self.symbols else '%empty'


def parse_alternatives(toks, pos):
    """Alternatives up to the ';' that ends the rule; returns (alts, pos after ';')."""
    alts = []
    symbols, prec, action = [], None, None
    while True:
        kind, val = toks[pos]
        if kind == ';' or kind == '|':
            alts.append(Alt(symbols, prec, action))
            symbols, prec, action = [], None, None
            pos += 1
            if kind == ';':
                return alts, pos
        elif kind == 'action':
            if action is not None:
                raise GrammarError('two actions in one alternative')
            action = val
            pos += 1
        elif action is not None:
            raise GrammarError('mid-rule actions are not supported (before %s)' % val)
        elif val == '%empty':
            pos += 1
        elif val == '%prec':
            prec = toks[pos + 1][1]
            pos += 2
        elif kind in ('name', 'char'):
            symbols.append(val)
            pos += 1
        else:
            raise GrammarError('unexpected %s in a rule' % val)


def parse_rules(text):
    toks = tokenize(text)
    rules = {}
    order = []
    pos = 0
    while pos < len(toks):
        kind, name = toks[pos]
        if kind != 'name' or toks[pos + 1][0] != ':':
            raise GrammarError('rule expected at %s' % name)
        alts, pos = parse_alternatives(toks, pos + 2)
        if name in rules:
            raise GrammarError('rule %s defined twice' % name)
        rules[name] = alts
        order.append(name)
    return rules, order


def split_sections(text):
    first = text.index('\n%%\n')
    rest = text[first + 4:]
    second = rest.find('\n%%\n')
    if second < 0:
        return text[:first], rest, ''
    return text[:first], rest[:second], rest[second + 4:]


def parse_changes(text):
    """The @action, @replace, @add, @drop, @droprule and @type entries."""
    toks = tokenize(text)
    changes = []
    pos = 0
    while pos < len(toks):
        kind, word = toks[pos]
        if word == '@droprule':
            pos += 1
            while pos < len(toks) and toks[pos][0] == 'name' and not toks[pos][1].startswith('@'):
                changes.append(('droprule', toks[pos][1], None, None, None))
                pos += 1
            continue
        if word == '@type':
            tag = toks[pos + 1][1]
            pos += 2
            while pos < len(toks) and toks[pos][0] == 'name' and not toks[pos][1].startswith('@'):
                changes.append(('type', toks[pos][1], tag, None, None))
                pos += 1
            continue
        if word == '@default':
            rule = toks[pos + 1][1]
            changes.append(('default', rule, None, None, toks[pos + 2][1]))
            pos += 3
            continue
        if word not in ('@action', '@replace', '@add', '@drop'):
            raise GrammarError('change expected at %s' % word)
        rule = toks[pos + 1][1]
        if toks[pos + 2][0] != ':':
            raise GrammarError('%s %s: ":" expected' % (word, rule))
        pos += 3
        old, new, prec, action = [], [], None, None
        target = new if word == '@add' else old
        while pos < len(toks) and not (toks[pos][0] == 'name' and toks[pos][1].startswith('@')):
            k, v = toks[pos]
            if k == 'arrow':
                target = new
            elif k == 'action':
                action = v
            elif v == '%prec':
                prec = toks[pos + 1][1]
                pos += 1
            elif v != '%empty':
                target.append(v)
            pos += 1
        changes.append((word[1:], rule, old, (new, prec), action))
    return changes


def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


class Generator:
    def __init__(self, kw_sql, kw_ecqx, kw_c, token_order):
        self.kw_sql = kw_sql
        self.spelling = {}
        for name, tok, _ in kw_sql + kw_ecqx:
            self.spelling.setdefault(tok, name)
        for name, tok, _ in kw_c:
            self.spelling.setdefault(tok, name)
        self.token_order = token_order

    def map_symbol(self, sym, nonterminals):
        """(output symbol, literal text or None when the value is used)."""
        if sym.startswith("'"):
            ch = sym[1:-1]
            if ch.startswith('\\'):
                ch = ch[1:]
            return sym, ch
        if sym in SERVER_TOKENS:
            return SERVER_TOKENS[sym]
        if sym in self.spelling and sym not in nonterminals:
            return sym, self.spelling[sym]
        if sym in nonterminals:
            return sym, None
        raise GrammarError('unknown symbol %s' % sym)

    def text_expression(self, symbols, nonterminals):
        pieces = []
        literal = None
        for i, sym in enumerate(symbols, 1):
            _, text = self.map_symbol(sym, nonterminals)
            if text is None:
                if literal:
                    pieces.append('mm_strdup(%s)' % c_string(literal))
                literal = None
                pieces.append('$%d' % i)
            elif text:
                literal = text if not literal else literal + ' ' + text
        if literal:
            pieces.append('mm_strdup(%s)' % c_string(literal))
        if not pieces:
            return 'mm_strdup("")'
        if len(pieces) == 1:
            return pieces[0]
        return 'cat_str(%d, %s)' % (len(pieces), ', '.join(pieces))

    def category_alts(self, marker):
        category = marker[1:]
        but_set = category == 'UNRESERVED_KEYWORD_BUT_SET'
        if but_set:
            category = 'UNRESERVED_KEYWORD'
        alts = []
        for _, tok, cat in self.kw_sql:
            if cat != category or tok in TAKEN_OUT or (but_set and tok == 'SET'):
                continue
            alts.append(Alt([tok], None, None))
        return alts


def generate(server_path, kwlist, ecqx_kwlist, c_kwlist, tokens_h, embedded_path):
    with open(server_path) as f:
        server = f.read()
    for marker, word in CATEGORY_MARKERS.items():
        server = server.replace(marker, word)
    prologue, rules_text, _ = split_sections(server)
    rules, order = parse_rules(rules_text)

    gen = Generator(read_keywords(kwlist), read_keywords(ecqx_kwlist), read_keywords(c_kwlist),
                    read_token_order(tokens_h))
    for name in order:
        expanded = []
        for alt in rules[name]:
            if len(alt.symbols) == 1 and alt.symbols[0].startswith('@'):
                expanded.extend(gen.category_alts(alt.symbols[0]))
            else:
                expanded.append(alt)
        rules[name] = expanded
    nonterminals = set(order)

    with open(embedded_path) as f:
        embedded = f.read()
    if '\n%%changes\n' not in embedded:
        raise GrammarError('embedded.y has no %%changes section')
    embedded, changes_text = embedded.split('\n%%changes\n')
    changes = parse_changes(changes_text)

    # Changes are applied by the symbols of the server alternative they name.
    dropped_rules = set()
    types = {}
    added = {}
    defaults = {}
    for kind, rule, old, new, action in changes:
        if kind == 'droprule':
            if rule not in rules:
                raise GrammarError('@droprule %s: the server grammar has no such rule' % rule)
            dropped_rules.add(rule)
            continue
        if kind == 'type':
            if rule not in rules:
                raise GrammarError('@type %s: the server grammar has no such rule' % rule)
            types[rule] = old
            continue
        if rule not in rules:
            raise GrammarError('@%s %s: the server grammar has no such rule' % (kind, rule))
        if kind == 'default':
            defaults[rule] = action
            continue
        if kind == 'add':
            added.setdefault(rule, []).append((new[0], new[1], action))
            continue
        key = ' '.join(old) if old else '%empty'
        match = [a for a in rules[rule] if a.key() == key]
        if not match:
            raise GrammarError('@%s %s: %s: the server rule has no such alternative '
                               '(the server grammar changed; review the change)' % (kind, rule, key))
        alt = match[0]
        if kind == 'drop':
            rules[rule] = [a for a in rules[rule] if a is not alt]
        elif kind == 'action':
            alt.override = action
        elif kind == 'replace':
            alt.replacement = (new[0], new[1], action)

    out = []
    out.append('/* Generated by gen_preproc_gram.py from the server grammar and embedded.y; '
               'do not edit. */\n')
    head, ecqx_rules, epilogue = split_sections(embedded)

    token_lines = []
    number = 258
    for name in gen.token_order:
        tag = '<str> ' if name in STRING_TOKENS else ''
        token_lines.append('%%token %s%s %d' % (tag, name, number))
        number += 1
    for _, tok, _ in gen.kw_sql + read_keywords(ecqx_kwlist):
        token_lines.append('%%token %s %d' % (tok, number))
        number += 1
    token_lines.append('%token POSTFIX_PRECEDENCE UNARY_MINUS_PRECEDENCE')

    prec_lines = []
    for line in prologue.split('\n'):
        m = re.match(r'^(%left|%right|%nonassoc)\s+(.*)$', line.strip())
        if not m:
            continue
        words = []
        for w in m.group(2).split():
            if w == 'IDENTIFIER':
                words.append(IDENTIFIER_TOKENS)
            elif w in SERVER_TOKENS:
                words.append(SERVER_TOKENS[w][0])
            else:
                words.append(w)
        prec_lines.append(m.group(1) + ' ' + ' '.join(words))

    type_lines = []
    kept = [r for r in order if r not in dropped_rules]
    by_tag = {}
    for r in kept:
        by_tag.setdefault(types.get(r, '<str>'), []).append(r)
    for tag, names in by_tag.items():
        for i in range(0, len(names), 6):
            type_lines.append('%%type %s %s' % (tag, ' '.join(names[i:i + 6])))

    if '/*@TOKENS@*/' not in head or '/*@SERVER_RULES@*/' not in ecqx_rules:
        raise GrammarError('embedded.y lacks its markers')
    head = head.replace('/*@TOKENS@*/', '\n'.join(token_lines))
    head = head.replace('/*@SERVER_TYPES@*/', '\n'.join(type_lines))
    head = head.replace('/*@PRECEDENCE@*/', '\n'.join(prec_lines))

    rule_lines = []
    for name in kept:
        alts = rules[name]
        lines = []
        for alt in alts:
            if hasattr(alt, 'replacement'):
                syms, prec, action = alt.replacement
                lines.append(' '.join(syms) or '%empty')
                if prec:
                    lines[-1] += ' %prec ' + prec
                lines[-1] += '\n        ' + action
                continue
            syms = [gen.map_symbol(s, nonterminals)[0] for s in alt.symbols]
            text = ' '.join(syms) if syms else '%empty'
            if alt.prec:
                text += ' %prec ' + gen.map_symbol(alt.prec, nonterminals)[0]
            text_expr = gen.text_expression(alt.symbols, nonterminals)
            action = getattr(alt, 'override', None) or defaults.get(name)
            if action is None:
                action = '{ $$ = %s; }' % text_expr
            action = action.replace('@TEXT@', text_expr)
            lines.append(text + '\n        ' + action)
        for syms, prec, action in added.get(name, []):
            text = ' '.join(syms) or '%empty'
            if prec:
                text += ' %prec ' + prec
            lines.append(text + '\n        ' + (action or '{ $$ = $1; }'))
        if not lines:
            raise GrammarError('rule %s has no alternative left' % name)
        rule_lines.append(name + ':\n    ' + '\n    | '.join(lines) + '\n    ;\n')
    ecqx_rules = ecqx_rules.replace('/*@SERVER_RULES@*/', '\n'.join(rule_lines))

    def words(m):
        alts = ['%s { $$ = mm_strdup(%s); }' % (w, c_string(gen.spelling[w])) for w in m.group(2).split()]
        return m.group(1) + ':\n    ' + '\n    | '.join(alts) + '\n    ;\n'
    ecqx_rules = re.sub(r'/\*@WORDS ([a-z_]+): ([A-Z_ ]+)@\*/', words, ecqx_rules)

    asserts = ['static_assert((int) GT_%s == (int) TK_%s, "token codes of lexer and grammar differ");'
               % (t, t) for t in gen.token_order]
    asserts += ['static_assert((int) GT_%s == (int) TK_%s, "token codes of lexer and grammar differ");'
                % (tok, tok) for _, tok, _ in gen.kw_sql + read_keywords(ecqx_kwlist)]
    epilogue = epilogue.replace('/*@TOKEN_CHECKS@*/', '\n'.join(asserts))

    out.append(head)
    out.append('\n%%\n')
    out.append(ecqx_rules)
    out.append('\n%%\n')
    out.append(epilogue)
    return ''.join(out), kept


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    try:
        text, _ = generate(*sys.argv[1:7])
    except GrammarError as e:
        sys.exit('gen_preproc_gram.py: %s' % e)
    out = sys.argv[7]
    with open(out + '.tmp', 'w') as f:
        f.write(text)
    os.replace(out + '.tmp', out)


if __name__ == '__main__':
    main()
