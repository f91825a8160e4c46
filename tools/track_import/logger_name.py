"""What logged the flight, in the words its file gives, for the summary and
a logbook's row: an IGC file's flight recorder (its HFFTY header, or the
manufacturer's code in its A record), a GPX file's creator, or the service or
drone whose export the format is; the format's own name where the file
says nothing more."""
from __future__ import annotations

import re

__all__ = ["logger_of"]

RECORDER_TYPE = re.compile(r"^HFFTY(?:FR ?TYPE)?:?([^\r\n]*)\r?$", re.MULTILINE | re.IGNORECASE)
A_RECORD = re.compile(r"\AA([A-Z0-9]{3})")
GPX_CREATOR = re.compile(r"<gpx\b[^>]*\bcreator\s*=\s*(\"[^\"]*\"|'[^']*')", re.IGNORECASE)
# Formats that only one kind of logger writes.
EXPORTS = {"fr24-csv": "Flightradar24", "airdata-csv": "AirData (a drone's log)", "dji-srt": "a DJI drone"}
# The longest logger's name kept: a header is a line a logger wrote, not a text to show whole.
LONGEST = 80


def plain(text: str) -> str:
    """Printable, on one line, at most LONGEST characters."""
    shown = " ".join("".join(c if c.isprintable() else " " for c in text).split())
    return shown if len(shown) <= LONGEST else shown[:LONGEST - 3] + "..."


def logger_of(fmt: str, head: bytes) -> str:
    """The logger named by the file's first bytes `head`, read as `fmt`."""
    text = head.decode("latin-1")
    if fmt == "igc":
        recorder = RECORDER_TYPE.search(text)
        if recorder and plain(recorder.group(1).replace(",", " ")):
            return plain(recorder.group(1).replace(",", " "))
        code = A_RECORD.search(text.lstrip("\ufeff"))
        return f"IGC logger {code.group(1)}" if code and code.group(1) != "XXX" else "IGC logger"
    if fmt == "gpx":
        creator = GPX_CREATOR.search(text)
        if creator and plain(creator.group(1)[1:-1]):
            return plain(creator.group(1)[1:-1])
    return EXPORTS.get(fmt, fmt)
