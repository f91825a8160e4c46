#!/usr/bin/python3
"""The outputs are placed all together or not at all: with the disk full
(here a file size limit of 8 KiB, under which the track cannot be written)
the outputs of an earlier import survive intact; and when the second
rename fails, the first output is taken back."""
import os
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

from import_runner import REPO, TOOL, fixture, run

sys.path.insert(0, os.path.join(REPO, "tools"))
from track_import import output_files  # noqa: E402


def earlier(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write(f"an earlier {name}\n")


def contents(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


class AllOrNothing(unittest.TestCase):
    def test_a_full_disk_leaves_the_earlier_outputs(self):
        with tempfile.TemporaryDirectory(prefix="import-") as out:
            earlier(out, ["circuit.scn", "circuit-track.csv"])
            before = contents(out)
            done = subprocess.run(["prlimit", "--fsize=8192", TOOL, fixture("circuit.igc"), "--out", out],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertIn(os.path.join(out, "circuit-track.csv") + ": cannot write it: File too large", done.stderr)
            self.assertEqual(contents(out), before)

    def test_a_failed_rename_takes_back_the_ones_before(self):
        self.check_taken_back()

    def test_taken_back_where_files_have_no_second_names(self):
        # As on FAT: the earlier output is kept as a copy instead of a hard link.
        with unittest.mock.patch("os.link", side_effect=PermissionError(1, "Operation not permitted")):
            self.check_taken_back()

    def check_taken_back(self):
        with tempfile.TemporaryDirectory(prefix="import-") as out:
            earlier(out, ["a.csv"])
            # The second place is a folder with something in it: no file can be renamed over it.
            os.makedirs(os.path.join(out, "b.scn", "inside"))
            before = os.listdir(os.path.join(out, "b.scn")), open(os.path.join(out, "a.csv")).read()
            moves = []
            for name, data in (("a.csv", b"new a\n"), ("b.scn", b"new b\n")):
                moves.append((output_files.written(out, data), os.path.join(out, name)))
            with self.assertRaises(OSError) as raised:
                output_files.put_in_place(moves, out)
            self.assertEqual(raised.exception.filename, os.path.join(out, "b.scn"))
            self.assertEqual((os.listdir(os.path.join(out, "b.scn")), open(os.path.join(out, "a.csv")).read()), before)
            # Only the second one's temporary file is left, for its caller to remove.
            self.assertEqual(sorted(n for n in os.listdir(out) if n.startswith(".")), [os.path.basename(moves[1][0])])

    def test_a_new_output_is_removed_when_a_later_one_fails(self):
        with tempfile.TemporaryDirectory(prefix="import-") as out:
            os.makedirs(os.path.join(out, "b.scn", "inside"))
            moves = [(output_files.written(out, b"new a\n"), os.path.join(out, "a.csv")),
                     (output_files.written(out, b"new b\n"), os.path.join(out, "b.scn"))]
            with self.assertRaises(OSError):
                output_files.put_in_place(moves, out)
            self.assertFalse(os.path.exists(os.path.join(out, "a.csv")))


if __name__ == "__main__":
    run()
