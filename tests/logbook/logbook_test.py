#!/usr/bin/python3
"""tools/logbook end to end under Wine: a folder of logs of several formats
with a broken one and a copy among them, flown by the real plug-in; then
again (every flight skipped), then with --again (every flight flown anew);
and a plug-in that fails a check. The logbook's JSON and the rows inside
its page are read, never its text."""
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(REPO, "tools", "logbook")
IMPORT_FIXTURES = os.path.join(REPO, "tests", "import")

sys.path.insert(0, os.path.join(REPO, "tools"))
sys.path.insert(0, os.path.join(REPO, "tests", "emulator"))
from make_dolly_build import patched_dolly  # noqa: E402
from emulator_harness import WORK, options, run  # noqa: E402
from pilot_logbook.flying import Tools, fly_log  # noqa: E402
from pilot_logbook.logs import find_logs  # noqa: E402
from pilot_logbook.outcome import Outcome, exit_status  # noqa: E402


# The logbook's folder of logs: the name each log has there, and its fixture.
LOGS = {
    "glider/circuit.igc": "circuit.igc",
    "glider/circuit-copy.igc": "circuit.igc",
    "walks/gpx10.gpx": "gpx10.gpx",
    "flight.kml": "flight.kml",
    "boat.nmea": "nmea-log.txt",
}
BROKEN = "broken.igc"


def run_logbook(arguments):
    done = subprocess.run([TOOL, *arguments], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=600)
    return done


def page_rows(out):
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"const ROWS = (.*);\n", text)
    return json.loads(found.group(1).replace("<\\/", "</"))


class ExitStatus(unittest.TestCase):
    def test_the_worst_outcome_decides(self):
        cases = [
            ([], 0),
            ([Outcome.PASSED, Outcome.PASSED], 0),
            ([Outcome.PASSED, Outcome.FAILED], 4),
            ([Outcome.FAILED, Outcome.UNREAD, Outcome.PASSED], 1),
            ([Outcome.UNREAD, Outcome.FAULT, Outcome.FAILED], 2),
        ]
        for outcomes, status in cases:
            with self.subTest(outcomes=outcomes):
                self.assertEqual(exit_status(outcomes), status)


class WineNotReady(unittest.TestCase):
    """The Wine prefix is made while the first flights import: one that
    could not be made leaves no flight recorded, as flown or as faulted."""

    def setUp(self):
        self.work = os.path.join(os.path.abspath(options.work), "wine-not-ready")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        shutil.copy(os.path.join(IMPORT_FIXTURES, "circuit.igc"), self.work)
        self.log = find_logs([os.path.join(self.work, "circuit.igc")], os.path.join(self.work, "book"))[0]
        self.flights = os.path.join(self.work, "book", "flights")
        os.makedirs(self.flights)
        self.ready: concurrent.futures.Future[bool] = concurrent.futures.Future()
        # The emulator would fault the flight, were it ever started.
        self.tools = Tools(repo=REPO, importer=os.path.join(REPO, "tools", "import-track"), wine_run="/bin/false",
                           prefix=os.path.join(self.work, "no-prefix"), emulator="none.exe", dll="none.dll",
                           compare="", build="test", wine_ready=self.ready)

    def test_a_log_imported_while_wine_failed_is_not_recorded(self):
        folder = os.path.join(self.flights, self.log.folder_name)
        flown = []
        flying = threading.Thread(target=lambda: flown.append(fly_log(self.log, self.flights, self.tools)))
        flying.start()
        for _ in range(600):  # the import's facts written: the flight waits for Wine
            if os.path.exists(os.path.join(folder, "import.json")) or not flying.is_alive():
                break
            time.sleep(0.05)
        self.assertTrue(os.path.exists(os.path.join(folder, "import.json")), "the log was imported")
        self.ready.set_result(False)
        flying.join()
        self.assertEqual(flown, [None])
        self.assertFalse(os.path.exists(folder))

    def test_a_log_not_begun_when_wine_failed_is_not_imported(self):
        self.ready.set_result(False)
        self.assertIsNone(fly_log(self.log, self.flights, self.tools))
        self.assertEqual(os.listdir(self.flights), [])


