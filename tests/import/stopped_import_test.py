#!/usr/bin/python3
"""An import stopped by a signal, or one whose standard streams fail, ends in
one line on standard error and no traceback, and writes nothing: not its
outputs, not a temporary file, not the folder it would have made. The tool
itself is run, as a user runs it, since the signals and the streams are its
process's."""
import math
import os
import signal
import subprocess
import tempfile
import time
import unittest

from import_runner import TOOL, fixture, run

# (signal, status, the line)
SIGNALS = [
    (signal.SIGINT, 130, "import-track: stopped by an interrupt (Ctrl-C, SIGINT); nothing written"),
    (signal.SIGTERM, 143, "import-track: stopped by SIGTERM; nothing written"),
    (signal.SIGHUP, 129, "import-track: stopped by SIGHUP (its terminal went away); nothing written"),
]

FULL = "standard output: cannot write the summary: No space left on device; nothing written"
# (the case, how standard output and error are given, extra arguments, the line on standard error or None when
# standard error is itself the stream that failed)
STREAMS = [
    ("standard output closed", "closed", "file", [],
     "import-track: standard output is closed: the import could not be told of; nothing written"),
    ("standard output on a full disk", "/dev/full", "file", [], "import-track: " + FULL),
    ("the JSON summary on a full disk", "/dev/full", "file", ["--json", "-"], "import-track: " + FULL),
    ("standard output a pipe nobody reads", "broken pipe", "file", [],
     "import-track: standard output: cannot write the summary: Broken pipe; nothing written"),
    ("standard error closed", "file", "closed", [], None),
]


def long_igc(path, fixes):
    """A logger's file of `fixes` fixes a second apart, circling near 52 N, 1 W."""
    with open(path, "w", newline="") as f:
        f.write("AXXX001 test\r\nHFDTE150717\r\n")
        for i in range(fixes):
            t = 8 * 3600 + i
            lat, lon = 52.0 + 0.01 * math.sin(i / 300), 1.0 + 0.01 * math.cos(i / 300)
            f.write(f"B{t // 3600:02d}{t // 60 % 60:02d}{t % 60:02d}{int(lat):02d}{round(lat % 1 * 60000):05d}N"
                    f"{int(lon):03d}{round(lon % 1 * 60000):05d}WA0030000350\r\n")


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def written(folder):
    """Everything under `folder`, or None when it is not there."""
    if not os.path.exists(folder):
        return None
    return sorted(os.path.join(d, n) for d, dirs, files in os.walk(folder) for n in dirs + files)


class StoppedImport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="import-stopped-")
        # Some 1.5 s of work past the libraries' loading, in which the signal comes.
        cls.flight = os.path.join(cls.work.name, "long.igc")
        long_igc(cls.flight, 200000)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_a_signal_stops_the_import_in_one_line_and_it_writes_nothing(self):
        for sig, status, line in SIGNALS:
            with self.subTest(signal=sig.name):
                out = os.path.join(self.work.name, "out-" + sig.name, "flights")
                with tempfile.TemporaryFile("w+") as err:
                    run = subprocess.Popen([TOOL, self.flight, "--out", out], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=err, text=True)
                    # Sent once the libraries are loaded and the flight is being read: 0.2 s of its CPU.
                    while run.poll() is None and cpu_ticks(run.pid) < 20:
                        time.sleep(0.01)
                    run.send_signal(sig)
                    code = run.wait(timeout=120)
                    err.seek(0)
                    lines = err.read().splitlines()
                self.assertEqual((code, lines), (status, [line]))
                self.assertIsNone(written(os.path.dirname(out)))

    def test_standard_streams_that_fail_end_the_import_in_one_line_and_it_writes_nothing(self):
        for case, stdout, stderr, arguments, line in STREAMS:
            with self.subTest(case):
                out = os.path.join(self.work.name, "out-" + case.replace(" ", "-"), "flights")

                def closing():
                    for number, given in ((1, stdout), (2, stderr)):
                        if given == "closed":
                            os.close(number)
                with tempfile.TemporaryFile("w+") as err, open(os.devnull, "w") as null, \
                        open("/dev/full", "w") as full:
                    given = {"file": null, "/dev/full": full, "broken pipe": subprocess.PIPE, "closed": None}
                    run = subprocess.Popen([TOOL, fixture("circuit.igc"), "--out", out] + arguments,
                                           stdin=subprocess.DEVNULL, stdout=given[stdout],
                                           stderr=err if stderr == "file" else None, preexec_fn=closing)
                    if stdout == "broken pipe":
                        run.stdout.close()
                    code = run.wait(timeout=120)
                    err.seek(0)
                    lines = err.read().splitlines()
                self.assertEqual(code, 1)
                self.assertEqual(lines, [] if line is None else [line])
                self.assertIsNone(written(os.path.dirname(out)))


if __name__ == "__main__":
    run()
