#!/usr/bin/env python3
"""A run stopped from outside, or cut short, never leaves a pass, a hang or
half a file: a signal stops it with its status and one line, its temporary
files removed; one killed outright leaves at most temporary files, which the
next run clears and says so; a file-size limit is an output not written; a
second run into the same files is refused at once; a Wine that cannot start
is named. Each run goes through cmake/wine-run, as a user's does, with the
fixture plug-in hanging in its call (misbehaving_plugin.c's "hang") where the
run must be stopped in flight."""
import glob
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from emulator_harness import (EMULATOR, EXIT, WORK, Emulator, options, part_files, plugin_processes_in, run, spinning,
                              wait_for)


GOOD = """site 0 0 10 Field
waypoint 0 -300 0 100
waypoint 10 300 0 100
"""

ARGUMENTS = ["a.scn", "--out", "out"]
HANGING = ["--dll", "{misbehaving}", "--call-timeout", "100"]

INTERRUPTED = "host-emulator: stopped by an interrupt (Ctrl-C, SIGINT) before its end; this run wrote nothing"
TERMINATED = "host-emulator: stopped by SIGTERM before its end; this run wrote nothing"
# The moments before the run is in flight at which wine-run is held for a signal: as it makes its notes' folder,
# before Wine is started; and as it starts Wine, after it has handed Wine the notes.
HELD_AT = {"before Wine starts": "mktemp", "while Wine starts": "setpriv"}
# (how the run is stopped, the signal, sent to wine-run, to the terminal's whole group or to the emulator's own
# Wine process, the fixture's mode, status, its line; the moment, when the run is not yet in flight)
SIGNALS = [
    ("SIGINT before Wine starts", signal.SIGINT, "wine-run", "hang", EXIT.interrupted,
     "wine-run: {emulator} stopped by SIGINT as it started; this run wrote nothing", "before Wine starts"),
    ("SIGTERM before Wine starts", signal.SIGTERM, "wine-run", "hang", EXIT.terminated,
     "wine-run: {emulator} stopped by SIGTERM as it started; this run wrote nothing", "before Wine starts"),
    # Wine's process ignores the interrupt then: the emulator reads the stop's cause as it starts.
    ("SIGINT while Wine starts", signal.SIGINT, "wine-run", "hang", EXIT.interrupted, INTERRUPTED,
     "while Wine starts"),
    ("SIGTERM while Wine starts", signal.SIGTERM, "wine-run", "hang", EXIT.terminated, TERMINATED,
     "while Wine starts"),
    ("SIGHUP while Wine starts", signal.SIGHUP, "wine-run", "hang", EXIT.hungUp,
     "host-emulator: stopped by SIGHUP (its terminal went away) before its end; this run wrote nothing",
     "while Wine starts"),
    # As timeout sends it: Wine's own process dies of it, and wine-run tells the stop.
    ("SIGTERM at the whole group", signal.SIGTERM, "group", "hang", EXIT.terminated,
     "wine-run: {emulator} stopped by SIGTERM before its end; its temporary files removed"),
    ("SIGINT", signal.SIGINT, "wine-run", "hang", EXIT.interrupted, INTERRUPTED),
    ("Ctrl-C at the terminal", signal.SIGINT, "group", "hang", EXIT.interrupted, INTERRUPTED),
    ("SIGTERM", signal.SIGTERM, "wine-run", "hang", EXIT.terminated, TERMINATED),
    ("SIGHUP", signal.SIGHUP, "wine-run", "hang", EXIT.hungUp,
     "host-emulator: stopped by SIGHUP (its terminal went away) before its end; this run wrote nothing"),
    # At Wine's own process, which dies of them on the spot: wine-run clears up after it.
    ("SIGTERM at the emulator's process", signal.SIGTERM, "emulator", "hang", EXIT.terminated,
     "wine-run: {emulator} ended with status 143 before its end; its temporary files removed"),
    ("SIGKILL at the emulator's process", signal.SIGKILL, "emulator", "hang", EXIT.killed,
     "wine-run: {emulator} ended with status 137 before its end; its temporary files removed"),
    # Its threads suspended, the emulator cannot answer: wine-run kills it, and tells the stop itself.
    ("SIGTERM with the emulator's threads suspended", signal.SIGTERM, "wine-run", "suspend-the-host", EXIT.terminated,
     "wine-run: {emulator} did not answer SIGTERM within 10 s (its threads held, as a plug-in may hold its host's): "
     "killed, and its temporary files removed"),
]


def fresh_folder(name):
    folder = os.path.join(options.work, name.replace(" ", "-"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "a.scn"), "w") as f:
        f.write(GOOD)
    return folder


