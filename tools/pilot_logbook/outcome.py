"""What became of one flight, and what the logbook's exit status says of
them all: the worst outcome of any flight, in this order, so that a plug-in
that faulted is never hidden behind a log that could not be read, nor that
behind a failed check."""
from __future__ import annotations

import enum

from emulator_exit import EXIT


class Outcome(enum.Enum):
    PASSED = "passed"   # flown, every check as expected
    FAILED = "failed"   # flown, a check failed
    UNREAD = "unread"   # the log could not be read or imported
    FAULT = "fault"     # the plug-in left the host unable to go on, or an output could not be written


# The logbook's exit status for each outcome, worst last.
EXIT_STATUS = {Outcome.PASSED: 0, Outcome.FAILED: 4, Outcome.UNREAD: 1, Outcome.FAULT: 2}
SEVERITY = [Outcome.PASSED, Outcome.FAILED, Outcome.UNREAD, Outcome.FAULT]


def from_emulator_status(status: int) -> Outcome:
    if status == EXIT.flown:
        return Outcome.PASSED
    if status == EXIT.checkFailed:
        return Outcome.FAILED
    if status == EXIT.badInput:
        # The scenario the importer wrote was refused: the log, as imported, cannot be flown.
        return Outcome.UNREAD
    return Outcome.FAULT


def exit_status(outcomes: list[Outcome]) -> int:
    worst = max(outcomes, key=SEVERITY.index, default=Outcome.PASSED)
    return EXIT_STATUS[worst]
