"""What the host emulator takes in a scenario (tools/host-emulator/scenario/
scenario.h): the importer refuses a flight that the emulator would refuse,
so that "wrote ..." always means a scenario the emulator flies. The test
import_limits reads the emulator's numbers and holds these to them."""
import math

from track_import.fault import ImportFault

LARGEST_COORDINATE = 1e15     # magnitude of h0, h1, altitudes and the ground
LARGEST_TIME = 1e9            # magnitude of any time, in seconds
MOST_FRAMES = 2147483647.0    # the host hands the frame number over as 32 bits
HIGHEST_FRAME_RATE = 1000.0
DEFAULT_FRAME_RATE = 30.0     # the emulator's rate when the scenario gives none
MOST_SITES = 100000           # sites a scenario may give


def frames_between(start: float, end: float, rate: float) -> float:
    """The frames of a flight from start while before end, as the emulator
    counts them: a time a hair below a frame's counts as reaching it."""
    frames = math.ceil((end - start) * rate - 1e-9)
    return float(frames) if frames > 0 else 0.0


def check_coordinate(value: float, what: str) -> None:
    if not math.isfinite(value):
        raise ImportFault(f"{what} {value:g} is not a finite number")
    if abs(value) > LARGEST_COORDINATE:
        raise ImportFault(f"{what} {value:g} lies outside -1e15 to 1e15, the emulator's range of positions")


def check_sites(count: int, where: str) -> None:
    if count > MOST_SITES:
        raise ImportFault(f"{where}: {count} sites, more than the {MOST_SITES:,} a scenario may give")


def check_frames(duration_s: float, rate: float | None, where: str) -> None:
    """A flight must give the emulator at least one frame and at most
    MOST_FRAMES, and its times must lie within LARGEST_TIME."""
    if duration_s > LARGEST_TIME:
        raise ImportFault(f"{where}: the flight lasts {duration_s:g} s, more than the emulator's 1e9 s")
    frames = frames_between(0.0, duration_s, DEFAULT_FRAME_RATE if rate is None else rate)
    shown = f"--rate {rate:g}" if rate is not None else f"the emulator's {DEFAULT_FRAME_RATE:g} frames a second"
    if frames < 1:
        raise ImportFault(f"{where}: at {shown} the flight of {duration_s:g} s has no frame; "
                          "give a higher --rate")
    if frames > MOST_FRAMES:
        raise ImportFault(f"{where}: at {shown} the flight of {duration_s:g} s has {frames:.0f} frames, "
                          f"more than the emulator's {MOST_FRAMES:.0f}; give a lower --rate or --from/--to")
