#!/usr/bin/env python3
"""The exit statuses as the emulator states them (--help lists its one
enumeration of them, exit/exit_status.h) against the tables of README.md and
docs/host-emulator.md: the same numbers with the same meanings, word for word
(the tables' backticks aside)."""
import os
import re
import subprocess
import unittest

from emulator_harness import EMULATOR, EXIT, Emulator, options, run


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def table_after(path, heading):
    """The rows (status, meaning) of the first table after the line `heading`."""
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index(heading)
    rows = []
    for line in lines[start + 1:]:
        if rows and not line.startswith("|"):
            break
        found = re.match(r"^\| (\d+) \| (.*) \|$", line)
        if found:
            rows.append((int(found.group(1)), found.group(2).replace("`", "")))
    return rows


class ExitStatuses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help = Emulator(options).run(["--help"])
        listed = cls.help.stdout.split("exit status:\n", 1)[-1]
        cls.statuses = [(int(n), meaning) for n, meaning in re.findall(r"^  (\d+)  (.*)$", listed, re.MULTILINE)]

    def test_help_lists_every_status_once_in_order(self):
        self.assertEqual(self.help.returncode, EXIT.flown, self.help.stderr)
        self.assertEqual(self.help.stderr, "")
        # 0 to 5, then a signal's: 128 and its number, as a shell gives for a program it ended.
        self.assertEqual([n for n, _ in self.statuses], list(range(6)) + [129, 130, 137, 143])

    def test_the_tests_and_the_makefile_read_the_same_statuses(self):
        self.assertEqual(sorted(vars(EXIT).values()), [n for n, _ in self.statuses])
        shown = subprocess.run(["make", "--no-print-directory", "-s", "-f", "Makefile", "-f", "-", "shown"], cwd=SOURCE,
                               input="shown:\n\t@echo $(EXIT_FLOWN) $(EXIT_CHECK_FAILED)\n", capture_output=True,
                               text=True, timeout=60)
        self.assertEqual(shown.stdout.split(), [str(EXIT.flown), str(EXIT.checkFailed)], shown.stderr)

    def test_the_readme_and_the_emulators_page_give_the_same_table(self):
        for path, heading in [("README.md", "## Exit statuses"), ("docs/host-emulator.md", "Exit status:")]:
            with self.subTest(path):
                self.assertEqual(table_after(path, heading), self.statuses)


if __name__ == "__main__":
    run(EMULATOR)
