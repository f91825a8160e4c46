"""Whether FlightGear knows an airport, from its own airport data
(apt.dat.gz under FG_ROOT). FlightGear given an identifier it does not know
starts somewhere else without a word, so the bridge asks first."""
from __future__ import annotations

import gzip
import re
import zlib
from pathlib import Path

__all__ = ["APT_DAT", "airport_known"]

APT_DAT = Path("/usr/share/games/flightgear/Airports/apt.dat.gz")
# An airport's, a seaplane base's or a heliport's header row: its code
# (1, 16, 17), elevation, two flags, then the identifier.
HEADER = rb"^(?:1|16|17)[ \t]+\S+[ \t]+\S+[ \t]+\S+[ \t]+%s[ \t]"


def airport_known(ident: str, data: Path = APT_DAT) -> bool:
    """True when FlightGear's airport data has the identifier, in any case
    (FlightGear's are upper case). Raises ValueError naming the file when
    it cannot be read."""
    if not re.fullmatch(r"[A-Za-z0-9]{2,7}", ident):
        return False
    try:
        text = gzip.decompress(data.read_bytes())
    except (OSError, EOFError, zlib.error) as e:
        raise ValueError(f"{data}: FlightGear's airport data cannot be read: "
                         f"{e.strerror if isinstance(e, OSError) and e.strerror else e}") from None
    return re.search(HEADER % re.escape(ident.upper().encode()), text, re.MULTILINE) is not None
