#!/usr/bin/env python3
"""Every way a plug-in can misbehave that the host emulator must catch: one
mode each of one fixture plug-in (misbehaving_plugin.c, the mode named by
ORVANE_MISBEHAVE), each with the exit status and the message it must give.
A plug-in that ends, faults, hangs (in a loop or a wait) or writes past a
record the host handed it stops the run with status 2, naming the call and
its frame, and leaves no output and no temporary file; one that breaks a
manner (a register, the floating-point state, the locale, the host's
bounds, its thread) is flown to the end with the host's state put back, and
fails the manners check."""
import concurrent.futures
import functools
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from emulator_harness import (EMULATOR, EXIT, WORK, Emulator, check, options, part_files, plugin_processes_in,
                              read_report, run, spinning, wait_for)


GOOD = """site 0 0 10 Field
waypoint 0 -300 0 100
waypoint 10 300 0 100
"""

# With a key, which the trace names, and a hill, whose ground the host works
# out between the plug-in's calls: what a broken manner must change neither of.
KEYED = GOOD + "key 5 KP6\nhill 0 0 400 60\n"

AT_30 = "at frame 30 (t = 1.00 s)"
# Long enough that no call before the hang, which takes microseconds (or a
# DLL's load, milliseconds), comes near it on a loaded machine.
QUICK = ["--call-timeout", "3"]
KILLLESS = "without DLLKill"
# The plug-in's process and the helper processes the fixture starts.
HELPERS = (b"--plugin-process", b"helperWaits")

