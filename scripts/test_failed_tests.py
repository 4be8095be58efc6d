#!/usr/bin/env python3
"""The failure digest at the end of the test command, over JUnit files as CTest writes them."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "failed_tests.py")

NODE_FAILURE = """# Subtest: navigation
    not ok 2 - renames and deletes
      ---
      duration_ms: 3758.88
      failureType: 'testCodeFailure'
      error: |-
        [NON-XML-CHAR-0x1B][2mpage.goto: net::ERR_CONNECTION_REFUSED[NON-XML-CHAR-0x1B][22m
      ...
ok 3 - sidebar lists
"""
GTEST_FAILURE = """[ RUN      ] Route.Answers
route_test.cpp:40: Failure
Expected equality of these values:
  answered
    Which is: 2
[  FAILED  ] Route.Answers (3 ms)
"""
QUIET_FAILURE = "\n".join(f"step {n}" for n in range(1, 21)) + "\n"


def junit(cases):
    rows = []
    for name, status, output in cases:
        failure = '<failure message=""/>' if status == "fail" else ""
        rows.append(
            f'<testcase name="{name}" status="{status}">{failure}'
            f"<system-out>{output.replace('&', '&amp;').replace('<', '&lt;')}</system-out></testcase>"
        )
    return f'<?xml version="1.0"?><testsuite>{"".join(rows)}</testsuite>'


class FailedTests(unittest.TestCase):
    def digest(self, *runs, heading=None):
        with tempfile.TemporaryDirectory() as folder:
            records = []
            for index, (run, cases) in enumerate(runs):
                path = os.path.join(folder, f"{index}.xml")
                if cases is not None:
                    with open(path, "w") as out:
                        out.write(junit(cases))
                records.append(f"{run}|{path}")
            options = ["--heading", heading] if heading else []
            done = subprocess.run([sys.executable, SCRIPT, *options, *records], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.splitlines()

    def test_names_each_failed_entry_with_the_lines_that_say_why(self):
        lines = self.digest(
            ("build", [("web_browser.conversation", "fail", NODE_FAILURE), ("unit.ok", "run", "fine")]),
            ("build-asan", [("Route.Answers", "fail", GTEST_FAILURE)]),
        )
        self.assertEqual(
            [line.strip() for line in lines],
            [
                "build: web_browser.conversation",
                "not ok 2 - renames and deletes",
                "error: |-",
                "page.goto: net::ERR_CONNECTION_REFUSED",
                "build-asan: Route.Answers",
                "route_test.cpp:40: Failure",
                "Expected equality of these values:",
                "answered",
                "Which is: 2",
                "[  FAILED  ] Route.Answers (3 ms)",
            ],
        )

    def test_an_entry_whose_output_names_no_failure_shows_its_last_lines(self):
        lines = self.digest(("build", [("e2e.fonts", "fail", QUIET_FAILURE)]))
        self.assertEqual([line.strip() for line in lines], ["build: e2e.fonts"] + [f"step {n}" for n in range(13, 21)])

    def test_a_passing_run_or_a_missing_file_prints_nothing(self):
        self.assertEqual(self.digest(("build", [("unit.ok", "run", "fine")]), ("build-tsan", None)), [])

    def test_the_heading_is_printed_only_above_failed_entries(self):
        passed = ("build", [("unit.ok", "run", "fine")])
        self.assertEqual(self.digest(passed, ("build-asan", None), heading="failed test entries"), [])
        lines = self.digest(("build", [("e2e.fonts", "fail", QUIET_FAILURE)]), heading="failed test entries")
        self.assertEqual(lines[:3], ["", "failed test entries", "build: e2e.fonts"])

    def test_past_three_entries_only_the_count_of_the_rest_is_given(self):
        lines = self.digest(("build", [(f"t{n}", "fail", "boom") for n in range(6)]))
        self.assertEqual([line for line in lines if not line.startswith(" ")][-1].split(" (")[0],
                         "and 3 more failed entries")
        self.assertEqual(sum(line.startswith("build: ") for line in lines), 3)


if __name__ == "__main__":
    unittest.main()