def command(arguments, prefix=None):
    """The emulator's command, under the tests' Wine prefix or another."""
    fill = {"misbehaving": options.misbehaving_dll, "dll": options.dll}
    wine_run, own_prefix, *program = Emulator(options).command
    return [wine_run, prefix or own_prefix] + program + [a.format(**fill) for a in arguments]


def notes_of(pid):
    """The folders of notes that the wine-run of `pid` made."""
    found = []
    for owner in glob.glob(os.path.join(os.environ.get("TMPDIR") or "/tmp", "wine-run.*", "owner")):
        # Another run's notes may be removed between the listing and the reading.
        try:
            with open(owner) as f:
                if f.read().strip() == str(pid):
                    found.append(os.path.dirname(owner))
        except FileNotFoundError:
            pass
    return found


class Run:
    """A run in the background, its standard error in a file (the Wine
    server it may start would hold a pipe open)."""

    def __init__(self, folder, arguments, misbehave="hang", limit=None, prefix=None, held_at=None):
        self.folder = folder
        self.err = tempfile.TemporaryFile("w+")
        limits = (lambda: resource.setrlimit(*limit)) if limit else None
        env = dict(os.environ, ORVANE_MISBEHAVE=misbehave)
        if held_at:
            env["PATH"] = hold(folder, held_at) + os.pathsep + env["PATH"]
        self.process = subprocess.Popen(command(arguments, prefix), cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.err, start_new_session=True,
                                        preexec_fn=limits, env=env)

    def held(self):
        """Whether wine-run waits in the command it is held at."""
        return wait_for(lambda: os.path.exists(os.path.join(self.folder, "held", "ready")))

    def go_on(self, stop_told):
        """Lets wine-run go on from where it is held; with `stop_told`, once it
        has noted the stop's cause for the program, which it has handed its
        notes to (wine-run has answered the signal then). Whether it had."""
        held = os.path.join(self.folder, "held")
        told = True
        if stop_told:
            with open(os.path.join(held, "ready")) as f:
                cause = f.read().strip()
            told = wait_for(lambda: os.path.exists(cause))
        with open(os.path.join(held, "go"), "w"):
            pass
        return told

    def in_flight(self):
        """Whether the plug-in spins in its hanging call: the run is flying, its outputs open."""
        return wait_for(lambda: any(spinning(pid) for pid in plugin_processes_in(self.folder)))

    def end(self):
        """The status (a shell's: 128 and the signal's number for one that
        ended the run) and the lines of standard error."""
        try:
            code = self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.err.seek(0)
        lines = self.err.read().splitlines()
        self.err.close()
        return (128 - code if code < 0 else code), lines


def hold(folder, name):
    """A folder holding a stand-in for the command `name` that wine-run runs:
    it says it is ready (with the file that the stop's cause goes to, when
    wine-run has handed that on), waits to be let go, and then runs the real one."""
    held = os.path.join(folder, "held")
    os.makedirs(held)
    real = shutil.which(name)
    with open(os.path.join(held, name), "w") as f:
        f.write(f"""#!/bin/sh
printf '%s\\n' "$ORVANE_STOP_CAUSE" >'{held}/ready.new' && mv '{held}/ready.new' '{held}/ready'
while [ ! -e '{held}/go' ]; do sleep 0.01; done
exec '{real}' "$@"
""")
    os.chmod(os.path.join(held, name), 0o755)
    return held


def child_of(parent):
    """The one process that `parent` started: under wine-run, the emulator's Wine process."""
    children = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == parent:
                    children.append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    if len(children) != 1:
        raise AssertionError(f"{parent} started {children}, not one process")
    return children[0]


def outputs(folder):
    out = os.path.join(folder, "out")
    return sorted(os.listdir(out)) if os.path.isdir(out) else None


