"""import-track: reads the flight, puts it in the local frame, checks it
against what the emulator takes, and only then writes the scenario, its
track and its terrain, all together."""
from __future__ import annotations

import dataclasses
import os
import shlex
import sys
from typing import Optional, TextIO

import numpy as np

from track_import import (airfields, altitude_reference, checks, flight_times, geoid, ground_stands, import_json,
                          limits, local_frame, options, output_files, read_flight, scenario_text, stopping, terrain,
                          terrain_file)
from track_import.aircraft_kind import aircraft_of
from track_import.logger_name import logger_of
from track_import.fault import ImportFault
from track_import.model import Dropped, Flight, Floats, Grid, Key, Reading, Site, Track
from track_import.options import Options

# A site farther than this from every fix is a mistake, not a site of this flight.
FARTHEST_SITE_M = 100000.0

# The references found on the ground, by their names in --json.
JSON_REFERENCE = {altitude_reference.GEOID: "geoid", altitude_reference.ELLIPSOID: "ellipsoid",
                  altitude_reference.PRESSURE: "pressure", altitude_reference.TAKE_OFF: "takeOff",
                  altitude_reference.FEET: "feet"}

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))


def output_name(path: str) -> str:
    stem = os.path.splitext(os.path.basename(path))[0]
    name = "".join(c if c.isascii() and (c.isalnum() or c in "._-") else "-" for c in stem).lstrip(".")
    return name or "flight"


def ordered(opts: Options, fmt: str, reading: Reading) -> tuple[Track, list[Dropped]]:
    """The fixes that make the flight, in time order, and what was left out."""
    path, track = opts.flight, reading.track
    flight_times.check_timed(path, track)
    if fmt == "igc":
        track = flight_times.igc_days(track)
    dropped = list(reading.dropped)
    track, outside = flight_times.window(path, track, opts.start, opts.end)
    track, back = flight_times.in_time_order(path, track, opts.strict)
    if opts.strict and len(track) > 1:
        # A flight too long for the emulator is that first, before any break in it.
        limits.check_frames(int(track.time_ms[-1] - track.time_ms[0]) / 1000.0, opts.rate, path)
    track, jumped = flight_times.without_jumps(path, track, opts.strict)
    if len(track) < 2:
        raise ImportFault(f"{path}: only one fix (at one time); a flight needs two or more")
    return track, dropped + ([outside] if outside else []) + back + jumped


def over_terrain(path: str, track: Track, mode: str, dem: Optional[terrain.Dem]) -> Track:
    """KML altitudes relative to the ground, or on it, made altitudes."""
    if mode == "absolute":
        return track
    if dem is None:
        raise ImportFault(f"{path}: its altitudeMode is {mode}: give --terrain for the ground's height")
    ground = terrain.heights_at(dem, track.lat, track.lon)
    if np.isnan(ground).any():
        raise ImportFault(f"{path}: fix {track.number[np.isnan(ground)][0]} lies outside the terrain's rasters, "
                          f"and its altitudeMode {mode} needs the ground's height there")
    return track.with_alt(ground if mode == "clampToGround" else np.nan_to_num(track.alt) + ground)


def height_at(dem: Optional[terrain.Dem], lat: float, lon: float, otherwise: float) -> float:
    if dem is None:
        return otherwise
    height = float(terrain.heights_at(dem, np.array([lat]), np.array([lon]))[0])
    return otherwise if np.isnan(height) else height


def sites_of(opts: Options, track: Track, reading: Reading, dem: Optional[terrain.Dem],
             database: Optional[str], stands: ground_stands.Ends) -> tuple[tuple[Site, ...], str, str]:
    """The sites, their source (given, airports, ends or task) and where
    they come from in words: those given; the airfields around the flight,
    with take-off and landing where the aircraft stood beside no airfield;
    or take-off and landing at the first and last fix (at the terrain's
    height when there is terrain), with the task's turnpoints between for
    --sites task."""
    if opts.sites:
        return opts.sites, "given", "given by --site"
    found: tuple[tuple[Site, ...], str] = ((), "the first and last fix (--sites ends)")
    if database is not None and opts.sites_from == "airports":
        found = airfield_sites(opts, track, dem, airfields.read(database), stands)
        if found[0]:
            return found[0], "airports", found[1]
    first, last = track.fix(0), track.fix(len(track) - 1)
    assert first.alt is not None and last.alt is not None
    take_off = Site(lat=first.lat, lon=first.lon, alt=height_at(dem, first.lat, first.lon, first.alt),
                    name="take-off")
    landing = Site(lat=last.lat, lon=last.lon, alt=height_at(dem, last.lat, last.lon, last.alt), name="landing")
    if opts.sites_from != "task":
        return (take_off, landing), "ends", found[1]
    if not reading.task:
        raise ImportFault(f"{opts.flight}: --sites task: the file declares no task (no C records with turnpoints)")
    low = opts.ground if opts.ground is not None else min(take_off.alt, landing.alt)
    task = tuple(dataclasses.replace(p, alt=height_at(dem, p.lat, p.lon, low)) for p in reading.task)
    return (take_off,) + task + (landing,), "task", "take-off, the file's task and landing (--sites task)"


