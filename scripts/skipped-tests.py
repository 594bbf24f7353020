#!/usr/bin/env python3
"""Lists the unit tests CTest skipped, with the reason each printed, from
CTest's JUnit report; in CI also compares with the tests that ran in the
last green run on this machine.

  skipped-tests.py REPORT                 list the skipped tests
  skipped-tests.py REPORT --compare FILE  also fail (exit 1) when a test that
                                          ran in FILE's run is skipped now
  skipped-tests.py REPORT --record FILE   write the tests that ran now

A skip is excused from the comparison only when its message names a missing
optional library, which the tests say in one of two forms: "... not
installed (package NAME)" / "(packages A, B)", or "this build has no NAME"
(a build option left the library out). Any other new skip (a server that
did not start, a set-up step that failed) hides a fault and fails the run.
The record lives on the machine itself, which is never kept across a change
of the project's kind of machine, so it is always a run of the same kind.
"""
import re
import sys
import xml.etree.ElementTree as ET

OPTIONAL_LIBRARY = re.compile(r"not installed \(packages? [^)]+\)|\bthis build has no ")


def skip_reason(output):
    """The message GoogleTest printed under "file:line: Skipped"."""
    lines = (output or "").splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = []
            for follow in lines[i + 1:]:
                if follow.startswith("[  SKIPPED ]"):
                    break
                reason.append(follow.strip())
            return " ".join(r for r in reason if r) or "(no message)"
    return "(no message)"


def read_report(path):
    ran, skipped = [], {}
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        if status == "run":
            ran.append(name)
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            out = case.find("system-out")
            skipped[name] = skip_reason(out.text if out is not None else "")
    return ran, skipped


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] not in ("--compare", "--record")):
        print(__doc__, file=sys.stderr)
        return 2
    ran, skipped = read_report(argv[1])
    if len(argv) == 4 and argv[2] == "--record":
        with open(argv[3], "w") as f:
            f.write("".join(name + "\n" for name in sorted(ran)))
        return 0
    print(f"skipped tests: {len(skipped)}")
    for name in sorted(skipped):
        print(f"  {name}: {skipped[name]}")
    if len(argv) == 2:
        return 0
    try:
        with open(argv[3]) as f:
            ran_before = {line.strip() for line in f if line.strip()}
    except FileNotFoundError:
        print(f"skipped tests: no earlier green run recorded in {argv[3]}; nothing to compare")
        return 0
    newly = [n for n in sorted(skipped) if n in ran_before and not OPTIONAL_LIBRARY.search(skipped[n])]
    for name in newly:
        print(f"skipped tests: {name} ran in the last green run and is skipped now: {skipped[name]}")
    return 1 if newly else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