class StoppedRun(unittest.TestCase):
    def test_a_signal_stops_the_run_with_its_status_and_one_line_and_leaves_nothing(self):
        for name, sig, target, mode, status, line, *moment in SIGNALS:
            with self.subTest(name):
                folder = fresh_folder("signal " + name)
                held_at = HELD_AT[moment[0]] if moment else None
                run = Run(folder, ARGUMENTS + HANGING, misbehave=mode, held_at=held_at)
                if held_at:
                    self.assertTrue(run.held())
                else:
                    self.assertTrue(run.in_flight())
                    self.assertEqual(outputs(folder), ["a.csv.part", "a.html.part"], "the run is writing")
                if target == "group":
                    os.killpg(run.process.pid, sig)
                elif target == "emulator":
                    os.kill(child_of(run.process.pid), sig)
                else:
                    run.process.send_signal(sig)
                if held_at:
                    self.assertTrue(run.go_on(stop_told=held_at == "setpriv"), "wine-run noted the stop")
                code, lines = run.end()
                self.assertEqual(code, status, lines)
                self.assertEqual(lines, [line.format(emulator=options.emulator)])
                self.assertIsNone(outputs(folder), "no output, no temporary file, no folder made for them")
                self.assertTrue(wait_for(lambda: plugin_processes_in(folder) == []), "the plug-in's process ended")

    def test_a_run_killed_outright_leaves_only_temporary_files_which_the_next_run_clears(self):
        folder = fresh_folder("killed outright")
        run = Run(folder, ARGUMENTS + HANGING)
        self.assertTrue(run.in_flight())
        # Its notes of the run, which it will have no chance to remove.
        notes = notes_of(run.process.pid)
        self.assertEqual(len(notes), 1)
        run.process.send_signal(signal.SIGKILL)
        code, _ = run.end()
        self.assertEqual(code, EXIT.killed)
        self.assertEqual(outputs(folder), ["a.csv.part", "a.html.part"], "never a final name")
        self.assertTrue(wait_for(lambda: plugin_processes_in(folder) == []), "the plug-in's process ended with it")
        code, lines = Run(folder, ARGUMENTS + ["--dll", options.dll], misbehave="none").end()
        self.assertFalse(os.path.exists(notes[0]), "a later run removes the killed run's notes")
        self.assertEqual(code, EXIT.flown, lines)
        self.assertEqual(lines, [f"host-emulator: cleared out/a.{kind}.part, left by a run that was killed before its "
                                 "end" for kind in ["csv", "html"]])
        self.assertEqual(outputs(folder), ["a.csv", "a.html", "a.svg"])

    def test_a_file_size_limit_is_an_output_not_written(self):
        folder = fresh_folder("file size limit")
        code, lines = Run(folder, ARGUMENTS + ["--dll", options.dll], misbehave="none",
                          limit=(resource.RLIMIT_FSIZE, (20000, 20000))).end()
        self.assertEqual(code, EXIT.outputNotWritten, lines)
        self.assertEqual(lines, ["host-emulator: out/a.csv: cannot write"])
        self.assertIsNone(outputs(folder))

    def test_a_second_run_into_the_same_files_is_refused_at_once(self):
        """From the same Wine prefix, whose server keeps the first run's
        share mode, and from another, whose server sees the first run's lock
        only as a Unix one."""
        tools = os.path.dirname(options.wine_run)
        another = os.path.join(options.work, "another-prefix")
        subprocess.run([os.path.join(tools, "wine-prefix"), another], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True, timeout=300)
        try:
            for name, prefix in [("the same prefix", None), ("another prefix", another)]:
                with self.subTest(name):
                    folder = fresh_folder("two runs " + name)
                    first = Run(folder, ARGUMENTS + HANGING)
                    self.assertTrue(first.in_flight())
                    code, lines = Run(folder, ARGUMENTS + ["--dll", options.dll], misbehave="none",
                                      prefix=prefix).end()
                    self.assertEqual(code, EXIT.outputNotWritten, lines)
                    self.assertEqual(lines, ["host-emulator: out/a.csv: another run is writing there now "
                                             "(out/a.csv.part is open); wait for it to end, or give this one another "
                                             "--out"])
                    self.assertEqual(outputs(folder), ["a.csv.part", "a.html.part"], "the first run's files untouched")
                    first.process.send_signal(signal.SIGTERM)
                    self.assertEqual(first.end()[0], EXIT.terminated)
                    self.assertEqual(part_files(folder), [])
        finally:
            subprocess.run([os.path.join(tools, "wine-stop"), another], timeout=120)

    def test_a_wine_that_cannot_start_is_named_with_its_cause(self):
        folder = fresh_folder("wine cannot start")
        code, lines = Run(folder, ARGUMENTS + ["--dll", options.dll], misbehave="none",
                          limit=(resource.RLIMIT_AS, (300000 * 1024, 300000 * 1024))).end()
        self.assertNotEqual(code, EXIT.flown)
        self.assertIn("wine: failed to map the shared user data", "\n".join(lines), "Wine's own cause")
        self.assertEqual(lines[-1], f"wine-run: Wine did not start {options.emulator} (status {code}); a virtual "
                                    "memory limit of 300000 KB is set (ulimit -v), and Wine needs about 2 GB of "
                                    "address space to start")
        self.assertIsNone(outputs(folder))


if __name__ == "__main__":
    run(EMULATOR + [
        ("--misbehaving-dll", "the table of misbehaviours, as one plug-in"),
        WORK,
    ])
