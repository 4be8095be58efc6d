#!/usr/bin/env python3
"""Why the failed test entries of one or more CTest runs failed, from their JUnit files.

  failed_tests.py [--heading <text>] <run>|<JUnit file> ...
      prints, for each failed entry (at most MAX_ENTRIES), its run and name and the lines of
      its output that tell why: those that name a failure (with the two after each), else its
      last lines; the heading, after an empty line, comes first when an entry failed. The run's
      own log holds the whole output; this is for the end of a long run, where only the tail is
      read.
"""
import re
import sys

from junit_runs import test_cases

MAX_ENTRIES = 3
MAX_LINES = 8
TAIL_LINES = 8
# Failure lines of node's test runner, GoogleTest, Python and shell steps.
TELLING = re.compile(
    r"not ok |^\s*error:|Error:|Error\b.*:|\[  FAILED  \]|Failure|Assertion|Expected|"
    r"Which is:|timed? ?out|Timeout|Traceback|exceeded"
)


def failed(case):
    return case.get("status") == "fail" or case.find("failure") is not None


def output_of(case):
    out = case.find("system-out")
    return out.text if out is not None and out.text else ""


# node's runner frames each failure with fields that say nothing of why, between passes.
NOISE = re.compile(r"\s*(ok \d|---|\.\.\.|duration_ms:|location:|failureType:|code:)")
# Colour codes, as CTest writes their escape character into XML.
COLOUR = re.compile(r"\[NON-XML-CHAR-0x1B\]\[[0-9;]*m")


def telling_lines(output):
    lines = [COLOUR.sub("", line).rstrip() for line in output.splitlines()]
    lines = [line for line in lines if line.strip() and not NOISE.match(line)]
    # A failure line and the two after it: node's runner puts the message under "error: |-".
    kept = sorted({i + k for i, line in enumerate(lines) if TELLING.search(line) for k in range(3)})
    kept = [i for i in kept if i < len(lines)]
    return [lines[i] for i in kept][:MAX_LINES] if kept else lines[-TAIL_LINES:]


def main(argv):
    args = argv[1:]
    heading = None
    if args[:1] == ["--heading"] and len(args) > 1:
        heading, args = args[1], args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = [
        (run, case.get("name", "?"), output_of(case))
        for run, case in test_cases(args)
        if failed(case)
    ]
    # A run that failed in a build, not a test, has nothing to list and so no heading.
    if found and heading:
        print(f"\n{heading}")
    for run, name, output in found[:MAX_ENTRIES]:
        print(f"{run}: {name}")
        for line in telling_lines(output) or ["(no output)"]:
            print(f"  {line[:160]}")
    if len(found) > MAX_ENTRIES:
        print(f"and {len(found) - MAX_ENTRIES} more failed entries (each run's ctest-summary.log)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