def airfield_sites(opts: Options, track: Track, dem: Optional[terrain.Dem], fields: airfields.Airfields,
                   stands: ground_stands.Ends) -> tuple[tuple[Site, ...], str]:
    """Every airfield near the flight, in the order the flight first comes
    near it. Where the aircraft stood on the ground beside none, that place
    is a site too; where it starts or ends in the air, there is none there."""
    near, _ = airfields.near_track(fields, track, airfields.NEAR_FLIGHT_M)
    sites = [airfields.site_of(fields, int(i)) for i in near]
    ends: list[str] = []
    for stand, name, at_start in ((stands.take_off, "take-off", True), (stands.landing, "landing", False)):
        if stand is None:
            continue
        fix = track.fix(stand.index)
        if airfields.field_under(fields, fix.lat, fix.lon) is None:
            assert fix.alt is not None
            site = Site(lat=fix.lat, lon=fix.lon, alt=height_at(dem, fix.lat, fix.lon, fix.alt), name=name)
            sites = [site] + sites if at_start else sites + [site]
            ends.append(name)
    source = airfields.source_text(fields, len(near), tuple(ends))
    if not sites:
        i, distance = airfields.nearest(fields, float(track.lat[0]), float(track.lon[0]))
        if distance > FARTHEST_SITE_M:
            return (), (f"the first and last fix: no airfield lies within {FARTHEST_SITE_M / 1000:g} km, and the "
                        "flight stands nowhere")
        sites = [airfields.site_of(fields, i)]
        source = (f"the airfield of {airfields.database_name(fields)} nearest the flight, "
                  f"{distance / 1000:.1f} km from its start")
    return tuple(sites), source


def stand_grounds(opts: Options, track: Track, stands: ground_stands.Ends, dem: Optional[terrain.Dem],
                  database: Optional[str]) -> tuple[list[altitude_reference.Ground], str]:
    """The ground's height where the aircraft stood, at each end: the
    terrain's, or the field elevation of the airfield under it; and, where
    neither end is measured, why. The database is read only for an end
    that stands off the terrain."""
    grounds = []
    why = []
    t0 = int(track.time_ms[0])
    for stand, end in ((stands.take_off, "take-off"), (stands.landing, "landing")):
        if stand is None:
            why.append(f"it {'starts' if end == 'take-off' else 'ends'} in the air")
            continue
        fix = track.fix(stand.index)
        height, against = height_at(dem, fix.lat, fix.lon, float("nan")), ""
        if not np.isnan(height):
            against = f"the terrain's {height:.0f} m"
        elif database is not None:
            fields = airfields.read(database)
            under = airfields.field_under(fields, fix.lat, fix.lon)
            if under is not None:
                height = float(fields.elevation[under])
                against = f"{fields.names[under]}'s {height:.0f} m"
        if not against:
            why.append(f"the {end} is on no airfield" + (" and off the terrain" if dem is not None else
                                                          (" (and no --terrain)" if database is not None else
                                                           " known: no airfield database and no --terrain")))
            continue
        geoid_height = float(geoid.geoid_heights(np.array([fix.lat]), np.array([fix.lon]))[0])
        grounds.append(altitude_reference.Ground(end=end, alt=stand.alt, height=height, against=against,
                                                 geoid=geoid_height, t_ms=fix.time_ms - t0))
    return grounds, "; ".join(why)


def zeros_on_the_ground(track: Track, stands: ground_stands.Ends, grounds: list[altitude_reference.Ground]) \
        -> tuple[Floats, list[altitude_reference.Ground], tuple[altitude_reference.Ground, ...]]:
    """ADS-B exports write a pressure altitude of 0 for an aircraft that
    reports itself on the ground: no height, and no offset to measure. The
    fixes so written at an end stand at the ground's height (given for
    them, NaN for the others), and the ends are returned apart, measured no
    more."""
    alt = track.alt
    placed = np.full(len(alt), np.nan)
    kept, zeroed = [], []
    for g in grounds:
        stand = stands.take_off if g.end == "take-off" else stands.landing
        if g.alt != 0.0 or stand is None:
            kept.append(g)
            continue
        span = slice(0, stand.index + 1) if g.end == "take-off" else slice(stand.index, len(alt))
        placed[span] = np.where(alt[span] == 0.0, g.height, placed[span])
        zeroed.append(g)
    return placed, kept, tuple(zeroed)


