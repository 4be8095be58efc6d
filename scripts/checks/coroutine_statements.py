#!/usr/bin/env python3
"""Finds statements that g++ 12 miscompiles inside coroutines (seen here: double destruction and
freed frames). A statement holding a `co_await` must not also hold

  lambda-copy-capture  a lambda that copies something into its closure (`[=]`, `[x]`,
                       `[x = ...]`, `[*this]`; `[]`, `[&...]` and `[this]` copy nothing that
                       has a destructor),
  braced-temporary     a braced temporary or aggregate (`f(Options{...})`, `f({a, b})`),
  condition            the `co_await` inside the condition of if, while, for or switch,
  conditional-arm      the `co_await` inside an arm of `?:`.

The fix is always to name the value first:
    auto op = make(Options{...});
    auto result = co_await std::move(op);
    if (result) ...

Usage: coroutine_statements.py [PATH...]   (default: src tests beside this repository's scripts)
Prints one line per finding, "file:line: rule: statement", and exits 1 when there is any.
"""

import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cpp_tokens import Token, cpp_files, tokenize  # noqa: E402

CONTROL = {"if", "while", "for", "switch"}
CLASS_KEYS = {"struct", "class", "union", "enum", "namespace"}
# After these a `{` opens a block, not a braced value.
BLOCK_AFTER = {"else", "do", "try", "mutable", "noexcept", "const", "override", "final", "volatile"}
# Identifiers that behave like operators: a `[` after them starts a lambda.
OPERATOR_WORDS = {"return", "co_return", "co_await", "co_yield", "throw", "else", "do", "case"}
# A `Type name{...}` declaration's braces initialise a named variable, not a temporary; these
# words before `name` make it an expression instead.
NOT_A_TYPE = OPERATOR_WORDS | {"new", "delete", "sizeof", "typename"}
BLOCK_LIKE = ("top", "block", "lambda")


@dataclass
class Frame:
    kind: str  # top, block, lambda, paren, bracket, capture, init
    opener: int  # index of the opening token; -1 for the file
    parent: int  # index of the enclosing frame; -1 for the file
    control: bool = False  # a paren right after if/while/for/switch
    pending_lambda: bool = False  # a capture list closed here; its body comes next
    statement: int = -1  # block-like frames: the statement being read, -1 between statements


@dataclass
class Statement:
    frame: int
    tokens: list = field(default_factory=list)  # indices of the tokens it owns


@dataclass(frozen=True)
class Finding:
    path: str
    line: int
    rule: str
    text: str

    def __str__(self):
        return f"{self.path}:{self.line}: {self.rule}: {self.text}"


