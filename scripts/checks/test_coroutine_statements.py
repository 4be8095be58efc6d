#!/usr/bin/env python3
"""The coroutine statement check against its fixtures: every statement marked
"// expect: <rule>..." in bad.cpp is found with exactly those rules, nothing else is, and
good.cpp gives nothing."""

import re
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from coroutine_statements import check_source  # noqa: E402

FIXTURES = HERE / "fixtures" / "coroutine_statements"


def expected(source):
    marks = set()
    for number, line in enumerate(source.splitlines(), start=1):
        match = re.search(r"// expect: ([a-z\- ]+)$", line)
        if match:
            marks |= {(number, rule) for rule in match.group(1).split()}
    return marks


class CoroutineStatements(unittest.TestCase):
    def test_sound_statements_pass(self):
        findings = check_source((FIXTURES / "good.cpp").read_text(), "good.cpp")
        self.assertEqual([str(f) for f in findings], [])

    def test_each_marked_statement_is_found_with_its_rules(self):
        source = (FIXTURES / "bad.cpp").read_text()
        marks = expected(source)
        self.assertGreaterEqual(len({rule for _, rule in marks}), 4)
        found = {(f.line, f.rule) for f in check_source(source, "bad.cpp")}
        self.assertEqual(found, marks)

    def test_a_lambda_body_is_a_statement_of_its_own(self):
        # The inner co_await is judged alone; the outer statement holds no co_await.
        source = """
        auto task = [state]() -> asio::awaitable<void> {
          auto named = make(Options{});
          co_await std::move(named);
        };"""
        self.assertEqual(check_source(source), [])
        inner = """
        auto task = []() -> asio::awaitable<void> {
          co_await send(Options{});
        };"""
        self.assertEqual([f.rule for f in check_source(inner)], ["braced-temporary"])

    def test_comments_and_texts_are_not_code(self):
        source = """
        // co_await send(Options{}); if (co_await x) {}
        /* co_await send([=] {}); */
        const char* t = "co_await a ? co_await b : c";
        auto r = co_await send(R"x(if (co_await y) {})x");"""
        self.assertEqual(check_source(source), [])

    def test_one_line_per_rule_and_statement(self):
        source = "co_await f(A{}, B{}, [x] {}, [y] {});"
        self.assertEqual(sorted(f.rule for f in check_source(source)), ["braced-temporary", "lambda-copy-capture"])


if __name__ == "__main__":
    unittest.main()
