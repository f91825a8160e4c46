"""Runs the host emulator under Wine for the tests and reads its summary."""
import argparse
import re
import subprocess
import tempfile


def emulator_arguments(parser=None):
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True, help="cmake/wine-run")
    parser.add_argument("--prefix", required=True, help="the private Wine prefix")
    parser.add_argument("--emulator", required=True, help="host-emulator.exe")
    parser.add_argument("--dll", required=True, help="orvane.dll")
    return parser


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


def summary_line(stdout, label):
    """The text after "label:" on its line of the summary."""
    found = re.search(r"^" + re.escape(label) + r":\s*(.*)$", stdout, re.MULTILINE)
    if found is None:
        raise AssertionError(f"no {label!r} line in the summary:\n{stdout}")
    return found.group(1).strip()
