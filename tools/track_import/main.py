"""import-track: reads the flight, puts it in the local frame, checks it,
and only then writes the scenario and its track."""
import os
import shlex
import sys

from track_import import flight_times, local_frame, options, output_files, read_flight, scenario_text
from track_import.fault import ImportFault
from track_import.options import Site

# A site farther than this from every fix is a mistake, not a site of this flight.
FARTHEST_SITE_M = 100000.0

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))


class Flight:
    """Everything the scenario is made of."""


def output_name(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    name = "".join(c if c.isascii() and (c.isalnum() or c in "._-") else "-" for c in stem).lstrip(".")
    return name or "flight"


def import_flight(opts):
    flight = Flight()
    flight.path = opts.flight
    flight.format = read_flight.input_format(opts.flight, opts.format)
    fixes, flight.altitude_note = read_flight.read_fixes(opts.flight, flight.format, opts.altitude)
    flight.timed = flight_times.timed_fixes(opts.flight, fixes, flight.format == "igc")
    if len(flight.timed) < 2:
        raise ImportFault(f"{opts.flight}: only one fix (at one time); a flight needs two or more")
    flight.duration_s = flight.timed[-1][0] / 1000
    flight.filled = flight_times.fill_altitudes(opts.flight, flight.timed)
    flight.gaps = flight_times.gaps(flight.timed, opts.max_gap)

    first, last = flight.timed[0][1], flight.timed[-1][1]
    flight.sites = opts.sites or [Site(first.lat, first.lon, first.alt, "take-off"),
                                  Site(last.lat, last.lon, last.alt, "landing")]
    origin = flight.sites[0]
    flight.origin = local_frame.Origin(origin.lat, origin.lon, origin.alt)
    flight.origin_name = origin.name
    flight.places = [local_frame.east_north(f.lat, f.lon, f.alt, flight.origin) for _, f in flight.timed]
    flight.site_places = [local_frame.east_north(s.lat, s.lon, s.alt, flight.origin) for s in flight.sites]
    check_sites_near(opts.flight, flight)
    flight.ground = opts.ground if opts.ground is not None else min(s.alt for s in flight.sites)

    flight.rate = opts.rate
    flight.keys = opts.keys if opts.keys is not None else scenario_text.default_keys(flight.duration_s)
    for key in flight.keys:
        if not 0.0 <= key.t < flight.duration_s:
            raise ImportFault(f"--keys: the key {key.name} at {key.t:g} s lies outside the flight, "
                              f"which runs from 0 until {flight.duration_s:g} s")
    flight.name = opts.name or output_name(opts.flight)
    return flight


def check_sites_near(path, flight):
    fixes = [local_frame.earth_centred(f.lat, f.lon, f.alt) for _, f in flight.timed]
    for site in flight.sites:
        here = local_frame.earth_centred(site.lat, site.lon, site.alt)
        distance = local_frame.nearest_distance(here, fixes)
        if distance > FARTHEST_SITE_M:
            raise ImportFault(f"{path}: the site {site.name!r} is {distance / 1000:.1f} km from the nearest fix; "
                              f"a site must lie within {FARTHEST_SITE_M / 1000:g} km of the flight")


def shown(path):
    """A path as the user may type it here: relative to the current folder
    when it lies inside it."""
    relative = os.path.relpath(path)
    return shlex.quote(relative if not relative.startswith("..") else os.path.abspath(path))


def main(arguments):
    try:
        opts = options.parse(arguments)
        flight = import_flight(opts)
        scn = os.path.join(opts.out, flight.name + ".scn")
        csv = os.path.join(opts.out, flight.name + "-track.csv")
        output_files.write_together([(csv, scenario_text.track(flight)), (scn, scenario_text.scenario(flight))],
                                    [opts.flight])
    except ImportFault as fault:
        print(f"import-track: {fault}", file=sys.stderr)
        return 1
    for gap in flight.gaps:
        print(f"import-track: {opts.flight}: {gap}", file=sys.stderr)
    print(f"wrote {scn} and {csv}: {len(flight.timed)} fixes over {flight.duration_s:g} s; "
          f"altitude: {flight.altitude_note}")
    print("fly it with:")
    print(" ".join(shown(os.path.join(REPO, p)) for p in
                   ("cmake/wine-run", "build/win32/wineprefix", "build/win32/host-emulator.exe")) + " " + shown(scn))
    return 0
