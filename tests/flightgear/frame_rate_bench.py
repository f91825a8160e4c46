#!/usr/bin/python3
"""What the bridge costs FlightGear's frame rate: FlightGear headless at
PHNL with the aircraft held still, in turns of equal length, with the
bridge flying Orvane View (the plug-in called every step) and without it
(the bridge sends nothing and only counts FlightGear's frames). Each turn
with the bridge is set against the turn alone that follows it, so that a
change in the machine's load falls on both. Prints every pair, then the
median cost and its spread. Outputs go to build/flightgear-bench/.

    tests/flightgear/frame_rate_bench.py [--pairs N] [--seconds S] [--own-flight-model] [--overlay] [--video]

By default the aircraft is held over the runway's line by the null flight
model, as in make test-flightgear's last stretch, the bridge working two of
FlightGear's frames a step; with --own-flight-model it stands on the runway
in FlightGear's own flight model and the bridge works every frame, as in
make fly-flightgear. With --overlay the turns with the bridge keep the
overlay's two texts on screen, and the turns alone have none (the aircraft
held still close by has no marker and, by itself, no text); with --video
the turns with the bridge also put every step's screen into a video, as
fly-flightgear --video does.

Told, not checked: run it on cores of its own, for example
    flock /tmp/cores-12-14.lock taskset -c 12-14 tests/flightgear/frame_rate_bench.py
"""
from __future__ import annotations

import argparse
import statistics
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))

from flightgear.bridge.start import Plan  # noqa: E402
from flightgear.bridge.shown_texts import ShownTexts  # noqa: E402
from flightgear.main import run  # noqa: E402
from flightgear.pictures.screenshot import grab_raw  # noqa: E402
from flightgear.pictures.video import Video  # noqa: E402
from flightgear.world.frame import Origin  # noqa: E402

OUT = REPO / "build/flightgear-bench"
PHNL = Origin(21.321823679, -157.923560858, 3.962)  # FlightGear's reference point
RATE = 10.0
STILL = (-150.0, 50.0, 30.0)  # the aircraft over the runway's line, as in flight_test.py's last stretch
SETTLE_FRAMES = 20  # after Orvane View is first placed, before the first turn


class Done(Exception):
    """Every pair measured: the flight ends there."""


class Turns:
    def __init__(self, pairs: int, seconds: float, overlay: bool = False, video=None) -> None:
        self.pairs, self.seconds, self.overlay, self.video = pairs, seconds, overlay, video
        self.measured: list[tuple[float, float]] = []  # (with the bridge, alone), frames a second
        self.start: tuple[int, float] | None = None

    def __call__(self, session, record) -> None:
        if self.video is not None:
            self.video.add(grab_raw(session.sim.display)[1])
        if record.index < SETTLE_FRAMES:
            return
        now = (session.lines, session.last.elapsed)
        if self.start is None:
            self.start = now
            return
        frames, seconds = now[0] - self.start[0], now[1] - self.start[1]
        if seconds < self.seconds:
            return
        with_bridge = frames / seconds
        if self.overlay:
            session.send(site_text="", status_text="")
        alone_frames, alone_seconds = session.quiet(self.seconds)
        self.measured.append((with_bridge, alone_frames / alone_seconds))
        w, a = self.measured[-1]
        print(f"pair {len(self.measured)}: with the bridge {w:.2f}, alone {a:.2f} frames a second: "
              f"{100 * (1 - w / a):+.1f} %", flush=True)
        if len(self.measured) == self.pairs:
            raise Done
        self.start = (session.lines, session.last.elapsed)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--pairs", type=int, default=8, help="turns with the bridge and alone, each (default 8)")
    p.add_argument("--seconds", type=float, default=6.0, help="of FlightGear's clock a turn (default 6)")
    p.add_argument("--own-flight-model", action="store_true", help="FlightGear's own flight model, not a track")
    p.add_argument("--overlay", action="store_true", help="the overlay's texts on screen in the turns with the bridge")
    p.add_argument("--video", action="store_true", help="and every step into a video")
    o = p.parse_args()
    if o.overlay or o.video:
        ShownTexts.show = lambda self, t, texts: ("PHNL Honolulu Intl", "zoom : 0.10 - pos : do")
    OUT.mkdir(parents=True, exist_ok=True)
    # Longer than the turns can take: the flight ends when they are done.
    length = 4 * o.pairs * o.seconds + 60
    track = [(0.0, *STILL), (length, *STILL)]
    scripted = not o.own_flight_model
    plan = Plan(REPO, OUT, REPO / "build/flightgear-home", "c172p", "PHNL", True, scripted, RATE,
                int(length * (RATE if scripted else 60)), length)
    video = Video(OUT / "bench.mp4", (800, 600), RATE) if o.video else None
    turns = Turns(o.pairs, o.seconds, o.overlay, video)
    try:
        run(plan, track if scripted else None, PHNL if scripted else None, turns)
    except Done:
        pass
    finally:
        if video is not None:
            video.abandon()
    if len(turns.measured) < o.pairs:
        print(f"frame_rate_bench: only {len(turns.measured)} pairs measured", file=sys.stderr)
        return 1
    costs = sorted(100 * (1 - w / a) for w, a in turns.measured)
    withs, alones = [w for w, _ in turns.measured], [a for _, a in turns.measured]
    quartiles = statistics.quantiles(costs, n=4) if len(costs) > 1 else [costs[0]] * 3
    print(f"median: with the bridge {statistics.median(withs):.2f}, alone {statistics.median(alones):.2f} frames "
          f"a second; the bridge's cost {statistics.median(costs):+.1f} % in the median, "
          f"{quartiles[0]:+.1f} to {quartiles[2]:+.1f} % between the quartiles, {costs[0]:+.1f} to {costs[-1]:+.1f} % "
          f"in all {len(costs)} pairs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
