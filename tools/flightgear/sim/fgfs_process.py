"""Starting and stopping FlightGear: a virtual X server when headless, a
D-Bus session bus (FlightGear aborts without one), and fgfs itself, with its
log in a file that is watched for a fatal error.

A fatal error in FlightGear opens a modal dialog that waits for ever, so
nothing may wait on fgfs alone: every wait here also reads the log and
gives up with the log's last lines.
"""
from __future__ import annotations

import os
import signal
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

__all__ = ["FlightGearFailed", "Simulator", "start_display", "start_flightgear", "stop"]

# Alerts in FlightGear's log that a modal dialog follows.
FATAL_MARKS = ("fatal", "error registering an add-on", "terminate handler")
IDLE_CPU = 0.5  # CPU seconds in a silent stretch below which fgfs is waiting on a dialog


class FlightGearFailed(Exception):
    """FlightGear did not start, stopped, or stopped answering."""


@dataclass
class Simulator:
    processes: list[subprocess.Popen[bytes]] = field(default_factory=list)
    log: Path | None = None
    display: str = ""
    started: float = 0.0

    def log_tail(self, lines: int = 25) -> str:
        if self.log is None or not self.log.exists():
            return "(no log)"
        text = self.log.read_text(errors="replace").splitlines()
        return "\n".join(text[-lines:])

    def check(self) -> None:
        """Raises FlightGearFailed if fgfs has ended or logged a fatal error."""
        fg = self.processes[-1]
        if fg.poll() is not None:
            raise FlightGearFailed(f"FlightGear ended (exit status {fg.returncode}); its log, {self.log}:\n"
                                   + self.log_tail())
        log = self.log.read_text(errors="replace") if self.log is not None else ""
        for line in log.splitlines():
            if any(mark in line.lower() for mark in FATAL_MARKS) and "[alrt]" in line.lower():
                raise FlightGearFailed(f"FlightGear reported a fatal error, and its dialog waits; its log, "
                                       f"{self.log}:\n" + self.log_tail())

    def cpu_seconds(self) -> float:
        """The CPU time fgfs has used: the child of dbus-run-session."""
        parent = self.processes[-1].pid
        try:
            for child in Path(f"/proc/{parent}/task/{parent}/children").read_text().split():
                if Path(f"/proc/{child}/comm").read_text().strip() == "fgfs":
                    fields = Path(f"/proc/{child}/stat").read_text().rsplit(")", 1)[1].split()
                    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
        return 0.0

    def check_silence(self, since: float, cpu_then: float) -> None:
        """After a silent stretch from `since`: an fgfs that has used almost
        no CPU in it is not loading anything but waiting, on a dialog of its
        own (any fatal error opens one)."""
        if self.cpu_seconds() - cpu_then < IDLE_CPU:
            raise FlightGearFailed(f"FlightGear sat idle for {time.monotonic() - since:.0f} s without a frame: "
                                   f"a dialog of its own waits, most likely for a fatal error; its log, "
                                   f"{self.log}:\n" + self.log_tail())


def start_display(sim: Simulator, geometry: str) -> None:
    """A virtual X server of the window's size, on a free display that
    Xvfb picks itself (-displayfd), taking no TCP connections."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{geometry}x24",
                             "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    sim.processes.append(xvfb)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number.isdigit():
        raise FlightGearFailed("Xvfb did not start")
    sim.display = ":" + number


def start_flightgear(sim: Simulator, arguments: list[str], home: Path, log: Path) -> None:
    """fgfs under its own session bus, in a process group of its own, with
    FG_HOME at `home` (FlightGear keeps its navigation cache there, which
    takes it half a minute to build the first time)."""
    home.mkdir(parents=True, exist_ok=True)
    (home / "Export").mkdir(exist_ok=True)
    env = dict(os.environ, FG_HOME=str(home), LIBGL_ALWAYS_SOFTWARE="1")
    if sim.display:
        env["DISPLAY"] = sim.display
    env.setdefault("XDG_RUNTIME_DIR", str(home / "runtime"))
    Path(env["XDG_RUNTIME_DIR"]).mkdir(mode=0o700, exist_ok=True)
    sim.log = log
    with open(log, "w") as out:
        sim.processes.append(subprocess.Popen(["dbus-run-session", "--"] + arguments, env=env, stdout=out,
                                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                              start_new_session=True))
    sim.started = time.monotonic()


def stop(sim: Simulator) -> None:
    """Ends fgfs and its bus, then the X server: each by its own process
    group, which this module made, and waits for each."""
    for process in reversed(sim.processes):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            except ProcessLookupError:
                pass
    sim.processes.clear()