# (mode, extra arguments, exit status, what standard error says); with
# KILLLESS among the arguments, the fixture built without DLLKill.
STOPS = [
    ("exit-process", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 0) during UpdateCamera " + AT_30),
    ("terminate-0", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 0) during UpdateCamera " + AT_30),
    ("terminate-4", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 4) during UpdateCamera " + AT_30),
    ("exit", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 0) during UpdateCamera " + AT_30),
    ("abort", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 3) during UpdateCamera " + AT_30),
    ("throw", [], EXIT.pluginFailed,
     "UpdateCamera faulted " + AT_30 + ": a C++ exception that nothing caught (0xE06D7363)"),
    ("fault", [], EXIT.pluginFailed, "UpdateCamera faulted " + AT_30 + ": access violation reading 0x00000000"),
    ("stack-overflow", [], EXIT.pluginFailed, "UpdateCamera faulted " + AT_30 + ": stack overflow"),
    ("fp-trap", [], EXIT.pluginFailed,
     "UpdateCamera faulted " + AT_30 + ": a floating-point trap (0xC00002B5, an SSE exception "
     "unmasked in MXCSR)"),
    ("hang", QUICK, EXIT.pluginFailed, "UpdateCamera did not return within 3 s at frame 30"),
    ("wait", QUICK, EXIT.pluginFailed, "UpdateCamera did not return within 3 s at frame 30"),
    ("slow", ["--flight-timeout", "2"], EXIT.pluginFailed,
     "the plug-in's calls took more than the flight's budget of 2 s (--flight-timeout); the last call begun was "
     "UpdateCamera at frame "),
    # A helper process that holds the pipe's end, by inheritance or handed it, does not hold the run.
    ("helper-inherits-then-exit", [], EXIT.pluginFailed,
     "the plug-in ended the process (exit code 0) during UpdateCamera " + AT_30),
    ("helper-inherits-then-hang", QUICK, EXIT.pluginFailed, "UpdateCamera did not return within 3 s at frame 30"),
    ("helper-handed-then-exit", [], EXIT.pluginFailed,
     "the plug-in ended the process (exit code 0) during UpdateCamera " + AT_30),
    # The emulator's own process ended with 0 by the plug-in: its runner, cmake/wine-run, tells it.
    ("end-the-host", [], EXIT.pluginFailed, "host-emulator.exe ended with status 0 before its summary was written"),
    # Records forged into the pipe: the flight's end before any frame, a stop that claims a pass.
    ("forge-end-without-frames", [], EXIT.pluginFailed, "the flight's records came back damaged from the plug-in's "
     "process (the flight's end): the plug-in wrote into the host's memory"),
    ("forge-stop-that-passed", [], EXIT.pluginFailed,
     "the flight's records came back damaged from the plug-in's process (the stop)"),
    ("exit-in-destroy", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 0) during DestroyObject"),
    ("exit-in-kill", [], EXIT.pluginFailed, "the plug-in ended the process (exit code 0) during DLLKill"),
    ("exit-on-load", [], EXIT.pluginFailed,
     "the plug-in ended the process (exit code 0) during DllMain (loading the plug-in)"),
    ("fault-on-load", [], EXIT.pluginFailed,
     "DllMain (loading the plug-in) faulted: access violation writing 0x00000000"),
    ("hang-on-load", QUICK, EXIT.pluginFailed, "DllMain (loading the plug-in) did not return within 3 s"),
    ("fault-on-unload", [], EXIT.pluginFailed,
     "DllMain (unloading the plug-in) faulted: access violation writing 0x00000000"),
    ("hang-on-unload", QUICK, EXIT.pluginFailed, "DllMain (unloading the plug-in) did not return within 3 s"),
    # Without DLLKill the plug-in is refused before it is flown, and never unloaded.
    ("hang-on-unload", QUICK + [KILLLESS], EXIT.badInput, "the plug-in lacks the export DLLKill"),
    ("past-host-object", [], EXIT.pluginFailed, "UpdateCamera wrote 4,092 bytes past HostObject " + AT_30),
    ("thread-past-host-object", [], EXIT.pluginFailed, "UpdateCamera wrote 4,092 bytes past HostObject " + AT_30),
    ("before-host-object", [], EXIT.pluginFailed, "UpdateCamera wrote 8 bytes before HostObject " + AT_30),
    # Far beyond the guard zone the write faults, in the call that made it.
    ("far-past-host-object", [], EXIT.pluginFailed, "UpdateCamera faulted " + AT_30 + ": access violation writing 0x"),
    # The first byte beyond each zone: the fault names the side it went past.
    ("just-before-host-zone", [], EXIT.pluginFailed, re.compile(re.escape("UpdateCamera faulted " + AT_30) +
                                                r": access violation writing 0x[0-9A-F]{8}, before the host's "
                                                r"HostObject\n")),
    ("just-past-host-zone", [], EXIT.pluginFailed, re.compile(re.escape("UpdateCamera faulted " + AT_30) +
                                              r": access violation writing 0x[0-9A-F]{8}, past the host's "
                                              r"HostObject\n")),
    ("past-secondary", [], EXIT.pluginFailed, "UpdateCamera wrote 200 bytes past the secondary record " + AT_30),
    ("past-plugin-info", [], EXIT.pluginFailed, "DLLInit wrote 3,812 bytes past PluginInfo"),
    ("past-callbacks", [], EXIT.pluginFailed, "DLLInit wrote 100 bytes past the callback table"),
    ("past-name", [], EXIT.pluginFailed, "GetCameraName wrote 4,033 bytes past the name buffer"),
    ("into-services", [], EXIT.pluginFailed, "DLLInitPrivate wrote into the host's service table"),
]

# (mode, the warning that fails the manners check); the flight is flown.
MANNERS = [
    ("ebx", "UpdateCamera changed ebx at frame 0"),
    ("esi", "UpdateCamera changed esi at frame 0"),
    ("edi", "UpdateCamera changed edi at frame 0"),
    ("ebp", "UpdateCamera changed ebp at frame 0"),
    ("esp", "UpdateCamera changed esp at frame 0"),
    ("direction-flag", "UpdateCamera left the direction flag set at frame 30"),
    ("x87-control", "UpdateCamera changed the x87 control word at frame 30"),
    ("mxcsr", "UpdateCamera changed the control bits of MXCSR at frame 30"),
    ("mxcsr-rounding", "UpdateCamera changed the control bits of MXCSR at frame 30"),
    ("mxcsr-flush-to-zero", "UpdateCamera changed the control bits of MXCSR at frame 30"),
    ("mxcsr-denormals-are-zero", "UpdateCamera changed the control bits of MXCSR at frame 30"),
    ("x87-rounding", "UpdateCamera changed the x87 control word at frame 30"),
    ("x87-precision", "UpdateCamera changed the x87 control word at frame 30"),
    ("x87-stack", "UpdateCamera left values on the x87 register stack at frame 30"),
    ("locale", 'UpdateCamera changed the C locale at frame 30 (to "German_Germany.1252"); the host set it back'),
    ("locale-on-load", 'DllMain (loading the plug-in) changed the C locale (to "German_Germany.1252"); the host set it '
     'back'),
    ("thread", "a thread of the plug-in's own called HostShowText, found after UpdateCamera at frame 30"),
    ("register-forever", "the plug-in registered more than 64 object types; the host keeps no more"),
    ("objects-forever", "HostNewDllObject was asked for more than 256 objects; the host makes no more"),
    ("blocks-forever", "HostAllocate refused 2 blocks: the plug-in held 1000000 blocks or 256 MB at once"),
    ("secondary-values", "UpdateCamera wrote values of the secondary record other than the third, 270 times"),
    ("unknown-object", "the plug-in asked the position of an object the host never named, 270 times"),
]


