#!/usr/bin/python3
"""The airfield database's copy in the cache folder: made once, used while
the database stays as it was, made anew when the database changes or the
copy is damaged; and the database left unopened by an import that needs no
airfield. Each test has a cache folder of its own (XDG_CACHE_HOME)."""
import gzip
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

import numpy as np

from import_runner import REPO, ImportCase, fixture, run
from sites_test import RUNWAY, flight, gpx

sys.path.insert(0, os.path.join(REPO, "tools"))
from track_import import airfields, airfields_cache  # noqa: E402

ARRAYS = ("lat", "lon", "elevation", "tower", "segment_field", "segments")


class Cache(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="airfields-cache-")
        self.addCleanup(folder.cleanup)
        self.database = os.path.join(folder.name, "apt.dat")
        shutil.copy(fixture("airfields.dat"), self.database)
        self.cache = os.path.join(folder.name, "cache")
        patched = mock.patch.dict(os.environ, {"XDG_CACHE_HOME": self.cache})
        patched.start()
        self.addCleanup(patched.stop)
        self.addCleanup(airfields.READ.clear)

    def read(self):
        """The fields, as a new process would read them, and how many
        times the database itself was parsed for them."""
        airfields.READ.clear()
        with mock.patch.object(airfields, "parse", wraps=airfields.parse) as parse:
            fields = airfields.read(self.database)
        return fields, parse.call_count

    def assertSameFields(self, got, expected):
        self.assertEqual(got.names, expected.names)
        for name in ARRAYS:
            self.assertTrue(np.array_equal(getattr(got, name), getattr(expected, name)), name)
            self.assertEqual(getattr(got, name).dtype, getattr(expected, name).dtype, name)

    def cached_files(self):
        return sorted(os.listdir(os.path.join(self.cache, "orvane")))

    def test_made_once_and_made_anew_when_the_database_changes(self):
        first, parsed = self.read()
        self.assertEqual(parsed, 1)
        self.assertEqual(len(self.cached_files()), 1)   # the copy alone: no temporary file left
        again, parsed = self.read()
        self.assertEqual(parsed, 0)
        self.assertSameFields(again, first)
        self.assertEqual(again.source, self.database)
        with open(self.database, "rb") as f:
            text = f.read()
        kestrel = next(i for i, name in enumerate(first.names) if name.startswith("Kestrel"))

        def same_size_new_time():   # Kestrel Field 624 ft high, not 623: only the time tells
            stat = os.stat(self.database)
            with open(self.database, "wb") as f:
                f.write(text.replace(b"1    623 ", b"1    624 "))
            os.utime(self.database, ns=(stat.st_atime_ns, stat.st_mtime_ns + 10 ** 9))
            return 624

        def new_size_same_time():   # 625 ft, written wider: only the size tells
            stat = os.stat(self.database)
            with open(self.database, "wb") as f:
                f.write(text.replace(b"1    623 ", b"1      625 "))
            os.utime(self.database, ns=(stat.st_atime_ns, stat.st_mtime_ns))
            return 625

        for change in (same_size_new_time, new_size_same_time):
            with self.subTest(change.__name__):
                feet = change()
                changed, parsed = self.read()
                self.assertEqual(parsed, 1)
                self.assertAlmostEqual(float(changed.elevation[kestrel]), feet * airfields.FOOT_M)
                _, parsed = self.read()
                self.assertEqual(parsed, 0)
                self.assertEqual(len(self.cached_files()), 1)

    def test_a_damaged_or_foreign_copy_is_made_anew(self):
        good, _ = self.read()
        copy = os.path.join(self.cache, "orvane", self.cached_files()[0])
        key = airfields_cache.key_of(self.database)

        def cut_short():
            os.truncate(copy, os.path.getsize(copy) // 2)

        def overwritten_inside():
            with open(copy, "r+b") as f:
                f.seek(os.path.getsize(copy) // 2)
                f.write(b"\0" * 64)

        def not_a_copy():
            with open(copy, "wb") as f:
                f.write(b"I\n1000 Version\n")

        def a_lone_array():
            with open(copy, "wb") as f:
                np.save(f, good.lat)

        def another_format():
            arrays = airfields.kept_arrays(good)
            with open(copy, "wb") as f:
                np.savez(f, key=np.array(key.replace(f"{airfields_cache.FORMAT}\n", "0\n", 1)), **arrays)

        def heights_of_another_type():
            arrays = dict(airfields.kept_arrays(good), elevation=good.elevation.astype(np.float32))
            with open(copy, "wb") as f:
                np.savez(f, key=np.array(key), **arrays)

        def runways_of_no_field():
            arrays = dict(airfields.kept_arrays(good), segment_field=good.segment_field + len(good.names))
            with open(copy, "wb") as f:
                np.savez(f, key=np.array(key), **arrays)

        for damage in (cut_short, overwritten_inside, not_a_copy, a_lone_array, another_format,
                       heights_of_another_type, runways_of_no_field):
            with self.subTest(damage.__name__):
                damage()
                fields, parsed = self.read()
                self.assertEqual(parsed, 1)
                self.assertSameFields(fields, good)
                _, parsed = self.read()
                self.assertEqual(parsed, 0)

    def test_a_cache_folder_that_cannot_be_written(self):
        with open(self.cache, "w") as f:    # a file where the folder would be
            f.write("not a folder\n")
        for _ in range(2):
            fields, parsed = self.read()
            self.assertEqual((parsed, len(fields.names)), (1, 6))


class Pieces(unittest.TestCase):
    def test_read_in_pieces_as_at_once(self):
        # Pieces of 50 bytes end within rows: the fields and a bad row's line
        # number are those of the file read whole, plain or gzipped (its
        # lines end in CR LF).
        folder = tempfile.TemporaryDirectory(prefix="airfields-pieces-")
        self.addCleanup(folder.cleanup)
        with open(fixture("airfields.dat"), "rb") as f:
            text = f.read()
        whole = airfields.parse(fixture("airfields.dat"))
        bad = text.replace(b"\r\n99\r\n", b"\r\n17 12 0 0 XBAD Bad Heliport\r\n102 H1 52.4 east\r\n99\r\n")
        self.assertNotEqual(bad, text)
        for name, opener, content in (("apt.dat", open, text), ("apt.dat.gz", gzip.open, text),
                                      ("bad.dat", open, bad), ("bad.dat.gz", gzip.open, bad)):
            with self.subTest(name):
                path = os.path.join(folder.name, name)
                with opener(path, "wb") as f:
                    f.write(content)
                with mock.patch.object(airfields, "PIECE_BYTES", 50):
                    if content == bad:
                        with self.assertRaisesRegex(airfields.ImportFault, rf"{name}: line 27: '102 H1 52.4 east'"):
                            airfields.parse(path)
                        continue
                    fields = airfields.parse(path)
                self.assertEqual(fields.names, whole.names)
                for array in ARRAYS:
                    self.assertTrue(np.array_equal(getattr(fields, array), getattr(whole, array)), array)


class UnopenedDatabase(ImportCase):
    """--airfields naming a file that is not there: an error only where the
    import needs an airfield, for its sites or the ground under an end."""

    def test_opened_only_where_an_airfield_is_needed(self):
        missing = os.path.join(self.work, "no-such-apt.dat")
        in_the_air = gpx(flight(lambda t, true, lat, lon: true, start_flying=True, end_flying=True))
        on_the_ground = gpx(flight(lambda t, true, lat, lon: true))
        given_site = f"{RUNWAY[0]},{RUNWAY[1]},190,Kestrel"
        for why, text, arguments, needed in (
                ("--sites ends, in the air at both ends", in_the_air, ["--sites", "ends"], False),
                ("--site, in the air at both ends", in_the_air, ["--site", given_site], False),
                ("--sites ends, standing at both ends", on_the_ground, ["--sites", "ends"], True),
                ("--site, standing at both ends", on_the_ground, ["--site", given_site], True),
                ("the airfields as sites", in_the_air, [], True)):
            with self.subTest(why):
                result = self.run_on("flight.gpx", text, "--airfields", missing, *arguments)
                if needed:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{missing}: cannot read it: No such file or directory", result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("heights: not checked against the ground", result.stdout)


class DamagedDatabase(ImportCase):
    def test_a_damaged_gzipped_database_is_refused_naming_it(self):
        with open(fixture("airfields.dat"), "rb") as f:
            packed = gzip.compress(f.read(), mtime=0)

        def flipped(at):
            return packed[:at] + bytes([packed[at] ^ 0xFF]) + packed[at + 1:]
        for name, content, said in (
                ("cut short", packed[:len(packed) // 2], "Compressed file ended before the end-of-stream marker"),
                ("its deflate stream broken", flipped(20), "Error -3 while decompressing data"),
                ("its text changed", flipped(len(packed) // 2), "CRC check failed")):
            with self.subTest(name):
                database = os.path.join(self.work, "apt.dat.gz")
                with open(database, "wb") as f:
                    f.write(content)
                stderr = self.refused("flight.gpx", gpx(flight(lambda t, true, lat, lon: true)),
                                      "--airfields", database)
                self.assertIn(f"{database}: cannot read it: {said}", stderr)
                self.assertNotIn("Traceback", stderr)


if __name__ == "__main__":
    run()
