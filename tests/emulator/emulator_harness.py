"""Runs the host emulator under Wine for the tests and reads what it reports:
the summary as JSON (--json), never the text meant for people. The options,
the work folder and the running are the one harness's (tests/harness.py),
which this module hands on."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, ".."))
from emulator_exit import EXIT  # noqa: E402,F401  the emulator's exit statuses by name
from harness import EMULATOR, WORK, options, read_json, run, run_tool  # noqa: E402,F401  the one harness

CHECKS = ["aim", "blocks", "finite", "manners"]


class Emulator:
    def __init__(self, options):
        self.command = [options.wine_run, options.prefix, options.emulator]

    def run(self, arguments, cwd=None):
        return run_tool(self.command + list(arguments), cwd=cwd)

    def fly(self, arguments, report, cwd=None):
        """Runs with --json REPORT; answers the run and the report read
        back, or None where the run wrote none."""
        result = self.run(list(arguments) + ["--json", report], cwd=cwd)
        return result, read_report(os.path.join(cwd or "", report))


# The JSON summary at a path, or None when there is none.
read_report = read_json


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