# The verdict as the picture and the page show it: what a broken manner changes.
VERDICT_SHOWN = re.compile(r'<text [^>]*>(check [a-z]+|verdict): [^<]*</text>|"verdict":\{"passed":(true|false),'
                           r'"text":"[^"]*","checks":\[[^\]]*\]\}')


def fly(mode, arguments, folder, scenario=GOOD):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "a.scn"), "w") as f:
        f.write(scenario)
    dll = options.without_kill_dll if KILLLESS in arguments else options.misbehaving_dll
    arguments = [a for a in arguments if a != KILLLESS]
    emulator = Emulator(options)
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        done = subprocess.run(emulator.command + ["a.scn", "--dll", dll, "--out", "out", "--json", "out/a.json"] +
                              arguments, cwd=folder, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120,
                              env=dict(os.environ, ORVANE_MISBEHAVE=mode))
        out.seek(0)
        err.seek(0)
        return done.returncode, out.read(), err.read()


def fly_all(cases, scenario=GOOD, tag=""):
    """Each case flown in a folder of its own, eight at a time: the hanging
    plug-ins wait out their timeout, the others mostly Wine's start."""
    def one(numbered):
        number, (mode, arguments) = numbered
        folder = os.path.join(options.work, f"{tag}{number:02d}-{mode}")
        return folder, fly(mode, arguments, folder, scenario)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        return list(pool.map(one, enumerate(cases)))


@functools.cache
def manners_flown():
    """A sound flight and one for each broken manner, of the keyed scenario:
    {mode: (folder, (status, standard output, standard error))}."""
    modes = ["none"] + [mode for mode, _ in MANNERS]
    return dict(zip(modes, fly_all([(mode, []) for mode in modes], KEYED, "manners-")))


def shown(folder, name):
    """An output of a flight, but for the verdict it shows."""
    with open(os.path.join(folder, "out", name), encoding="utf-8") as f:
        return VERDICT_SHOWN.sub("", f.read())


