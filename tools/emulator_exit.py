"""The host emulator's exit statuses by name, read from its one enumeration
(tools/host-emulator/exit/exit_status.h, one `name = number,` a line), so
that the tools and the tests around the emulator say EXIT.badInput, never 1."""
from __future__ import annotations

import re
import types
from pathlib import Path

__all__ = ["EXIT", "exit_statuses"]

HEADER = Path(__file__).resolve().parent / "host-emulator" / "exit" / "exit_status.h"


def exit_statuses(header: Path = HEADER) -> types.SimpleNamespace:
    """Each status of the enumeration ExitStatus as an attribute, its number
    as the value. Raises ValueError when the enumeration holds none."""
    text = header.read_text(encoding="utf-8")
    start = text.find("enum class ExitStatus")
    end = text.find("};", start)
    found = re.findall(r"^\s*(\w+) = (\d+),", text[start:end], re.MULTILINE) if start >= 0 else []
    if not found:
        raise ValueError(f"{header}: no exit statuses in the enumeration ExitStatus")
    return types.SimpleNamespace(**{name: int(number) for name, number in found})


EXIT = exit_statuses()
