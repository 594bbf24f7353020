#!/usr/bin/env python3
"""Takes a regression run's new output into the expected file where, and only
where, the difference is the error-position display: a "LINE n: text" or
"QUERY:  text" line with a caret line under it, added after an error's
message (or a caret alone under an unchanged one-line "QUERY:  " line, or a
whole "QUERY:  " text replaced by its position's line). Anything else is
reported and nothing is written for that file.

  accept_positions.py [--write] RUNDIR INPUTDIR
    RUNDIR    the kept scratch directory of a failed scripts/regress.sh run
              (its results/ and expected/ as the driver compared them)
    INPUTDIR  the test directory (src/test/regress, contrib/NAME): each
              expected/NAME.out, or output/NAME.source, is updated in place
  accept_positions.py [--write] EXPECTED RESULT
              one file pair, for drivers that keep no expected/ copy

A shown line must be a piece of a line printed before it (the echoed
statement), so a display in the wrong place or of the wrong text is caught;
a display whose statement is not echoed (a program's own query) is accepted
with a warning to read. Exit status 1 when any file had other differences.
"""
import difflib
import os
import re
import sys

SEVERITY = re.compile(r"^(\S+:\d+: |\S+: )?(ERROR|WARNING|NOTICE|INFO|LOG|FATAL|PANIC|DEBUG\d?):  ")
LABEL = re.compile(r"^(LINE \d+: |QUERY:  )(.*)$")
CARET = re.compile(r"^( *)\^$")
OTHER_LABEL = re.compile(r"^(DETAIL|HINT|CONTEXT|LOCATION|QUERY|STATEMENT):  ")


def core(text):
    """The statement text a display shows, without its cut marks."""
    if text.startswith("..."):
        text = text[3:]
    if text.endswith("..."):
        text = text[:-3]
    return text


def blanked(line):
    return "".join(" " if ord(c) < 0x20 or ord(c) == 0x7F else c for c in line)


class Checker:
    def __init__(self, name):
        self.name = name
        self.problems = []
        self.warnings = []

    def problem(self, where, text):
        self.problems.append("%s:%d: %s" % (self.name, where + 1, text))

    def display_pairs(self, new, lo, hi, first_query_ok=False):
        """new[lo:hi] must be (display, caret) pairs; returns the displays."""
        shown = []
        i = lo
        while i < hi:
            if i == lo and first_query_ok and CARET.match(new[i]):
                shown.append((i - 1, new[i - 1]))
                self.check_caret(new, i, new[i - 1])
                i += 1
                continue
            m = LABEL.match(new[i])
            if m is None or i + 1 >= hi:
                self.problem(i, "added line is not a position display: %r" % new[i])
                return None
            self.check_caret(new, i + 1, new[i])
            shown.append((i, new[i]))
            i += 2
        return shown

    def check_caret(self, new, i, display):
        m = CARET.match(new[i])
        if m is None:
            self.problem(i, "no caret line under the display: %r" % new[i])
            return
        col = len(m.group(1))
        label = LABEL.match(display).group(1)
        if col < len(label) or col > len(display):
            self.problem(i, "caret in column %d outside the shown text %r" % (col, display))

    def check_placement(self, new, i, display):
        """After an error's message, and showing a piece of an earlier line."""
        label, text = LABEL.match(display).groups()
        j = i - 1
        # A statement's line comes right after the message (after another display's caret at most).
        while not label.startswith("QUERY") and j >= 0 and CARET.match(new[j]) and j > 0 and LABEL.match(new[j - 1]):
            j -= 2
        if not label.startswith("QUERY") and (j < 0 or not SEVERITY.match(new[j])):
            self.problem(i, "display not right after an error message: %r" % display)
            return
        while j >= 0 and j >= i - 12 and not SEVERITY.match(new[j]):
            if LABEL.match(new[j]) or CARET.match(new[j]):
                j -= 1
                continue
            if OTHER_LABEL.match(new[j]) and not label.startswith("QUERY"):
                break
            j -= 1
        if j < 0 or j < i - 12 or not SEVERITY.match(new[j]):
            self.problem(i, "display not after an error message: %r" % display)
            return
        piece = core(text)
        if label.startswith("QUERY") or not piece.strip():
            return
        for k in range(j - 1, max(-1, j - 400), -1):
            if piece in blanked(new[k]):
                return
        self.warnings.append("%s:%d: statement not echoed before it, read it: %r" % (self.name, i + 1, display))


