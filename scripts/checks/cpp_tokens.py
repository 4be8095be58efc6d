"""A small C++ tokenizer for the source checks: comments and preprocessor lines dropped,
string and character literals kept whole, each token with its line."""

import re
from dataclasses import dataclass

PUNCTUATORS = sorted(
    """>>= <<= <=> ... -> ->* :: << >> <= >= == != && || ++ -- += -= *= /= %= &= |= ^= .*
    { } [ ] ( ) ; : , ? . + - * / % ^ & | ~ ! = < > #""".split(),
    key=len,
    reverse=True,
)

_IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|['A-Za-z0-9_.])*")
_RAW_PREFIX = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')
_STRING_PREFIX = re.compile(r"(?:u8|u|U|L)?(['\"])")


@dataclass(frozen=True)
class Token:
    kind: str  # "ident", "number", "string", "punct"
    text: str
    line: int


def tokenize(source: str) -> list[Token]:
    tokens: list[Token] = []
    i, line, n = 0, 1, len(source)
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and source.startswith("\n", i + 1):
            i += 2
            line += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and source[i] != "\n":
                if source[i] == "\\" and source.startswith("\n", i + 1):
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if source.startswith("//", i):
            while i < n and source[i] != "\n":
                i += 1
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
            continue
        raw = _RAW_PREFIX.match(source, i)
        if raw:
            closing = ")" + raw.group(1) + '"'
            end = source.find(closing, raw.end())
            end = n if end < 0 else end + len(closing)
            tokens.append(Token("string", source[i:end], line))
            line += source.count("\n", i, end)
            i = end
            continue
        quoted = _STRING_PREFIX.match(source, i)
        if quoted:
            quote = quoted.group(1)
            j = quoted.end()
            while j < n and source[j] != quote and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            tokens.append(Token("string", source[i : j + 1], line))
            i = j + 1
            continue
        ident = _IDENT.match(source, i)
        if ident:
            tokens.append(Token("ident", ident.group(), line))
            i = ident.end()
            continue
        number = _NUMBER.match(source, i)
        if number:
            tokens.append(Token("number", number.group(), line))
            i = number.end()
            continue
        for p in PUNCTUATORS:
            if source.startswith(p, i):
                tokens.append(Token("punct", p, line))
                i += len(p)
                break
        else:
            tokens.append(Token("punct", c, line))
            i += 1
    return tokens


CPP_SUFFIXES = (".cpp", ".cc", ".cxx", ".hpp", ".h", ".hh", ".ipp", ".inl")


def cpp_files(roots):
    """Every C++ source or header below the given folders, sorted; build and package folders
    are not entered."""
    import os
    from pathlib import Path

    found = []
    for root in roots:
        root = Path(root)
        if root.is_file():
            found.append(root)
            continue
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [d for d in subfolders if d != "node_modules" and not d.startswith("build")]
            found += [Path(folder) / name for name in files if name.endswith(CPP_SUFFIXES)]
    return sorted(found)
