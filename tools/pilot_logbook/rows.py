"""A row of the logbook, as the page and the JSON give it: one per log,
made from the flight's record (the importer's --json and the emulator's)."""
from __future__ import annotations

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

def _ends(facts: dict[str, Any]) -> tuple[Optional[str], Optional[str]]:
    """The airfields flown from and to, as the importer found them."""
    ends = facts.get("ends") or {}
    names = []
    for end in ("takeOff", "landing"):
        place = ends.get(end) or {}
        names.append(place.get("airfield") or place.get("site"))
    return names[0], names[1]

def row(log: Log, record: dict[str, Any]) -> dict[str, Any]:
    facts = record.get("import") or {}
    summary = record.get("summary") or {}
    outcome = Outcome(record["outcome"])
    clock = summary.get("clock") or {}
    where_from, where_to = _ends(facts)
    reference = facts.get("altitudeReference") or {}
    flown = outcome in (Outcome.PASSED, Outcome.FAILED)
    return {
        "log": log.path,
        "folder": os.path.join("flights", record["folder"]),
        "page": os.path.join("flights", record["folder"], FLIGHT + ".html") if flown else None,
        "outcome": outcome.value,
        "verdict": VERDICTS[outcome],
        "reason": record.get("reason") or None,
        "when": clock.get("first"),
        "logger": facts.get("logger") or facts.get("format"),
        "seconds": _seconds(summary),
        "from": where_from,
        "to": where_to,
        "reference": reference.get("name") if isinstance(reference, dict) else reference,
        "thumbnail": record.get("thumbnail"),
        "skipped": bool(record.get("skipped")),
    }

def counts(book: list[dict[str, Any]]) -> dict[str, int]:
    found = {outcome.value: 0 for outcome in Outcome}
    for r in book:
        found[r["outcome"]] += 1
    found["skipped"] = sum(r["skipped"] for r in book)
    return found
