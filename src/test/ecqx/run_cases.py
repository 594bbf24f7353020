#!/usr/bin/env python3
"""Runs the preprocessor's command-line cases of a table file.

A case starts with "### name". Then, in any order:
  $ ecqx ARGS          the command (shell words; "ecqx" is the program)
  < file NAME          an input file, its lines follow as "| text" ("|" alone: empty)
  < stdin              standard input, lines as above
  > stdout / > stderr  the exact output, lines as above
  > stdout-has / > stderr-has   lines that must appear, in this order
  > status N           the exit status
  > file NAME          the exact content of a file after the run
  > file-has NAME      lines that must appear in the file, in this order
  > no-file NAME       the file must not exist
  > cpp-line NAME WORD N   after "cc -E" of file NAME, the line holding WORD
                       is line N of the input it came from
  > compiles NAME      file NAME passes "cc -std=c99 -Wall -fsyntax-only" against
                       the run-time headers
A content line "@NEST N" stands for N struct definitions nested in one another.
Each case runs in an empty directory of its own.
"""
import os
import shlex
import subprocess
import sys
import tempfile


def parse(path):
    cases = []
    case = None
    block = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("|"):
                if block is None:
                    raise SystemExit(f"{path}: content line outside a block: {line}")
                text = line[2:] if line.startswith("| ") else line[1:]
                if text.startswith("@NEST "):
                    n = int(text.split()[1])
                    text = "".join(f"struct s{i} {{ " for i in range(n)) + "int x; " + \
                        "".join(f"}} m{i}; " for i in reversed(range(n)))
                block.append(text)
                continue
            block = None
            if line.startswith("### "):
                case = {"name": line[4:], "files": {}, "checks": []}
                cases.append(case)
            elif line.startswith("$ "):
                case["argv"] = shlex.split(line[2:])
            elif line.startswith("< "):
                words = line[2:].split()
                block = []
                if words[0] == "file":
                    case["files"][words[1]] = block
                else:
                    case["stdin"] = block
            elif line.startswith("> "):
                words = line[2:].split()
                block = []
                case["checks"].append((words, block))
            elif line.strip() == "" or line.startswith("#"):
                continue
            else:
                raise SystemExit(f"{path}: cannot read line: {line}")
    return cases


def text_of(lines):
    return "".join(l + "\n" for l in lines)


def contains_in_order(text, lines):
    pos = 0
    for l in lines:
        i = text.find(l, pos)
        if i < 0:
            return l
        pos = i + len(l)
    return None


def cpp_line(path, word, include_dir):
    out = subprocess.run(["cc", "-E", "-I", include_dir, path], capture_output=True, text=True)
    if out.returncode != 0:
        return f"cc -E failed: {out.stderr}"
    line = 0
    for l in out.stdout.split("\n"):
        if l.startswith("# "):
            parts = l.split()
            if len(parts) >= 2 and parts[1].isdigit():
                line = int(parts[1])
                continue
        if word in l:
            return line
        line += 1
    return f"{word} not found"


def run_case(case, ecqx, include_dir):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name, lines in case["files"].items():
            full = os.path.join(work, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text_of(lines))
        # The program runs under its plain name, found on the path, as messages quote argv[0].
        argv = case["argv"]
        env = dict(os.environ, PATH=os.path.dirname(ecqx) + os.pathsep + os.environ.get("PATH", ""),
                   LC_ALL="C")
        stdin = text_of(case["stdin"]) if "stdin" in case else ""
        try:
            res = subprocess.run(argv, executable=ecqx, cwd=work, input=stdin, capture_output=True, text=True,
                                 env=env, timeout=120)
        except subprocess.TimeoutExpired:
            return ["did not finish within 120 seconds"]
        for words, lines in case["checks"]:
            kind = words[0]
            if kind in ("stdout", "stderr"):
                got = res.stdout if kind == "stdout" else res.stderr
                if got != text_of(lines):
                    failures.append(f"{kind} differs:\n--- expected\n{text_of(lines)}--- got\n{got}")
            elif kind in ("stdout-has", "stderr-has"):
                got = res.stdout if kind == "stdout-has" else res.stderr
                missing = contains_in_order(got, lines)
                if missing is not None:
                    failures.append(f"{kind}: missing {missing!r} in:\n{got}")
            elif kind == "status":
                if res.returncode != int(words[1]):
                    failures.append(f"status {res.returncode}, expected {words[1]}; stderr:\n{res.stderr}")
            elif kind in ("file", "file-has"):
                full = os.path.join(work, words[1])
                if not os.path.exists(full):
                    failures.append(f"file {words[1]} missing")
                    continue
                with open(full, encoding="utf-8") as f:
                    got = f.read()
                if kind == "file" and got != text_of(lines):
                    failures.append(f"file {words[1]} differs:\n--- expected\n{text_of(lines)}--- got\n{got}")
                if kind == "file-has":
                    missing = contains_in_order(got, lines)
                    if missing is not None:
                        failures.append(f"file {words[1]}: missing {missing!r} in:\n{got}")
            elif kind == "no-file":
                if os.path.exists(os.path.join(work, words[1])):
                    failures.append(f"file {words[1]} exists")
            elif kind == "cpp-line":
                got = cpp_line(os.path.join(work, words[1]), words[2], include_dir)
                if got != int(words[3]):
                    failures.append(f"cpp line of {words[2]}: {got}, expected {words[3]}")
            elif kind == "compiles":
                out = subprocess.run(["cc", "-std=c99", "-Wall", "-fsyntax-only", "-I", include_dir,
                                      os.path.join(work, words[1])], capture_output=True, text=True)
                if out.returncode != 0:
                    failures.append(f"{words[1]} does not compile:\n{out.stderr}")
            else:
                failures.append(f"unknown check {kind}")
    return failures


def main():
    ecqx, table, include_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    cases = parse(table)
    failed = 0
    for case in cases:
        failures = run_case(case, ecqx, include_dir)
        if failures:
            failed += 1
            print(f"FAIL {case['name']}")
            for f in failures:
                print("  " + f.replace("\n", "\n  "))
        else:
            print(f"ok   {case['name']}")
    print(f"{len(cases) - failed} of {len(cases)} cases passed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
