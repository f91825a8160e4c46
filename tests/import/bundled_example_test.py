#!/usr/bin/python3
"""scenarios/igc-circuit.scn and its track are what the importer makes of
tests/import/circuit.igc today, at 20 frames a second (which keeps its
replay page under a megabyte), so that the bundled example shows what a new
user's own import will look like. After a change to the importer, make
them again with the README's command."""
import os
import tempfile
import unittest

from import_runner import REPO, fixture, run, run_tool

BUNDLED = os.path.join(REPO, "scenarios")
FILES = ("igc-circuit.scn", "igc-circuit-track.csv")


class BundledExample(unittest.TestCase):
    def test_is_what_the_importer_makes_of_the_fixture(self):
        with tempfile.TemporaryDirectory(prefix="import-") as out:
            result = run_tool([fixture("circuit.igc"), "--name", "igc-circuit", "--rate", "20", "--sites", "ends",
                               "--out", out])
            self.assertEqual(result.returncode, 0, result.stderr)
            for name in FILES:
                with open(os.path.join(out, name), "rb") as made, open(os.path.join(BUNDLED, name), "rb") as kept:
                    self.assertEqual(made.read(), kept.read(),
                                     f"scenarios/{name} is stale: tools/import-track tests/import/circuit.igc "
                                     "--name igc-circuit --rate 20 --sites ends --out scenarios")


if __name__ == "__main__":
    run()
