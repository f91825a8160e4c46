"""A stop from outside, and standard streams that fail, end an import in one
line and no traceback, with nothing written. SIGINT (Ctrl-C), SIGTERM and
SIGHUP raise Stopped wherever the import is; the outputs' temporary files
are removed as it unwinds, and their renaming into place, and its undoing,
hold a signal until they are done (held())."""
from __future__ import annotations

import contextlib
import signal
import sys
from collections.abc import Iterator

__all__ = ["Stopped", "STOPPING_SIGNALS", "stop_on_signals", "held", "told_stop", "tell"]

# With the status a shell gives for a program that the signal ended.
STOPPING_SIGNALS = {signal.SIGINT: ("an interrupt (Ctrl-C, SIGINT)", 130),
                    signal.SIGTERM: ("SIGTERM", 143),
                    signal.SIGHUP: ("SIGHUP (its terminal went away)", 129)}


class Stopped(BaseException):
    """The import was stopped by `signal_number`. A BaseException, as
    KeyboardInterrupt is: no handler of faults may take it for one."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number


def _raise_stopped(signal_number: int, _frame: object) -> None:
    raise Stopped(signal_number)


def stop_on_signals() -> None:
    """Each stopping signal raises Stopped from here on."""
    for number in STOPPING_SIGNALS:
        signal.signal(number, _raise_stopped)


@contextlib.contextmanager
def held() -> Iterator[None]:
    """The stopping signals held back within: one that comes meanwhile is
    raised as the block ends."""
    kept = signal.pthread_sigmask(signal.SIG_BLOCK, list(STOPPING_SIGNALS))
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, kept)


def told_stop(stop: BaseException) -> int:
    """The stop's line on standard error, and its status; a KeyboardInterrupt
    (a Ctrl-C before the stops were set) is SIGINT's."""
    number = stop.signal_number if isinstance(stop, Stopped) else signal.SIGINT
    what, status = STOPPING_SIGNALS[signal.Signals(number)]
    tell(f"import-track: stopped by {what}; nothing written")
    return status


def tell(line: str) -> None:
    """A line on standard error, if it can be told at all."""
    try:
        if sys.stderr is not None:
            print(line, file=sys.stderr, flush=True)
    except OSError:
        pass
