#!/usr/bin/env python3
"""Every TENVORA_TEST_* switch in the application's sources is read only in a test build: its
name appears only as the argument of tenvora::test_switch(...) or test_switch_ms(...)
(tenvora/test_switch.hpp), or inside the true branch of `#if TENVORA_TEST_BUILD()`
(tenvora/test_build.hpp). Comments may name switches freely.

Usage: test_switches.py [PATH...]   (default: src config beside this repository's scripts)
Prints "file:line: NAME" for each ungated switch and exits 1 when there is any; with --names,
prints the gated switch names found, one a line.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cpp_tokens import cpp_files, tokenize  # noqa: E402

SWITCH = re.compile(r"TENVORA_TEST_(?!BUILD\b)[A-Z0-9_]*")
GATE = re.compile(r"^\s*#\s*if\s+TENVORA_TEST_BUILD\(\)\s*(//.*)?$")


def gated_lines(source: str) -> set[int]:
    """Lines inside the true branch of an `#if TENVORA_TEST_BUILD()`."""
    gated, stack = set(), []  # stack: is this conditional's current branch a gate?
    for number, line in enumerate(source.splitlines(), start=1):
        directive = re.match(r"^\s*#\s*(\w+)", line)
        word = directive.group(1) if directive else None
        if word in ("if", "ifdef", "ifndef"):
            stack.append(bool(GATE.match(line)))
        elif word in ("else", "elif") and stack:
            stack[-1] = False
        elif word == "endif" and stack:
            stack.pop()
        elif any(stack):
            gated.add(number)
    return gated


def check_source(source: str, path: str = "<source>"):
    """(ungated [(line, name)], gated names)"""
    tokens = tokenize(source)
    gated = gated_lines(source)
    bad, names = [], set()
    for i, tok in enumerate(tokens):
        found = SWITCH.findall(tok.text)
        if not found:
            continue
        through_switch = (
            tok.kind == "string"
            and 1 < i < len(tokens) - 1
            and tokens[i - 1].text == "("
            and tokens[i - 2].text in ("test_switch", "test_switch_ms")
            and tokens[i + 1].text == ")"
        )
        if through_switch or tok.line in gated:
            names.update(found)
        else:
            bad += [(tok.line, name) for name in found]
    return bad, names


def main(argv):
    names_only = "--names" in argv
    argv = [a for a in argv if a != "--names"]
    root = Path(__file__).resolve().parents[2]
    paths = argv or [str(root / "src"), str(root / "config")]
    bad, names = [], set()
    for path in cpp_files(paths):
        file_bad, file_names = check_source(path.read_text(encoding="utf-8", errors="replace"))
        bad += [(str(path), line, name) for line, name in file_bad]
        names |= file_names
    if names_only:
        print("\n".join(sorted(names)))
    for path, line, name in bad:
        print(f"{path}:{line}: {name}")
    if bad:
        print(
            "test switches read outside a test build: read them with tenvora::test_switch(\"NAME\") "
            "(tenvora/test_switch.hpp) or inside #if TENVORA_TEST_BUILD()",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
