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
# t, h0, h1, height above the start: from far out in the west (far mode),
# in low over the airport, out to the east, then round to the north.
DEMO_PATH = [(0.0, -3000.0, 600.0, 400.0), (20.0, -1500.0, 300.0, 250.0), (50.0, 0.0, 0.0, 60.0),
             (70.0, 1500.0, -200.0, 200.0), (90.0, 1800.0, 1200.0, 300.0), (110.0, 0.0, 1800.0, 300.0),
             (120.0, -1000.0, 1500.0, 300.0)]
# Seconds of the flight: the X server's name of the key pressed then.
DEMO_KEYS = {25.0: "KP_6", 35.0: "KP_6", 45.0: "KP_8", 55.0: "KP_9", 65.0: "KP_2", 80.0: "KP_7",
             95.0: "KP_4", 105.0: "KP_6"}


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
