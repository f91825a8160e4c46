"""Runs tools/import-track for the tests and reads back what it wrote. The
options and the running of the tests are the one harness's
(tests/harness.py), which this module hands on."""
import io
import json
import os
import shlex
import subprocess
import sys
import tempfile
import traceback
import unittest
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(REPO, "tools", "import-track")

sys.path.insert(0, os.path.join(REPO, "tools"))
sys.path.insert(0, os.path.join(REPO, "tests"))
from harness import options, run  # noqa: E402,F401  the one harness, handed on
from harness import run_tool as run_program  # noqa: E402
from track_import.main import main as import_main  # noqa: E402
from track_import.model import DROP_CAUSES  # noqa: E402


def dropped(**counts):
    """The importer's JSON count of dropped fixes, by cause: the counts
    named, and 0 for every other cause."""
    unknown = set(counts) - set(DROP_CAUSES)
    if unknown:
        raise AssertionError(f"no such cause of dropped fixes: {sorted(unknown)}")
    return {cause: counts.get(cause, 0) for cause in DROP_CAUSES}


def read_report(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def fixture(name):
    return os.path.join(HERE, name)


def run_tool(arguments, cwd=None):
    # The tool itself, so that its first line (Debian's python3) is tested too. A
    # file name that is not UTF-8 comes back as the bytes it was given as.
    return run_program([TOOL] + list(arguments), cwd=cwd, timeout=300, errors="surrogateescape")


def run_import(arguments, cwd=None):
    """What run_tool answers, from the importer's main called in this
    process: a Python with numpy and GDAL costs more to start than most
    imports take. Everything the tool's process would print lands in the
    answer, GDAL's own messages too (file descriptors 1 and 2 are caught, not
    only sys.stdout and sys.stderr); an exception that would end the process
    is its traceback and exit status 1, as it would be there; and each call
    shows its warnings afresh, as a new process would."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        sys.stdout.flush()
        sys.stderr.flush()
        kept_fds, kept_streams, kept_cwd = (os.dup(1), os.dup(2)), (sys.stdout, sys.stderr), os.getcwd()
        try:
            os.dup2(out.fileno(), 1)
            os.dup2(err.fileno(), 2)
            sys.stdout = open(1, "w", encoding="utf-8", closefd=False)
            sys.stderr = open(2, "w", encoding="utf-8", errors="backslashreplace", closefd=False)
            if cwd is not None:
                os.chdir(cwd)
            with warnings.catch_warnings():
                try:
                    status = import_main(list(arguments))
                except SystemExit as done:
                    if done.code is None or isinstance(done.code, int):
                        status = done.code
                    else:
                        print(done.code, file=sys.stderr)
                        status = 1
                except Exception:  # pylint: disable=broad-except
                    traceback.print_exc()
                    status = 1
            sys.stdout.flush()
            sys.stderr.flush()
        finally:
            os.chdir(kept_cwd)
            sys.stdout, sys.stderr = kept_streams
            os.dup2(kept_fds[0], 1)
            os.dup2(kept_fds[1], 2)
            for fd in kept_fds:
                os.close(fd)
        texts = []
        for caught in (out, err):
            caught.seek(0)
            texts.append(caught.read().decode("utf-8"))
    return subprocess.CompletedProcess([TOOL] + list(arguments), status or 0, texts[0], texts[1])


class Scenario:
    """A scenario as the importer writes it: its comments and directives,
    and its track's rows; and the import's --json summary, where it was asked for."""

    def __init__(self, path, report=None):
        self.path = path
        self.report = report
        self.comments, self.sites, self.keys, self.gaps = [], [], [], []
        self.title = self.ground = self.track_file = self.terrain_file = self.rate = self.clock = None
        self.site_source = self.aircraft = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("#"):
                    self.comments.append(line[1:].strip())
                    continue
                fields = line.split()
                if not fields:
                    continue
                if fields[0] == "title":
                    self.title = line.split(None, 1)[1]
                elif fields[0] == "site":
                    self.sites.append((float(fields[1]), float(fields[2]), float(fields[3]), " ".join(fields[4:])))
                elif fields[0] == "site-source":
                    self.site_source = line.split(None, 1)[1]
                elif fields[0] == "ground":
                    self.ground = float(fields[1])
                elif fields[0] == "rate":
                    self.rate = float(fields[1])
                elif fields[0] == "terrain":
                    self.terrain_file = fields[1]
                elif fields[0] == "track":
                    self.track_file = fields[1]
                elif fields[0] == "clock":
                    self.clock = fields[1]
                elif fields[0] == "aircraft":
                    self.aircraft = line.split(None, 1)[1]
                elif fields[0] == "key":
                    self.keys.append((float(fields[1]), fields[2]))
                elif fields[0] == "gap":
                    self.gaps.append((float(fields[1]), float(fields[2])))
                else:
                    raise AssertionError(f"{path}: unexpected line {line!r}")
        self.track = read_track(os.path.join(os.path.dirname(path), self.track_file))

    def column(self, name):
        return [row[name] for row in self.track]


def read_track(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if lines[0] != "t,h0,h1,alt":
        raise AssertionError(f"{path}: header {lines[0]!r}")
    return [dict(zip(("t", "h0", "h1", "alt"), map(float, line.split(",")))) for line in lines[1:]]


def fly_command(stdout):
    """The command the importer printed last, split as a shell would."""
    return shlex.split(stdout.strip().splitlines()[-1])


class ImportCase(unittest.TestCase):
    """A test that imports flights written into a folder of its own."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="import-")
        self.addCleanup(folder.cleanup)
        self.work = folder.name

    def run_on(self, name, text, *arguments, out="out"):
        flight = os.path.join(self.work, name)
        with open(flight, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("utf-8", "surrogateescape"))
        return run_import([flight, "--out", os.path.join(self.work, out)] + list(arguments))

    def imported(self, name, text, *arguments):
        """The run and its scenario, with the --json summary as its report."""
        report = os.path.join(self.work, "report.json")
        result = self.run_on(name, text, *arguments, "--json", report)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result, Scenario(os.path.join(self.work, "out", os.path.splitext(name)[0] + ".scn"),
                                read_report(report))

    def refused(self, name, text, *arguments):
        result = self.run_on(name, text, *arguments, out="refused")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.work, "refused")))
        return result.stderr