class Misbehaviour(unittest.TestCase):
    def test_a_misbehaviour_that_stops_the_run_is_named_and_leaves_nothing(self):
        flown = fly_all([(mode, arguments) for mode, arguments, _, _ in STOPS])
        for (mode, arguments, status, message), (folder, (code, out, err)) in zip(STOPS, flown):
            with self.subTest(mode=mode, arguments=arguments):
                self.assertEqual(code, status, err[-3000:])
                if isinstance(message, re.Pattern):
                    self.assertRegex(err, message)
                else:
                    self.assertIn(message, err)
                self.assertEqual(out, "", "no summary for a flight that did not end")
                self.assertFalse(os.path.exists(os.path.join(folder, "out")), "no output")
                self.assertEqual(part_files(folder), [], "no temporary file")
                self.assertNotIn("Unhandled", err, "no crash report of the system's")
                self.assertTrue(wait_for(lambda: plugin_processes_in(folder, HELPERS) == []), "no process left")

    def test_a_broken_manner_fails_the_manners_check_and_the_flight_is_flown(self):
        flown = manners_flown()
        for mode, warning in MANNERS:
            folder, (code, _, err) = flown[mode]
            with self.subTest(mode=mode):
                self.assertEqual(code, EXIT.checkFailed, err[-3000:])
                report = read_report(os.path.join(folder, "out", "a.json"))
                self.assertEqual(report["frames"]["count"], 300)
                self.assertEqual(check(report, "manners")["result"], "failed")
                # One warning, the call's own: a state found changed but not put
                # back would be blamed again on every later call.
                self.assertEqual(len(report["warnings"]), 1, report["warnings"])
                self.assertTrue(report["warnings"][0].startswith(warning), report["warnings"])
                self.assertIn("warning: " + warning, err)
                self.assertEqual(part_files(folder), [])

    def test_outputs_do_not_depend_on_what_the_plugin_does_to_the_process(self):
        """A plug-in that breaks a manner (a German locale, rounding toward
        zero, a register clobbered, ...) in every update: its trace, picture
        and page are those of the same plug-in that does not, but for the
        verdict they show, key and all."""
        flown = manners_flown()
        sound, (code, _, err) = flown["none"]
        self.assertEqual(code, EXIT.flown, err)
        self.assertIn('"KP6"', shown(sound, "a.csv"))
        for mode, _ in MANNERS:
            with self.subTest(mode=mode):
                for name in ["a.csv", "a.svg", "a.html"]:
                    self.assertEqual(shown(sound, name), shown(flown[mode][0], name), name)
        self.assertIn('y="949.5"', shown(flown["locale"][0], "a.svg"), "the picture's numbers with a point")

    def test_the_plugins_process_ends_with_the_emulators_however_that_ends(self):
        """The emulator killed from outside while the plug-in hangs: its
        process, found by its working folder, is gone soon after."""
        folder = os.path.join(options.work, "killed from outside")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "a.scn"), "w") as f:
            f.write(GOOD)
        emulator = subprocess.Popen(Emulator(options).command + ["a.scn", "--dll", options.misbehaving_dll,
                                                                 "--call-timeout", "100"],
                                    cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=dict(os.environ, ORVANE_MISBEHAVE="hang"))
        try:
            self.assertTrue(wait_for(lambda: len(plugin_processes_in(folder)) == 1), "the plug-in's process started")
            # Killed while the plug-in spins in its call, not while its process is being made.
            self.assertTrue(wait_for(lambda: all(spinning(pid) for pid in plugin_processes_in(folder))))
        finally:
            emulator.kill()
            emulator.wait()
        self.assertTrue(wait_for(lambda: plugin_processes_in(folder) == []), plugin_processes_in(folder))

    def test_the_flights_budget_counts_the_plugins_calls_not_the_hosts_work(self):
        """A hundred thousand hills make the host's ground, the sight lines'
        samples and the page's heights the run's work; the plug-in's own
        calls, 900 updates of microseconds, stay far within a budget the
        whole run would overrun."""
        random_hills = "".join(f"hill {(i * 7919) % 40000 - 20000} {(i * 104729) % 40000 - 20000} {50 + i % 350} "
                               f"{5 + i % 55}\n" for i in range(100000))
        folder = os.path.join(options.work, "many hills")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "a.scn"), "w") as f:
            f.write("site 0 0 10 Field\n" + random_hills + "waypoint 0 -1500 0 300\nwaypoint 30 1500 0 300\n")
        done = subprocess.run(Emulator(options).command + ["a.scn", "--dll", options.dll, "--out", "out", "--json",
                                                           "out/a.json", "--flight-timeout", "0.3"],
                              cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, EXIT.flown, done.stderr)
        report = read_report(os.path.join(folder, "out", "a.json"))
        self.assertEqual((report["frames"]["count"], report["frames"]["near"]), (900, 900))

    def test_every_mode_of_the_fixture_is_tested(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "misbehaving_plugin.c")) as f:
            source = f.read()
        # suspend-the-host is stopped_run_test.py's: stopped from outside.
        tested = {mode for mode, *_ in STOPS} | {mode for mode, _ in MANNERS} | {"none", "suspend-the-host"}
        listed = set(re.findall(r'^\s+\{"([a-z0-9-]+)", ', source, re.M))
        self.assertEqual(listed, tested)


if __name__ == "__main__":
    run(EMULATOR + [
        ("--misbehaving-dll", "the table of misbehaviours, as one plug-in"),
        ("--without-kill-dll", "the misbehaving plug-in built without DLLKill"),
        WORK,
    ])