class Logbook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.path.abspath(options.work)
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.logs = os.path.join(cls.work, "logs")
        for name, fixture in LOGS.items():
            os.makedirs(os.path.dirname(os.path.join(cls.logs, name)), exist_ok=True)
            shutil.copy(os.path.join(IMPORT_FIXTURES, fixture), os.path.join(cls.logs, name))
        with open(os.path.join(cls.logs, BROKEN), "w") as f:
            f.write("HFDTE150717\nnot a fix\n")
        # Not a log: a folder is searched only for the endings the importer knows.
        with open(os.path.join(cls.logs, "notes.md"), "w") as f:
            f.write("flights of July\n")
        cls.out = os.path.join(cls.work, "book")
        cls.first = cls.run_book()
        cls.first_times = cls.summary_times()
        cls.second = cls.run_book()
        cls.second_times = cls.summary_times()
        cls.third = cls.run_book("--again")

    @classmethod
    def run_book(cls, *more, out=None):
        report = os.path.join(cls.work, f"book-{len(more)}-{os.urandom(4).hex()}.json")
        done = run_logbook([cls.logs, "--out", out or cls.out, "--dll", options.dll, "--jobs", "3", "--json", report,
                            *more])
        book = None
        if os.path.exists(report):
            with open(report, encoding="utf-8") as f:
                book = json.load(f)
        return done, book

    @classmethod
    def summary_times(cls):
        flights = os.path.join(cls.out, "flights")
        return {name: os.stat(os.path.join(flights, name, "record.json")).st_mtime_ns
                for name in os.listdir(flights)}

    def rows_by_log(self, book):
        return {os.path.relpath(r["log"], self.logs): r for r in book["flights"]}

    def test_one_row_per_log_with_its_outcome_and_exit_status_1(self):
        done, book = self.first
        self.assertEqual(done.returncode, 1, done.stderr)
        rows = self.rows_by_log(book)
        self.assertEqual(sorted(rows), sorted([*LOGS, BROKEN]))
        for name in LOGS:
            with self.subTest(log=name):
                self.assertEqual(rows[name]["outcome"], "passed", rows[name]["reason"])
                self.assertTrue(os.path.isfile(os.path.join(self.out, rows[name]["page"])))
                self.assertGreater(rows[name]["seconds"], 0)
                self.assertGreaterEqual(len(rows[name]["thumbnail"]), 2)
        self.assertEqual(book["counts"], {"passed": 5, "failed": 0, "unread": 1, "fault": 0, "skipped": 0})
        self.assertEqual(book["exitStatus"], 1)

    def test_a_broken_log_keeps_its_row_with_the_importers_reason(self):
        row = self.rows_by_log(self.first[1])[BROKEN]
        self.assertEqual(row["outcome"], "unread")
        self.assertIsNone(row["page"])
        self.assertIn(BROKEN, row["reason"])
        self.assertNotIn("\n", row["reason"])

    def test_a_copied_log_is_one_flight(self):
        rows = self.rows_by_log(self.first[1])
        self.assertEqual(rows["glider/circuit.igc"]["folder"], rows["glider/circuit-copy.igc"]["folder"])
        self.assertEqual(len(os.listdir(os.path.join(self.out, "flights"))), len(LOGS))

    def test_the_page_holds_the_same_rows(self):
        self.assertEqual(page_rows(self.out), self.third[1]["flights"])

    def test_a_second_run_skips_every_flight_and_again_flies_them(self):
        (second, book), (third, again) = self.second, self.third
        self.assertEqual(second.returncode, 1, second.stderr)
        self.assertEqual(book["counts"]["skipped"], len(LOGS) + 1)
        self.assertEqual(self.second_times, self.first_times)
        self.assertEqual(third.returncode, 1, third.stderr)
        self.assertEqual(again["counts"]["skipped"], 0)
        self.assertTrue(all(t != self.first_times[name] for name, t in self.summary_times().items()))
        self.assertEqual([r["outcome"] for r in again["flights"]], [r["outcome"] for r in book["flights"]])

    def test_a_plugin_that_fails_a_check_gives_4_and_names_the_check(self):
        out = os.path.join(self.work, "nan-book")
        done = run_logbook([os.path.join(self.logs, "flight.kml"), "--out", out, "--dll", options.nan_dll,
                            "--json", "-"])
        self.assertEqual(done.returncode, 4, done.stderr)
        row, = json.loads(done.stdout)["flights"]
        self.assertEqual((row["outcome"], row["verdict"]), ("failed", "FAIL"))
        # The NaN plugin misses its aim and hands back NaN: the first check failed is named.
        self.assertRegex(row["reason"], r"^check (aim|finite): failed: ")

    def test_compare_tells_each_flight_identical_or_its_first_difference(self):
        dolly = os.path.join(self.work, "dolly-0.11.dll")
        patched_dolly(options.dll, dolly)
        glider = os.path.join(self.logs, "glider", "circuit.igc")
        for other, status, compare in [(options.dll, 0, "identical"), (dolly, 4, "from frame ")]:
            with self.subTest(other=other):
                done = run_logbook([glider, "--out", os.path.join(self.work, "compared"), "--dll", options.dll,
                                    "--compare", other, "--json", "-"])
                self.assertEqual(done.returncode, status, done.stderr)
                row, = json.loads(done.stdout)["flights"]
                self.assertTrue(row["compare"].startswith(compare), row["compare"])
                self.assertFalse(row["skipped"], "another build compared is another flight")
        self.assertIn("the other build differs in ", row["reason"])

    def test_bad_arguments_are_refused_naming_them(self):
        cases = [
            ([os.path.join(self.work, "no-such-folder"), "--out", os.path.join(self.work, "x")], "no-such-folder"),
            ([self.logs, "--out", os.path.join(self.work, "x"), "--jobs", "0"], "--jobs 0"),
            ([os.path.join(self.logs, "glider"), "--out", os.path.join(self.work, "x"), "--dll",
              os.path.join(self.work, "none.dll")], "none.dll"),
        ]
        for arguments, named in cases:
            with self.subTest(named=named):
                done = run_logbook(arguments)
                self.assertEqual(done.returncode, 1)
                self.assertIn(named, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, "x")), "a refused logbook makes no folder")

    def test_the_kept_files_name_the_flights_own_folder(self):
        flights = os.path.join(self.out, "flights")
        for name in os.listdir(flights):
            folder = os.path.join(flights, name)
            with self.subTest(flight=name):
                self.assertEqual([n for n in os.listdir(folder) if ".part" in n or ".work" in n], [])
                with open(os.path.join(folder, "import.txt"), encoding="utf-8") as f:
                    said = f.read()
                if os.path.exists(os.path.join(folder, "flight.scn")):
                    self.assertIn(os.path.join(folder, "flight.scn"), said, "the importer's command to fly it")

    def test_an_interrupt_keeps_the_finished_flights_and_records_none_it_cut_short(self):
        out = os.path.join(self.work, "stopped")
        shutil.rmtree(out, ignore_errors=True)
        # As a terminal's Ctrl-C: the signal to the logbook's process group,
        # once its first flight has begun; one flight at a time, so that most
        # are still to come.
        book = subprocess.Popen([TOOL, self.logs, "--out", out, "--dll", options.dll, "--jobs", "1"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        flights = os.path.join(out, "flights")
        while book.poll() is None and not (os.path.isdir(flights) and os.listdir(flights)):
            pass
        os.killpg(book.pid, signal.SIGINT)
        stdout, stderr = book.communicate(timeout=120)
        self.assertEqual(book.returncode, 130, stderr)
        self.assertNotIn("Traceback", stderr)
        self.assertTrue(stderr.splitlines()[-1].startswith("logbook: stopped by an interrupt;"), stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "index.html")))
        # What was recorded is each log's own outcome; the rest are flown next time.
        kept = [json.load(open(os.path.join(flights, n, "record.json"))) for n in os.listdir(flights)
                if os.path.exists(os.path.join(flights, n, "record.json"))]
        self.assertLess(len(kept), len(LOGS) + 1)
        self.assertTrue(all(r["outcome"] in ("passed", "unread") and r.get("exitStatus") in (None, 0) for r in kept),
                        kept)
        done, book = self.run_book(out=out)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual((book["counts"]["fault"], book["counts"]["skipped"]), (0, len(kept)))


if __name__ == "__main__":
    run([
        ("--dll", "orvane.dll"),
        ("--nan-dll", "the plug-in that hands back NaN values"),
        WORK,
    ])