def ground_text(track: Track, stands: ground_stands.Ends) -> str:
    """Where the flight left the ground and came back to it, or that it did not."""
    if stands.throughout:
        return (f"on the ground throughout: never faster than {ground_stands.TAXI_M_S:g} m/s over the ground "
                f"while climbing or sinking {ground_stands.STEADY_M_S:g} m/s or more")
    parts = []
    for stand, end, speed, i in ((stands.take_off, "take-off", stands.first_speed, 0),
                                 (stands.landing, "landing", stands.last_speed, len(track) - 1)):
        if stand is None:
            place = "starts" if i == 0 else "ends"
            parts.append(f"the log {place} in the air ({track.alt[i]:.0f} m as written, {speed:.0f} m/s over the "
                         f"ground), so no {end} site stands there")
        else:
            parts.append(f"{end} at fix {track.number[stand.index]} "
                         f"({flight_times.clock_text(int(track.time_ms[stand.index]))})")
    return ", ".join(parts)


def check_sites_near(path: str, track: Track, sites: tuple[Site, ...]) -> None:
    fixes = local_frame.earth_centred(track.lat, track.lon, track.alt)
    for site in sites:
        here = local_frame.earth_centred([site.lat], [site.lon], [site.alt])[0]
        distance = local_frame.nearest_distance(here, fixes)
        if distance > FARTHEST_SITE_M:
            raise ImportFault(f"{path}: the site {site.name!r} is {distance / 1000:.1f} km from the nearest fix; "
                              f"a site must lie within {FARTHEST_SITE_M / 1000:g} km of the flight")


def checked_keys(opts: Options, duration_s: float) -> tuple[Key, ...]:
    keys = opts.keys if opts.keys is not None else scenario_text.default_keys(duration_s)
    for key in keys:
        if not 0.0 <= key.t < duration_s:
            raise ImportFault(f"--keys: the key {key.name} at {key.t:g} s lies outside the flight, "
                              f"which runs from 0 until {duration_s:g} s")
    return keys


def check_limits(path: str, track: Track, sites: tuple[Site, ...], ground: float, duration_s: float,
                 rate: Optional[float]) -> None:
    """What the emulator would refuse, refused here, naming the fix."""
    for i in np.flatnonzero(~(np.abs(track.alt) <= limits.LARGEST_COORDINATE))[:1]:
        limits.check_coordinate(float(track.alt[i]), f"{path}: fix {track.number[i]}: altitude")
    limits.check_sites(len(sites), path)
    for site in sites:
        limits.check_coordinate(site.alt, f"{path}: the site {site.name!r}: altitude")
    limits.check_coordinate(ground, f"{path}: the ground's elevation")
    limits.check_frames(duration_s, rate, path)


def terrain_grid(opts: Options, dem: terrain.Dem, origin: Site, h0: Floats, h1: Floats) -> Grid:
    first_h0, first_h1, spacing, heights, notes = terrain.grid_posts(
        dem, (origin.lat, origin.lon, origin.alt), h0, h1, opts.ground)
    rows, columns = heights.shape
    return Grid(origin_h0=first_h0, origin_h1=first_h1, spacing=spacing, columns=columns, rows=rows,
                heights=heights, sources=dem.sources, notes=tuple(notes))


def dropped_text(dropped: list[Dropped]) -> list[str]:
    return [f"{d.why}: {d.count} dropped" for d in dropped if d.count]


def airfield_database(opts: Options) -> Optional[str]:
    """The airfield database to read where the import needs it (the sites
    around the flight, the ground under an end), or None for none. Naming
    it reads nothing: an import that needs no airfield never opens it."""
    if opts.airfields is not None:
        return opts.airfields
    if airfields.installed():
        return airfields.DATABASE
    if opts.sites_from == "airports":
        raise ImportFault(f"--sites airports: the airfield database {airfields.DATABASE} is not installed "
                          "(Debian's flightgear-data-base; scripts/setup installs it), and no --airfields is given")
    return None


