#!/usr/bin/env python3
"""The test-switch check against its fixture: every line marked "// expect" is reported,
nothing else is, and the gated names are listed."""

import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from test_switches import check_source  # noqa: E402

FIXTURE = HERE / "fixtures" / "test_switches" / "sample.cpp"


class TestSwitches(unittest.TestCase):
    def test_ungated_reads_are_reported_and_gated_names_listed(self):
        source = FIXTURE.read_text()
        marked = {n for n, line in enumerate(source.splitlines(), start=1) if line.endswith("// expect")}
        bad, names = check_source(source)
        self.assertEqual({line for line, _ in bad}, marked)
        self.assertEqual(names, {"TENVORA_TEST_ORIGIN", "TENVORA_TEST_WAIT_MS", "TENVORA_TEST_GATED", "TENVORA_TEST_NESTED"})

    def test_the_gate_itself_is_no_switch(self):
        self.assertEqual(check_source("#if TENVORA_TEST_BUILD()\n#endif\nint x = TENVORA_TEST_BUILD();\n"), ([], set()))


if __name__ == "__main__":
    unittest.main()
