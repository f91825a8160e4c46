"""Runs the host emulator under Wine for the tests and reads what it reports:
the summary as JSON (--json), never the text meant for people."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

CHECKS = ["aim", "blocks", "finite", "manners"]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from emulator_exit import EXIT  # noqa: E402  the emulator's exit statuses by name


def emulator_arguments(parser=None):
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True, help="cmake/wine-run")
    parser.add_argument("--prefix", required=True, help="the private Wine prefix")
    parser.add_argument("--emulator", required=True, help="host-emulator.exe")
    parser.add_argument("--dll", required=True, help="orvane.dll")
    return parser


def parse_options(parser):
    """The harness's and the test's own options; what is left stays in
    sys.argv for unittest. Makes the test's --work folder, if it takes one."""
    options, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    if getattr(options, "work", None):
        os.makedirs(options.work, exist_ok=True)
    return options


class Emulator:
    def __init__(self, options):
        self.command = [options.wine_run, options.prefix, options.emulator]

    def run(self, arguments, cwd=None):
        # Into files, not pipes: the Wine server and its helpers that the run
        # starts inherit the descriptors and hold a pipe open for seconds
        # after the program itself has ended.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            done = subprocess.run(self.command + list(arguments), cwd=cwd, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, text=True, timeout=120)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())

    def fly(self, arguments, report, cwd=None):
        """Runs with --json REPORT; answers the run and the report read
        back, or None where the run wrote none."""
        result = self.run(list(arguments) + ["--json", report], cwd=cwd)
        return result, read_report(os.path.join(cwd or "", report))


def read_report(path):
    """The JSON summary at path, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def check(report, check_id):
    """One check's outcome in a report, by its id."""
    found = [c for c in report["checks"] if c["id"] == check_id]
    if len(found) != 1:
        raise AssertionError(f"no single check {check_id!r} in {report['checks']}")
    return found[0]


def part_files(folder):
    return [os.path.join(d, f) for d, _, files in os.walk(folder) for f in files if f.endswith(".part")]


def plugin_processes_in(folder, marks=(b"--plugin-process",)):
    """The plug-in's processes working in `folder`, and with more `marks` the
    helpers it started (Wine's own helpers, which a first run may start there
    too, are no such)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read()
                ours = any(mark in line for mark in marks)
            if ours and os.path.samefile(os.readlink(f"/proc/{pid}/cwd"), folder):
                found.append(int(pid))
        except OSError:
            pass
    return found


def spinning(pid, ticks=20):
    """Whether the process has run `ticks` clock ticks of CPU time: the hanging
    plug-in spins, a process being made or waiting does not."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12]) >= ticks
    except (OSError, IndexError, ValueError):
        return False


def wait_for(condition, tries=300):
    """Whether `condition` came true, looked at every tenth of a second."""
    for _ in range(tries):
        if condition():
            return True
        time.sleep(0.1)
    return False
