"""The tools the logbook runs, and how a stopped logbook stops them. Each
runs in a session of its own, so that a Ctrl-C at the terminal reaches the
logbook alone: the logbook then hands the signal on to every tool still
running (the importer and the emulator each stop cleanly on it, leaving
nothing half-written), and a flight so cut short is never recorded as done."""
from __future__ import annotations

import os
import signal
import subprocess
import threading

_lock = threading.Lock()
_running: set[subprocess.Popen[bytes]] = set()
_stopped = threading.Event()


def stopped() -> bool:
    return _stopped.is_set()


def stop(signum: int) -> None:
    """From the logbook's signal handler: no tool starts from now on, and
    each one running gets the signal."""
    _stopped.set()
    with _lock:
        for child in _running:
            try:
                os.killpg(child.pid, signum)
            except ProcessLookupError:
                pass


class Stopped(Exception):
    """The logbook was stopped while the tool ran, or before it started."""


def run(command: list[str], seconds: int, out_path: str, err_path: str) -> tuple[int, str]:
    """Runs a tool with its standard output and error kept in files (a
    pipe would be held open by the Wine services a run starts); its status
    and standard error. A tool that hangs is ended and counts as failed."""
    with open(out_path, "wb") as out, open(err_path, "w+b") as err:
        with _lock:
            if _stopped.is_set():
                raise Stopped()
            child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                     start_new_session=True)
            _running.add(child)
        try:
            status = child.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            status = None
        finally:
            with _lock:
                _running.discard(child)
        if _stopped.is_set():
            raise Stopped()
        if status is None:
            return -1, f"did not finish within {seconds} s"
        err.seek(0)
        return status, err.read().decode("utf-8", "replace")
