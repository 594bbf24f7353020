#!/usr/bin/env python3
"""Writes the accent-removing rules: each letter whose canonical
decomposition is one base character followed only by non-spacing marks is
mapped to that base character. One "source replacement" line each, UTF-8,
in code point order.
    generate_rules.py OUTPUT-FILE
"""
import os
import sys
import unicodedata


def rules():
    for cp in range(0x80, sys.maxunicode + 1):
        ch = chr(cp)
        if not unicodedata.category(ch).startswith("L"):
            continue
        decomposed = unicodedata.normalize("NFD", ch)
        if len(decomposed) < 2:
            continue
        base, marks = decomposed[0], decomposed[1:]
        if all(unicodedata.category(m) == "Mn" for m in marks):
            yield ch, base


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_rules.py OUTPUT-FILE")
    out = sys.argv[1]
    with open(out + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        for src, repl in rules():
            f.write(f"{src}\t{repl}\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