def import_flight(opts: Options) -> Flight:
    path = opts.flight
    fmt, reading, head = read_flight.read(opts)
    track, dropped = ordered(opts, fmt, reading)
    altitude_note = reading.altitude_note
    dem = None
    if opts.terrain:
        given = opts.sites + (reading.task if opts.sites_from == "task" else ())
        dem = terrain.open_dem(opts.terrain, np.concatenate((track.lat, np.array([s.lat for s in given]))),
                               np.concatenate((track.lon, np.array([s.lon for s in given]))))
    track = over_terrain(path, track, reading.altitude_mode, dem)
    t_ms = track.time_ms - track.time_ms[0]
    alt, filled = flight_times.fill_altitudes(path, t_ms, track.alt)
    track = track.with_alt(alt)
    database = airfield_database(opts)
    stands = ground_stands.ends(track, zero_on_ground=reading.stated == altitude_reference.PRESSURE)
    grounds, unmeasured = stand_grounds(opts, track, stands, dem, database)
    zeroed: tuple[altitude_reference.Ground, ...] = ()
    on_field = np.full(len(track), np.nan)
    if reading.stated == altitude_reference.PRESSURE:
        on_field, grounds, zeroed = zeros_on_the_ground(track, stands, grounds)
    track, decision = altitude_reference.decide(
        track, t_ms.astype(np.float64), grounds, reading.stated or None, reading.stated_by,
        not reading.gnss, unmeasured, zeroed)
    # Fixes written 0 stand on the field whatever offset the other end shows.
    track = track.with_alt(np.where(np.isnan(on_field), track.alt, on_field))
    sites, sites_code, sites_source = sites_of(opts, track, reading, dem, database, stands)
    origin = sites[0]
    frame = (origin.lat, origin.lon, origin.alt)
    h0, h1 = local_frame.east_north(track.lat, track.lon, track.alt, frame)
    site_h0, site_h1 = local_frame.east_north([s.lat for s in sites], [s.lon for s in sites],
                                              [s.alt for s in sites], frame)
    check_sites_near(path, track, sites)
    ground = opts.ground if opts.ground is not None else min(s.alt for s in sites)
    duration_s = float(t_ms[-1]) / 1000.0
    check_limits(path, track, sites, ground, duration_s, opts.rate)
    # The terrain covers the flight and the sites it stood at; an airfield
    # beyond it stands on the flat ground, as the emulator's camera there would.
    covered = np.array([not s.airfield for s in sites], bool)
    grid = terrain_grid(opts, dem, origin, np.concatenate((h0, site_h0[covered])),
                        np.concatenate((h1, site_h1[covered]))) if dem is not None else None
    warnings = findings(opts, track, sites, dem, np.column_stack((site_h0, site_h1)), np.column_stack((h0, h1)))
    warnings = list(decision.warnings) + warnings
    comments = list(reading.notes) + dropped_text(dropped) + (list(grid.notes) if grid else [])
    # Found on the ground, or none: a reference only stated is not found.
    reference = JSON_REFERENCE.get(decision.reference or "", None) if grounds or zeroed else None
    return Flight(path=path, format=fmt, name=opts.name or output_name(path), track=track, t_ms=t_ms, h0=h0,
                  h1=h1, sites=sites, sites_source=sites_code,
                  site_places=tuple(zip(site_h0.tolist(), site_h1.tolist())), origin=origin,
                  ground=ground, keys=checked_keys(opts, duration_s), rate=opts.rate, altitude_note=altitude_note,
                  filled=filled, times_spread=reading.times_spread, dropped=tuple(dropped),
                  gaps=flight_times.gaps(t_ms, track.number, opts.max_gap),
                  heights_above=reference or reading.heights_above,
                  comments=tuple(comments), warnings=tuple(warnings), grid=grid, ground_line=ground_text(track, stands),
                  heights_line=decision.line, sites_text=sites_source,
                  measured=tuple((g.end, g.alt - g.height, g.against) for g in grounds), reference=reference,
                  stands=(None if stands.take_off is None else stands.take_off.index,
                          None if stands.landing is None else stands.landing.index),
                  aircraft=aircraft_of(opts.aircraft, fmt, head), logger=logger_of(fmt, head))


def findings(opts: Options, track: Track, sites: tuple[Site, ...], dem: Optional[terrain.Dem],
             site_places: Floats, places: Floats) -> list[str]:
    """Warnings of a wrong altitude reference or unit."""
    found = []
    site_ground = None
    if dem is not None:
        ends = track.taken(np.array([0, len(track) - 1]))
        found += checks.ends_below_terrain(opts.flight, ends, terrain.heights_at(dem, ends.lat, ends.lon))
        site_ground = terrain.heights_at(dem, np.array([s.lat for s in sites]), np.array([s.lon for s in sites]))
    return found + checks.site_warnings(bool(opts.sites), sites, site_ground, site_places, places, track)


