#!/usr/bin/python3
"""Every test that runs a Windows program under Wine must be judged by its
output's last line (cmake/windows_verdicts.cmake), never by Wine's exit
status alone: after a crash, Wine's debugger now and then hands back 0. This
reads the suite's own list of tests from CTest and names any Windows test
that has no pass expression. The Python harnesses that take the wine-run
script as an option judge the emulator's JSON summary instead, which a crash
never writes, so they are not Windows tests here.

usage: windows_verdicts_test.py CTEST BUILD_DIR"""
import json
import subprocess

from harness import options, run  # the one harness (tests/harness.py)


def runs_windows_program(command: list[str]) -> bool:
    for i, word in enumerate(command):
        if i > 0 and command[i - 1].startswith("--"):
            continue            # a path handed to a harness, not run here
        if word.endswith(".exe") or word.endswith("/cmake/wine-run"):
            return True
    return False


def main() -> int:
    ctest, build = options.ctest, options.build
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    windows = [t for t in tests if runs_windows_program(t.get("command", []))]
    unjudged = [t["name"] for t in windows
                if not any(p["name"] == "PASS_REGULAR_EXPRESSION" for p in t.get("properties", []))]
    if not windows:
        print("windows_verdicts: no Windows test found in the list; the listing has changed its form")
        return 1
    for name in unjudged:
        print(f"windows_verdicts: {name} runs a Windows program but passes on Wine's exit status alone; "
              "give it gtest_verdict() or last_line_verdict()")
    if unjudged:
        return 1
    print(f"windows_verdicts: all {len(windows)} Windows tests judged by their output")
    return 0


if __name__ == "__main__":
    run([("ctest", "the ctest that lists the tests"), ("build", "the Windows build's folder")], main=main)
