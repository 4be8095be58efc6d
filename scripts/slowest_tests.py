#!/usr/bin/env python3
"""The longest test entries of one or more CTest runs, from their JUnit files.

  slowest_tests.py <count> <run>|<JUnit file> ...
      prints the <count> longest entries across the runs as rows of a table: the run, the
      entry's name and its wall time. A run whose file is missing (its phase failed before
      CTest wrote it) is left out.
"""
import sys
import xml.etree.ElementTree as ElementTree


def entries(path):
    try:
        root = ElementTree.parse(path).getroot()
    except (FileNotFoundError, ElementTree.ParseError):
        return []
    return [(float(case.get("time", "0")), case.get("name", "?")) for case in root.iter("testcase")]


def minutes(seconds):
    return f"{int(seconds // 60)}m{int(seconds % 60):02d}s"


def main(argv):
    if len(argv) < 3 or not argv[1].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = []
    for record in argv[2:]:
        run, path = record.rsplit("|", 1)
        found += [(seconds, run, name) for seconds, name in entries(path)]
    for seconds, run, name in sorted(found, reverse=True)[: int(argv[1])]:
        print(f"{run + ': ' + name:<58} {minutes(seconds):>9}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
