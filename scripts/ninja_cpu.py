#!/usr/bin/env python3
"""The compile time of a build, from ninja's log.

  ninja_cpu.py <.ninja_log> <lines before the build>
      prints "<steps>|<seconds>": the steps this build ran (the log's lines after the given
      count) and the sum of their durations.
  ninja_cpu.py --table <dir|steps|seconds> ...
      prints those records as rows of a table, with their total.

A step with several outputs has one line per output with the same times; it is counted once.
ninja rewrites its log when the log grows large; if it is then shorter than before, every line
of it is counted.
"""
import sys


def build_time(log_path, before):
    try:
        with open(log_path, encoding="utf-8") as log:
            lines = log.read().splitlines()
    except FileNotFoundError:
        return 0, 0.0
    body = [line for line in lines if not line.startswith("#")]
    header = len(lines) - len(body)
    fresh = lines[before:] if before >= header and before <= len(lines) else lines
    steps = set()
    for line in fresh:
        if line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 5:
            continue
        start, end, _mtime, _output, command_hash = fields
        steps.add((int(start), int(end), command_hash))
    seconds = sum(end - start for start, end, _ in steps) / 1000.0
    return len(steps), seconds


def minutes(seconds):
    return f"{int(seconds // 60)}m{int(seconds % 60):02d}s"


def main(argv):
    if len(argv) >= 2 and argv[1] == "--table":
        total = 0.0
        for record in argv[2:]:
            name, steps, seconds = record.rsplit("|", 2)
            total += float(seconds)
            print(f"{name:<40} {int(steps):>7} {minutes(float(seconds)):>16}")
        print(f"{'total':<40} {'':>7} {minutes(total):>16}")
        return 0
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    steps, seconds = build_time(argv[1], int(argv[2]))
    print(f"{steps}|{seconds:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