def shown(path: str) -> str:
    """A path as the user may type it here: relative to the current folder
    when it lies inside it, never read as an option, quoted for the shell."""
    relative = os.path.relpath(path)
    text = relative if not relative.startswith("..") else os.path.abspath(path)
    return shlex.quote("./" + text if text.startswith("-") else text)


def json_output(opts: Options, flight: Flight, names: list[str]) -> None:
    """The summary as JSON, written after the outputs it names: put in place
    whole, or not at all, as they are."""
    if opts.json is None:
        return
    terrain_name = next((n for n in names if n.endswith(options.LONGEST_SUFFIX)), None)
    given = None if opts.json == "-" else opts.json
    record = import_json.summary(flight, import_json.outputs_of(names, terrain_name, given))
    if given is None:
        told([import_json.text(record).removesuffix("\n")], sys.stdout, "standard output", "the summary")
        return
    output_files.write_together([(given, import_json.text(record).encode("utf-8"))], [opts.flight, *opts.terrain])


def check_json_place(opts: Options, names: list[str]) -> None:
    given = opts.json
    if given is not None and given != "-" and any(
            output_files.same_file(given, n) or os.path.abspath(given) == os.path.abspath(n) for n in names):
        raise ImportFault(f"{given}: --json names one of the outputs; give it another name")


def outputs(opts: Options, flight: Flight) -> list[tuple[str, bytes]]:
    if opts.name is None:
        try:
            options.check_name(flight.name, "the outputs' name", form=False)
        except ImportFault as fault:
            raise ImportFault(f"{opts.flight}: {fault}; give --name") from None
    base = os.path.join(opts.out, flight.name)
    files = [(base + "-track.csv", scenario_text.track(flight).encode("utf-8"))]
    terrain_name = None
    if flight.grid is not None:
        terrain_name = flight.name + options.LONGEST_SUFFIX
        files.append((base + options.LONGEST_SUFFIX, terrain_file.terrain_bytes(flight.grid)))
    # The scenario last: the files it names are in place before it is.
    files.append((base + ".scn", scenario_text.scenario(flight, terrain_name).encode("utf-8")))
    return files


def summary_lines(opts: Options, flight: Flight, names: list[str]) -> list[str]:
    """What standard output tells of an import: the files and the command that flies them."""
    if opts.json == "-":
        return []
    return [f"wrote {', '.join(names[-1:] + names[:-1])}: {len(flight.track)} fixes over {flight.duration_s:g} s; "
            f"altitude: {flight.altitude_note}",
            f"ground: {flight.ground_line}",
            f"heights: {flight.heights_line}",
            f"sites: {len(flight.sites)}, {flight.sites_text}",
            "fly it with:",
            " ".join(shown(os.path.join(REPO, p)) for p in
                     ("cmake/wine-run", "build/win32/wineprefix", "build/win32/host-emulator.exe")) + " " +
            shown(names[-1])]


def told(lines: list[str], stream: TextIO, name: str, what: str) -> None:
    """The lines on `stream`, standard output or error as `name` says,
    flushed: one that cannot take them (a closed pipe, a full disk) is an
    ImportFault naming `what` it could not write."""
    try:
        for line in lines:
            print(line, file=stream)
        stream.flush()
    except OSError as e:
        raise ImportFault(f"{name}: cannot write {what}: {e.strerror}; nothing written") from None


def notes(opts: Options, flight: Flight) -> list[str]:
    return ([f"import-track: {opts.flight}: {flight_times.gap_text(gap)}" for gap in flight.gaps] +
            [f"import-track: {opts.flight}: {comment}" for comment in flight.comments] +
            [f"import-track: warning: {warning}" for warning in flight.warnings])


def main(arguments: list[str]) -> int:
    for stream, name in ((sys.stdout, "output"), (sys.stderr, "error")):
        if stream is None:
            stopping.tell(f"import-track: standard {name} is closed: the import could not be told of; nothing "
                          "written")
            return 1
    # A file name that is not UTF-8 is shown as the bytes it was given as.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="surrogateescape")  # type: ignore[attr-defined]
    try:
        opts = options.parse(arguments)
        flight = import_flight(opts)
        files = outputs(opts, flight)
        names = [path for path, _ in files]
        check_json_place(opts, names)

        # Told of once in place; if they cannot be told of, they are taken back.
        def tell_of_them() -> None:
            json_output(opts, flight, names)
            told(notes(opts, flight), sys.stderr, "standard error", "the notes")
            told(summary_lines(opts, flight, names), sys.stdout, "standard output", "the summary")
        output_files.write_together(files, [opts.flight, *opts.terrain], tell_of_them)
    except ImportFault as fault:
        stopping.tell(f"import-track: {fault}")
        return 1
    return 0
