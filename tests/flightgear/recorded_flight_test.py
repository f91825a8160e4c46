#!/usr/bin/python3
"""make test-flightgear's recorded flight: a logger's file of an approach
to Honolulu (honolulu-approach.gpx) imported as a user imports one, then
flown in FlightGear as a user flies it (tools/fly-flightgear --flight,
headless, with a video): its verdict, its path and keys, its replay, its
video's length read back by ffprobe, its contact sheet. Outputs go to
build/flightgear-test/recorded/. Ends with "N passed, N failed"."""
from __future__ import annotations

import csv
import math
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from flight_test import compare_traces  # noqa: E402
from flightgear.pictures.video import probe  # noqa: E402

OUT = REPO / "build/flightgear-test/recorded"
NAME = "honolulu-approach"
RATE = 10
PHNL_SITE = "21.321823679,-157.923560858,4,PHNL Honolulu Intl"


def trace(path: Path) -> list[dict[str, str]]:
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def main() -> int:
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob(f"{NAME}*"):
        old.unlink()
    subprocess.run([str(REPO / "tools/import-track"), str(Path(__file__).with_name(f"{NAME}.gpx")), "--out", str(OUT),
                    "--rate", str(RATE), "--site", PHNL_SITE], check=True, stdout=subprocess.DEVNULL)
    done = subprocess.run([str(REPO / "tools/fly-flightgear"), "--headless", "--video", "--flight",
                           str(OUT / f"{NAME}.scn"), "--out", str(OUT)], text=True, capture_output=True)
    print(done.stdout, end="")
    print(done.stderr, end="", file=sys.stderr)
    results = [("the recorded flight's verdict is PASS", done.returncode == 0 and "verdict:       PASS" in done.stdout,
                f"exit status {done.returncode}"),
               ("the run says nothing of the sea over Honolulu", "FlightGear's sea" not in done.stdout, "")]
    if done.returncode == 0:
        flown, planned = trace(OUT / f"{NAME}.csv"), trace(OUT / "scenario-run" / f"{NAME}.csv")
        # FlightGear puts the aircraft about a metre from where it is sent.
        worst = max((math.dist([float(a[k]) for k in ("aircraft_h0", "aircraft_h1", "aircraft_alt")],
                               [float(b[k]) for k in ("aircraft_h0", "aircraft_h1", "aircraft_alt")])
                     for a, b in zip(flown, planned)), default=math.inf)
        results.append(("FlightGear's aircraft flew the scenario's path at its times, frame for frame",
                        len(flown) == len(planned) == 30 * RATE and worst < 2.0 and
                        all(a["t"] == b["t"] for a, b in zip(flown, planned)),
                        f"{len(flown)} frames flown, {len(planned)} in the scenario; largest distance {worst:.2f} m"))
        keys = [(r["t"], r["key"], r["key_answer"]) for r in flown if r["key"]]
        planned_keys = [(r["t"], r["key"], r["key_answer"]) for r in planned if r["key"]]
        results.append(("the scenario's keys were pressed at its times", keys == planned_keys and len(keys) == 5,
                        f"{keys}"))
        replay = subprocess.run([str(REPO / "cmake/wine-run"), str(REPO / "build/win32/wineprefix"),
                                 str(REPO / "build/win32/host-emulator.exe"), str(OUT / "replay.scn"),
                                 "--out", str(OUT / "replay")], cwd=REPO, stdout=subprocess.DEVNULL)
        frames, replayed, differ = compare_traces(OUT / f"{NAME}.csv", OUT / "replay" / "replay.csv")
        results.append(("the replay passes and agrees in every column of every frame",
                        replay.returncode == 0 and frames == replayed > 0 and not differ,
                        f"exit status {replay.returncode}; {frames} frames live, {replayed} replayed; "
                        f"differing: {dict(differ) or 'none'}"))
        length = probe(OUT / f"{NAME}.mp4")
        results.append(("the video lasts the flight, a frame for each of its frames",
                        length.frames == len(flown) and abs(length.seconds - len(flown) / RATE) < 0.5 / RATE,
                        f"{length.seconds:.2f} s, {length.frames} frames (ffprobe), for {len(flown)} frames at {RATE}"))
        sheet = OUT / f"{NAME}-contact-sheet.png"
        results.append(("the contact sheet is there, one picture every ten seconds", sheet.is_file() and
                        f"{sheet}: 3 screenshots" in done.stdout, str(sheet)))
    for name, ok, detail in results:
        print(f"{'ok    ' if ok else 'FAILED'} {name}: {detail}")
    failed = sum(not ok for _n, ok, _d in results)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
