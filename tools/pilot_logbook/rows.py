"""A row of the logbook, as the page and the JSON give it: one per log,
made from the flight's record (the importer's --json and the emulator's)."""
from __future__ import annotations

import math
import os
from typing import Any, Optional

from pilot_logbook.flying import FLIGHT
from pilot_logbook.logs import Log
from pilot_logbook.outcome import Outcome

VERDICTS = {Outcome.PASSED: "PASS", Outcome.FAILED: "FAIL", Outcome.UNREAD: "not read",
            Outcome.FAULT: "plug-in fault"}

def _seconds(summary: dict[str, Any]) -> Optional[float]:
    frames = summary.get("frames") or {}
    first, last = frames.get("first"), frames.get("last")
    return None if first is None or last is None else last - first

def _nearest_site(facts: dict[str, Any], place: Optional[list[float]]) -> Optional[str]:
    """The name of the site nearest a place of the track, in the scenario's
    plane (east and north of the first site)."""
    sites = (facts.get("sites") or {}).get("list") or []
    if place is None or not sites:
        return None
    nearest = min(sites, key=lambda s: math.hypot(s["h0"] - place[0], s["h1"] - place[1]))
    name: Optional[str] = nearest.get("name")
    return name


def _site_at(facts: dict[str, Any], stand: dict[str, Any]) -> Optional[str]:
    """The name of the site nearest where the aircraft stood on the ground."""
    sites = (facts.get("sites") or {}).get("list") or []
    if not sites:
        return None
    across = math.cos(math.radians(stand["lat"]))
    nearest = min(sites, key=lambda s: math.hypot(s["lat"] - stand["lat"], (s["lon"] - stand["lon"]) * across))
    name: Optional[str] = nearest.get("name")
    return name


def _end(facts: dict[str, Any], end: str, place: Optional[list[float]]) -> Optional[str]:
    """The airfield flown from or to: the site nearest where the aircraft
    stood at that end, or, for a log that begins or ends in the air, the one
    nearest its first or last fix, said so."""
    stands = facts.get("stands") or {}
    if stands.get(end):
        return _site_at(facts, stands[end])
    nearest = _nearest_site(facts, place)
    if "stands" in facts and nearest is not None:
        return f"in the air, near {nearest}"
    return nearest


def _compared(summary: dict[str, Any]) -> Optional[str]:
    """With --compare: identical, or the other build's first difference."""
    compare = summary.get("compare")
    if not compare:
        return None
    if compare["identical"]:
        return "identical"
    first = compare.get("first")
    if not first:
        return f"flew {compare['otherFrames']} frames against {compare['frames']}"
    return f"from frame {first['frame']} (t = {first['t']:.3f} s): {', '.join(first['what'])}"


def row(log: Log, record: dict[str, Any]) -> dict[str, Any]:
    facts = record.get("import") or {}
    summary = record.get("summary") or {}
    outcome = Outcome(record["outcome"])
    clock = summary.get("clock") or {}
    track = record.get("track") or {}
    altitude = facts.get("altitude") or {}
    flown = outcome in (Outcome.PASSED, Outcome.FAILED)
    return {
        "log": log.path,
        "folder": os.path.join("flights", record["folder"]),
        "page": os.path.join("flights", record["folder"], FLIGHT + ".html") if flown else None,
        "outcome": outcome.value,
        "verdict": VERDICTS[outcome],
        "reason": record.get("reason") or None,
        "when": clock.get("first") or (facts.get("clock") or {}).get("first"),
        "logger": facts.get("logger") or facts.get("format"),
        "seconds": _seconds(summary),
        "from": _end(facts, "takeOff", track.get("first")),
        "to": _end(facts, "landing", track.get("last")),
        "reference": altitude.get("reference") or altitude.get("readAs"),
        "thumbnail": track.get("thumbnail"),
        "compare": _compared(summary),
        "skipped": bool(record.get("skipped")),
    }

def counts(book: list[dict[str, Any]]) -> dict[str, int]:
    found = {outcome.value: 0 for outcome in Outcome}
    for r in book:
        found[r["outcome"]] += 1
    found["skipped"] = sum(r["skipped"] for r in book)
    return found
