#!/usr/bin/python3
"""make test-flightgear's last check: no process of the run is left, after
its Wine server has been stopped. Every process the run started (Xvfb, the
session bus, fgfs, Wine and the emulator) carries ORVANE_FLIGHTGEAR_RUN in
its environment, so that other work on the machine, FlightGear or Wine of
its own included, is never taken for the run's.

    tests/flightgear/left_behind.py RUN
"""
from __future__ import annotations

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import options, run  # noqa: E402  the one harness

MARK = "ORVANE_FLIGHTGEAR_RUN"
# Only a hang guard, not a time the check holds anyone to: a process that is
# ending is waited for until it is gone, and one still there after a minute
# will not go by itself.
GRACE = 60.0


def processes_of(run: str) -> list[str]:
    """`PID COMMAND LINE` of every process marked with this run, but this one."""
    mark = f"{MARK}={run}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if mark not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:  # ended meanwhile, or not ours to read
            continue
        found.append(f"{entry.name} {command}")
    return found


def main() -> int:
    if not options.run:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    deadline = time.monotonic() + GRACE
    while (left := processes_of(options.run)) and time.monotonic() < deadline:
        time.sleep(0.2)
    if left:
        print(f"FAILED no process of the run is left: {len(left)} still running:")
        for line in left:
            print(f"       {line[:200]}")
        print("0 passed, 1 failed")
        return 1
    print("ok     no process of the run is left: no Xvfb, D-Bus, fgfs, Wine or emulator")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    run([("run", "the run's mark, ORVANE_FLIGHTGEAR_RUN, that its processes carry")], main=main)
