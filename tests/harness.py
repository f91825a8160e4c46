"""One harness for the Python tests of the host emulator, the importer, the
FlightGear bridge and the tools around them. A test file holds its cases,
and ends in the table of what the build hands it and one call:

    if __name__ == "__main__":
        run(EMULATOR + [("--careless-dll", "the careless plug-in"), WORK])

run() reads the command line once into `options`, which every module that
imports it shares, makes the --work folder, and runs the file's unittest
cases (or, for a test that reports its own checks, its `main`, whose answer
is the exit status). run_tool() runs a program with its output caught, and
read_json() reads back the JSON it wrote (--json)."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import types
import unittest

# Filled by run(), before any case runs: options.dll, options.work, ...
options = types.SimpleNamespace()

# The folder a test writes into.
WORK = ("--work", "a folder for the test's own files")
# What a test that flies the emulator is handed: the emulator under Wine, and the plug-in.
EMULATOR = [
    ("--wine-run", "cmake/wine-run"),
    ("--prefix", "the private Wine prefix"),
    ("--emulator", "host-emulator.exe"),
    ("--dll", "orvane.dll"),
]


def run(table=(), main=None):
    """Reads each option of `table` from the command line into `options`:
    rows of (name, what it names) or (name, what it names, {argparse's
    settings}); a name that starts with "--" is required unless its
    settings say otherwise. Then runs the tests: main(), when given, as the
    exit status; otherwise the calling file's unittest cases, with what is
    left of the command line."""
    parser = argparse.ArgumentParser(description=(sys.modules["__main__"].__doc__ or "").split("\n\n")[0])
    for name, meaning, *how in table:
        settings = {"help": meaning}
        if name.startswith("-"):
            settings["required"] = True
        if how:
            settings.update(how[0])
        parser.add_argument(name, **settings)
    parsed, rest = parser.parse_known_args()
    vars(options).update(vars(parsed))
    if getattr(parsed, "work", None):
        os.makedirs(parsed.work, exist_ok=True)
    if main is not None:
        if rest:
            parser.error("unrecognized arguments: " + " ".join(rest))
        sys.exit(main())
    sys.argv[1:] = rest
    unittest.main(module="__main__", verbosity=2)


def run_tool(command, cwd=None, stdin=None, timeout=120, env=None, errors=None):
    """Runs `command` to its end and answers it as a CompletedProcess with
    its standard output and error as text (decoded with `errors`, as open()
    takes it). Into files, not pipes: a Wine server and the helpers a run
    starts inherit the descriptors and would hold a pipe open for seconds
    after the program itself has ended."""
    with tempfile.TemporaryFile("w+", errors=errors) as out, tempfile.TemporaryFile("w+", errors=errors) as err:
        done = subprocess.run(list(command), cwd=cwd, stdin=subprocess.DEVNULL if stdin is None else stdin,
                              stdout=out, stderr=err, text=True, timeout=timeout, env=env)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())


def read_json(path):
    """The JSON at path, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)