def check(expected, result, name):
    """The opcodes from expected to result when they are all position displays, else None."""
    c = Checker(name)
    sm = difflib.SequenceMatcher(None, expected, result, autojunk=False)
    ops = sm.get_opcodes()
    for tag, i1, i2, j1, j2 in ops:
        if tag == "equal":
            continue
        if tag == "delete":
            c.problem(j1, "lines removed: %r" % expected[i1:i2])
            continue
        if tag == "insert":
            lone_caret = j1 > 0 and new_is_query(result[j1 - 1])
            shown = c.display_pairs(result, j1, j2, first_query_ok=lone_caret)
        else:  # replace: only a whole internal query for its position's line
            old = expected[i1:i2]
            shown = c.display_pairs(result, j1, j2)
            if not old[0].startswith("QUERY:  ") or any(
                SEVERITY.match(l) or OTHER_LABEL.match(l) for l in old[1:]
            ):
                c.problem(j1, "lines changed: %r -> %r" % (old, result[j1:j2]))
                continue
            if shown is not None:
                queries = [d for _, d in shown if d.startswith("QUERY:  ")]
                text = blanked("\n".join([old[0][len("QUERY:  "):]] + old[1:]))
                if len(queries) != 1 or core(queries[0][len("QUERY:  "):]) not in text:
                    c.problem(j1, "query display %r is not a line of %r" % (queries, old))
        if shown is not None:
            for i, d in shown:
                c.check_placement(result, i, d)
    return c, ops


def new_is_query(line):
    return line.startswith("QUERY:  ")


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "surrogateescape").split("\n")


def write_lines(path, lines):
    with open(path, "wb") as f:
        f.write("\n".join(lines).encode("utf-8", "surrogateescape"))


def apply(tree_lines, result, ops, replacements):
    """The tree's file with the result's added lines, its own lines kept (a .source keeps its @names@)."""
    out = []
    for tag, i1, i2, j1, j2 in ops:
        if tag == "equal":
            out.extend(tree_lines[i1:i2])
            continue
        for line in result[j1:j2]:
            for value, name in replacements:
                if value:
                    line = line.replace(value, name)
            out.append(line)
    return out


def one(expected_path, result_path, tree_path, replacements, write):
    expected = read_lines(expected_path)
    result = read_lines(result_path)
    tree = read_lines(tree_path)
    if len(tree) != len(expected):
        print("%s: the tree's file and the compared one differ in length; left alone" % tree_path)
        return False
    c, ops = check(expected, result, tree_path)
    for w in c.warnings:
        print("warning: " + w)
    if c.problems:
        for p in c.problems:
            print(p)
        return False
    if any(tag != "equal" for tag, *_ in ops):
        print("%s: %s" % ("updated" if write else "would update", tree_path))
        if write:
            write_lines(tree_path, apply(tree, result, ops, replacements))
    return True


TOKEN = re.compile(r"@[A-Za-z_]+@")


def learn_replacements(source, converted):
    """What the driver put for each @name@ of a .source file, from lines holding one name."""
    found = {}
    for s, c in zip(source, converted):
        tokens = TOKEN.findall(s)
        if len(tokens) != 1:
            continue
        before, after = s.split(tokens[0], 1)
        if c.startswith(before) and c.endswith(after) and len(c) >= len(before) + len(after):
            found.setdefault(tokens[0], c[len(before):len(c) - len(after)])
    # Longest value first, so that no value is cut by a shorter one inside it.
    return sorted(((v, k) for k, v in found.items() if v), key=lambda p: -len(p[0]))


def main(argv):
    write = "--write" in argv
    args = [a for a in argv if a != "--write"]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ok = True
    if os.path.isdir(args[0]):
        rundir, inputdir = args
        inputdir = os.path.abspath(inputdir)
        results = os.path.join(rundir, "results")
        for name in sorted(os.listdir(results)):
            if not name.endswith(".out"):
                continue
            test = name[:-4]
            out = os.path.join(inputdir, "expected", name)
            source = os.path.join(inputdir, "output", test + ".source")
            compared = out
            tree = out
            if not os.path.exists(out) and os.path.exists(source):
                compared = os.path.join(rundir, "expected", name)
                tree = source
            if not os.path.exists(compared):
                continue
            replacements = learn_replacements(read_lines(tree), read_lines(compared)) if tree == source else []
            if not os.path.exists(compared):
                continue
            ok &= one(compared, os.path.join(results, name), tree, replacements, write)
    else:
        ok = one(args[0], args[1], args[0], [], write)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
