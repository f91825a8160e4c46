"""The headless session's default: a short scripted flight round the
airport where FlightGear starts, with the keypad's keys pressed on its X
server as a user would press them, so that its screenshots show Orvane
View's far and near cameras, its zoom and its height modes, and their
status lines."""
from __future__ import annotations

import os
import subprocess

from flightgear.bridge.flight import Track
from flightgear.bridge.session import FrameRecord, OnFrame, Session
from flightgear.world.frame import Origin

__all__ = ["DEMO_KEYS", "DEMO_RATE", "demo_track", "press_keys"]

DEMO_RATE = 10.0  # frames a second: two of FlightGear's frames each, about its own pace here
# t, h0, h1, height above the start: from far out in the west (far mode
# for the first ten seconds), in low past the airport, out to the east,
# then round to the north and back, within a kilometre of the field.
DEMO_PATH = [(0.0, -3000.0, 500.0, 350.0), (10.0, -2200.0, 350.0, 300.0), (20.0, -1000.0, 200.0, 180.0),
             (35.0, -300.0, 80.0, 60.0), (50.0, 250.0, -120.0, 45.0), (65.0, 650.0, -250.0, 90.0),
             (80.0, 550.0, 350.0, 130.0), (95.0, 0.0, 550.0, 150.0), (110.0, -450.0, 300.0, 110.0),
             (120.0, -650.0, 100.0, 90.0)]
# Seconds of the flight: the X server's name of the key pressed then, each
# three seconds before a screenshot (main.py takes them at 5, 15, 25 s ...),
# so that the sheet shows every key's status line.
DEMO_KEYS = {22.0: "KP_6", 32.0: "KP_6", 42.0: "KP_8", 52.0: "KP_9", 62.0: "KP_2", 72.0: "KP_7",
             82.0: "KP_4", 92.0: "KP_6", 102.0: "KP_8", 112.0: "KP_2"}


def demo_track(origin: Origin) -> Track:
    """The demo's path over the start, its heights above the start's."""
    return [(t, h0, h1, origin.alt + up) for t, h0, h1, up in DEMO_PATH]


def press_keys(keys: dict[float, str], rate: float, then: OnFrame | None = None) -> OnFrame:
    """Presses each key on FlightGear's X server at its frame, then hands
    the frame on."""
    at = {int(round(t * rate)): key for t, key in keys.items()}

    def press(session: Session, record: FrameRecord) -> None:
        if record.index in at:
            subprocess.run(["xdotool", "key", at[record.index]], check=True,
                           env=dict(os.environ, DISPLAY=session.sim.display))
        if then is not None:
            then(session, record)
    return press
