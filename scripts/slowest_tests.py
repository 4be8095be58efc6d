#!/usr/bin/env python3
"""The longest test entries of one or more CTest runs, from their JUnit files.

  slowest_tests.py <count> <run>|<JUnit file> ...
      prints the <count> longest entries across the runs as rows of a table: the run, the
      entry's name and its wall time. A run whose file is missing (its phase failed before
      CTest wrote it) is left out.
"""
import sys

from junit_runs import test_cases


def minutes(seconds):
    return f"{int(seconds // 60)}m{int(seconds % 60):02d}s"


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = [
        (float(case.get("time", "0")), run, case.get("name", "?"))
        for run, case in test_cases(argv[2:])
    ]
    for seconds, run, name in sorted(found, reverse=True)[: int(argv[1])]:
        print(f"{run + ': ' + name:<58} {minutes(seconds):>9}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
