"""The test entries of CTest runs, each named on the command line as <run>|<JUnit file>.

A run whose file is missing or unreadable (its phase failed before CTest wrote it) has none.
"""
import xml.etree.ElementTree as ElementTree


def test_cases(records):
    """Each entry of the runs as (run, its <testcase> element), in the order given."""
    for record in records:
        run, path = record.rsplit("|", 1)
        try:
            root = ElementTree.parse(path).getroot()
        except (FileNotFoundError, ElementTree.ParseError):
            continue
        for case in root.iter("testcase"):
            yield run, case
