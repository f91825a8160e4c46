"""The import's summary as one JSON object (--json): what the printed lines
and the scenario's comments say, as values, so that a program (and the
importer's own tests) can read it without reading prose. Every count of
dropped fixes is there, under its cause, zero or not."""
from __future__ import annotations

import json
from typing import Optional

from track_import.flight_times import iso_text
from track_import.model import DROP_CAUSES, Flight, Site

JsonObject = dict[str, object]


def site_json(site: Site, h0: float, h1: float) -> JsonObject:
    return {"name": site.name, "lat": site.lat, "lon": site.lon, "alt": site.alt, "h0": h0, "h1": h1}


def altitude_json(flight: Flight) -> JsonObject:
    """What the heights were read as; `reference`, `offsets` and `against`
    are the altitude reference found where the aircraft stood on the ground,
    null where it was not looked for."""
    measured = flight.measured
    return {"note": flight.altitude_note, "readAs": flight.heights_above, "filled": flight.filled,
            "reference": flight.reference,
            "offsets": {end: offset for end, offset, _ in measured} if measured else None,
            "against": {end: against for end, _, against in measured} if measured else None,
            "line": flight.heights_line}


def stand_json(flight: Flight, index: Optional[int]) -> Optional[JsonObject]:
    if index is None:
        return None
    return {"fix": int(flight.track.number[index]), "t": float(flight.t_ms[index]) / 1000.0,
            "lat": float(flight.track.lat[index]), "lon": float(flight.track.lon[index]),
            "alt": float(flight.track.alt[index])}


def summary(flight: Flight, outputs: dict[str, str]) -> JsonObject:
    first, last = int(flight.track.time_ms[0]), int(flight.track.time_ms[-1])
    counts = {cause: 0 for cause in DROP_CAUSES}
    for d in flight.dropped:
        counts[d.cause] += d.count
    return {
        "flight": flight.path,
        "format": flight.format,
        "logger": flight.logger,
        "fixes": {"kept": len(flight.track), "duration": flight.duration_s,
                  "timesSpread": flight.times_spread},
        "clock": {"first": iso_text(first), "last": iso_text(last)},
        "dropped": counts,
        "gaps": [{"afterFix": g.after_fix, "beforeFix": g.before_fix, "t": g.t, "seconds": g.seconds}
                 for g in flight.gaps],
        "altitude": altitude_json(flight),
        # Where it stood on the ground (the height there as corrected), or
        # null where the log starts or ends in the air.
        "stands": {"takeOff": stand_json(flight, flight.stands[0]), "landing": stand_json(flight, flight.stands[1]),
                   "text": flight.ground_line},
        "sites": {"source": flight.sites_source, "from": flight.sites_text,
                  "list": [site_json(s, h0, h1) for s, (h0, h1) in zip(flight.sites, flight.site_places)]},
        "ground": flight.ground,
        "notes": list(flight.comments),
        "warnings": list(flight.warnings),
        "outputs": outputs,
    }


def text(record: JsonObject) -> str:
    return json.dumps(record, ensure_ascii=False, allow_nan=False) + "\n"


def outputs_of(names: list[str], terrain: Optional[str], json_file: Optional[str]) -> dict[str, str]:
    """names: the track, [the terrain,] then the scenario, as written."""
    found = {"scenario": names[-1], "track": names[0]}
    if terrain is not None:
        found["terrain"] = terrain
    if json_file is not None:
        found["json"] = json_file
    return found
