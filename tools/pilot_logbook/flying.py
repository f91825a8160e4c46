"""One flight of the logbook: its log imported into a scenario, the scenario
flown by the host emulator, and what came of both kept in the flight's own
folder, DIR/flights/NAME/, where the tools' outputs and messages name it.
The record in it, written last of all, is what tells a later run that this
flight is done: a folder without one, from a logbook stopped half-way, is
emptied and flown anew."""
from __future__ import annotations

import concurrent.futures
import json
import os
import shutil
from dataclasses import dataclass
from typing import Any, Optional

from emulator_exit import EXIT
from pilot_logbook import children, track_shape
from pilot_logbook.logs import Log
from pilot_logbook.outcome import Outcome, from_emulator_status

RECORD = "record.json"
# A record of another shape is not trusted to say a flight is done.
RECORD_VERSION = 1
FLIGHT = "flight"
# A flight's import or replay that takes longer than this has hung.
IMPORT_SECONDS = 900
FLY_SECONDS = 1800
# What the logbook keeps of the emulator's summary.
SUMMARY_KEPT = ("plugin", "frames", "clock", "aim", "checks", "verdict", "compare", "exitStatus")


@dataclass(frozen=True, kw_only=True)
class Tools:
    """What flies a flight, and the digest of the build that a record must match."""
    repo: str
    importer: str
    wine_run: str
    prefix: str
    emulator: str
    dll: str
    compare: str  # another build to fly beside it (--compare), or empty
    build: str
    # Whether the Wine prefix is ready: made while the first flights import,
    # which needs no Wine, and waited for before the first one flies.
    wine_ready: "concurrent.futures.Future[bool]"


def _reason(text: str, prefix: str) -> str:
    """Why a tool stopped, from its standard error: its first line that is
    no warning, or else its last line, without the tool's name."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    told = [line for line in lines if line.startswith(prefix) and not line.startswith(prefix + "warning")]
    return (told or lines[-1:] or ["no message"])[0].removeprefix(prefix)


def read_record(folder: str, log: Log, tools: Tools) -> Optional[dict[str, Any]]:
    """The record of a flight flown before from the same log by the same
    build, or None."""
    try:
        with open(os.path.join(folder, RECORD), encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(record, dict):
        return None
    same = (record.get("version") == RECORD_VERSION and record.get("digest") == log.digest
            and record.get("build") == tools.build)
    return record if same else None


def _import(log: Log, folder: str, tools: Tools) -> tuple[Optional[str], dict[str, Any]]:
    """Imports the log into FOLDER; None and the importer's facts, or its reason."""
    status, errors = children.run([tools.importer, "--out", folder, "--name", FLIGHT, "--json",
                                   os.path.join(folder, "import.json"), "--", log.path], IMPORT_SECONDS,
                                  os.path.join(folder, "import.txt"), os.path.join(folder, "import-messages.txt"))
    if status != 0:
        return _reason(errors, "import-track: ") if status > 0 else errors, {}
    try:
        with open(os.path.join(folder, "import.json"), encoding="utf-8") as f:
            return None, json.load(f)
    except (OSError, ValueError) as e:
        return f"the importer's --json could not be read: {e}", {}


def _fly(folder: str, tools: Tools) -> tuple[int, str, dict[str, Any]]:
    """Flies FOLDER's scenario; the emulator's status, its reason when it did
    not fly the flight, and its summary."""
    summary_path = os.path.join(folder, "summary.json")
    compare = ["--compare", tools.compare] if tools.compare else []
    status, errors = children.run([tools.wine_run, tools.prefix, tools.emulator, "--dll", tools.dll, *compare,
                                   "--out", folder, "--json", summary_path, "--",
                                   os.path.join(folder, FLIGHT + ".scn")], FLY_SECONDS,
                                  os.path.join(folder, "summary.txt"), os.path.join(folder, "emulator-messages.txt"))
    if status not in (EXIT.flown, EXIT.checkFailed):
        return status, _reason(errors, "host-emulator: ") if status > 0 else errors, {}
    with open(summary_path, encoding="utf-8") as f:
        summary = json.load(f)
    return status, "", {key: summary.get(key) for key in SUMMARY_KEPT}


def _failed_check(summary: dict[str, Any]) -> str:
    for check in summary.get("checks", []):
        if check.get("status") == "fail":
            return f"check {check.get('id')}: {check.get('result')}: {check.get('reason')}"
    compare = summary.get("compare") or {}
    if compare.get("first"):
        first = compare["first"]
        return (f"the other build differs in {compare['differing']} of {compare['frames']} frames, first at frame "
                f"{first['frame']} (t = {first['t']:.3f} s): {', '.join(first['what'])}")
    return ""


def fly_log(log: Log, flights: str, tools: Tools) -> Optional[dict[str, Any]]:
    """Imports and flies one log into FLIGHTS/NAME; its record, or None
    when the logbook was stopped meanwhile, or its Wine prefix could not be
    made (and the folder is emptied)."""
    folder = os.path.join(flights, log.folder_name)
    record: dict[str, Any] = {"version": RECORD_VERSION, "log": log.path, "digest": log.digest,
                              "build": tools.build, "folder": log.folder_name}
    if log.unreadable:
        return record | {"outcome": Outcome.UNREAD.value, "reason": log.unreadable}
    if tools.wine_ready.done() and not tools.wine_ready.result():
        return None  # nothing can fly: the logbook says why
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        reason, facts = _import(log, folder, tools)
        if reason is not None:
            record |= {"outcome": Outcome.UNREAD.value, "reason": reason}
        elif not tools.wine_ready.result():
            raise children.Stopped()  # not flown, so not done
        else:
            status, reason, summary = _fly(folder, tools)
            outcome = from_emulator_status(status)
            record |= {"outcome": outcome.value, "exitStatus": status, "import": facts,
                       "reason": reason or _failed_check(summary), "summary": summary,
                       "track": track_shape.read(os.path.join(folder, FLIGHT + "-track.csv"))}
    except children.Stopped:
        shutil.rmtree(folder, ignore_errors=True)
        return None
    with open(os.path.join(folder, RECORD + ".part"), "w", encoding="utf-8") as f:
        json.dump(record, f)
    os.replace(os.path.join(folder, RECORD + ".part"), os.path.join(folder, RECORD))
    return record