class Scanner:
    def __init__(self, tokens: list[Token]):
        self.tokens = tokens
        self.frames = [Frame("top", -1, -1)]
        self.statements: list[Statement] = []
        self.frame_of = [0] * len(tokens)  # innermost frame holding the token (openers: outer)
        self.owner = [-1] * len(tokens)  # statement owning the token
        self.opened: dict[int, int] = {}  # opening token index -> the frame it opens

    # The nearest block-like frame around frame f.
    def block_of(self, f: int) -> int:
        while self.frames[f].kind not in BLOCK_LIKE:
            f = self.frames[f].parent
        return f

    def statement_of(self, f: int) -> int:
        b = self.frames[self.block_of(f)]
        if b.statement < 0:
            self.statements.append(Statement(self.block_of(f)))
            b.statement = len(self.statements) - 1
        return b.statement

    def prev(self, i: int):
        return self.tokens[i - 1] if i > 0 else None

    def starts_lambda(self, i: int, f: int) -> bool:
        p = self.prev(i)
        if i + 1 < len(self.tokens) and self.tokens[i + 1].text == "[":
            return False  # an attribute
        if p is None:
            return True
        if p.kind == "ident":
            return p.text in OPERATOR_WORDS
        if p.kind in ("number", "string"):
            return False
        if p.text in (")", "]"):
            return False
        if p.text == "}":
            return self.frames[f].kind in BLOCK_LIKE and self.frames[f].statement < 0
        return True

    def brace_kind(self, i: int, f: int) -> str:
        frame = self.frames[f]
        if frame.pending_lambda:
            return "lambda"
        if frame.kind not in BLOCK_LIKE:
            return "init"
        if frame.statement < 0:
            return "block"
        top = [self.tokens[j] for j in self.statements[frame.statement].tokens if self.frame_of[j] == f]
        if any(t.text in CLASS_KEYS for t in top):
            return "block"
        p = self.prev(i)
        if p.text == ")" or p.text in BLOCK_AFTER or p.kind == "string" or p.text in (";", "{", "}", ":"):
            return "block"
        if p.text == ">" and any(t.text == "->" for t in top):
            return "block"  # a trailing return type
        return "init"

    def scan(self):
        f = 0
        for i, tok in enumerate(self.tokens):
            text = tok.text
            frame = self.frames[f]
            if text in ("(", "[", "{"):
                if text == "{":
                    kind = self.brace_kind(i, f)
                    frame.pending_lambda = False
                elif text == "[":
                    kind = "capture" if self.starts_lambda(i, f) else "bracket"
                else:
                    kind = "paren"
                self.frame_of[i] = f
                if kind == "block":
                    # The statement so far (a function head, `if (...)`, `else`) ends here.
                    self.owner[i] = self.statement_of(f)
                    self.statements[self.owner[i]].tokens.append(i)
                    frame.statement = -1
                else:
                    self.owner[i] = self.statement_of(f)
                    self.statements[self.owner[i]].tokens.append(i)
                p = self.prev(i)
                control = kind == "paren" and p is not None and (
                    p.text in CONTROL
                    or (p.text == "constexpr" and i > 1 and self.tokens[i - 2].text == "if")
                )
                self.frames.append(Frame(kind, i, f, control=control))
                f = len(self.frames) - 1
                self.opened[i] = f
                continue
            if text in (")", "]", "}") and frame.kind != "top":
                closed = frame
                f = closed.parent
                self.frame_of[i] = f
                self.owner[i] = self.statement_of(f)
                if closed.kind == "block":
                    self.frames[f].statement = -1
                else:
                    self.statements[self.owner[i]].tokens.append(i)
                if closed.kind == "capture":
                    self.frames[f].pending_lambda = True
                continue
            self.frame_of[i] = f
            self.owner[i] = self.statement_of(f)
            self.statements[self.owner[i]].tokens.append(i)
            if text in (";", ",") and frame.kind in BLOCK_LIKE:
                frame.pending_lambda = False
                if text == ";":
                    frame.statement = -1
        return self

    # --- rules -------------------------------------------------------------------------------

    def copying_capture(self, cf: int) -> bool:
        frame = self.frames[cf]
        items, item = [], []
        i = frame.opener + 1
        while self.tokens[i].text != "]" or self.frame_of[i] != frame.parent:
            t = self.tokens[i]
            if t.text == "," and self.frame_of[i] == cf:
                items.append(item)
                item = []
            else:
                item.append(t.text)
            i += 1
        items.append(item)
        for item in items:
            if not item or item[0] in ("&", "&&") or item == ["this"]:
                continue
            return True
        return False

    def braced_temporary(self, j: int) -> bool:
        """A `{` of kind init owned by the statement, other than `Type name{...}`."""
        if self.frames[self.frame_of[j]].kind not in BLOCK_LIKE:
            return True
        name, before = self.prev(j), self.tokens[j - 2] if j > 1 else None
        if name is None or name.kind != "ident" or name.text in NOT_A_TYPE or before is None:
            return True
        if before.kind == "ident":
            return before.text in NOT_A_TYPE
        return before.text not in (">", "*", "&", "&&")

    def in_conditional_arm(self, i: int, block: int) -> bool:
        pos, f = i, self.frame_of[i]
        while True:
            frame = self.frames[f]
            if frame.kind in BLOCK_LIKE:
                members = [j for j in self.statements[self.owner[i]].tokens if self.frame_of[j] == f and j < pos]
            else:
                members = [j for j in range(frame.opener + 1, pos) if self.frame_of[j] == f]
            segment = []
            for j in members:
                if self.tokens[j].text == ",":
                    segment = []
                else:
                    segment.append(j)
            if any(self.tokens[j].text == "?" for j in segment):
                return True
            if f == block:
                return False
            pos, f = frame.opener, frame.parent

    def in_condition(self, i: int, block: int) -> bool:
        f = self.frame_of[i]
        while f != block:
            if self.frames[f].control:
                return True
            f = self.frames[f].parent
        return False

    def findings(self, path: str):
        out = []
        reported = set()

        def report(stmt_id: int, line: int, rule: str):
            if (stmt_id, rule) in reported:
                return
            reported.add((stmt_id, rule))
            words = [self.tokens[j].text for j in self.statements[stmt_id].tokens]
            text = " ".join(words)
            out.append(Finding(path, line, rule, text if len(text) <= 160 else text[:157] + "..."))

        for i, tok in enumerate(self.tokens):
            if tok.text != "co_await":
                continue
            s = self.owner[i]
            block = self.statements[s].frame
            for j in self.statements[s].tokens:
                kind = self.frames[self.opened[j]].kind if j in self.opened else None
                if kind == "capture" and self.copying_capture(self.opened[j]):
                    report(s, self.tokens[j].line, "lambda-copy-capture")
                if kind == "init" and self.braced_temporary(j):
                    report(s, self.tokens[j].line, "braced-temporary")
            if self.in_condition(i, block):
                report(s, tok.line, "condition")
            if self.in_conditional_arm(i, block):
                report(s, tok.line, "conditional-arm")
        return sorted(out, key=lambda x: (x.line, x.rule))


def check_source(source: str, path: str = "<source>") -> list[Finding]:
    return Scanner(tokenize(source)).scan().findings(path)


def main(argv):
    root = Path(__file__).resolve().parents[2]
    paths = argv or [str(root / "src"), str(root / "tests")]
    findings = []
    for path in cpp_files(paths):
        findings += check_source(path.read_text(encoding="utf-8", errors="replace"), str(path))
    for finding in findings:
        print(finding)
    if findings:
        print(
            f"{len(findings)} coroutine statement(s) g++ 12 may miscompile: name the value in a "
            "statement of its own before the co_await",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
