"""The host emulator as the bridge's host: the same program, flying the
real orvane.dll, with its live world fed frame by frame over a pipe
(tools/host-emulator/world/live_world.h), and the camera of each frame read
back (report/live_reply.h). Pipes, not a socket: the only peer is the
child this module started, so there is no port to guard.
"""
from __future__ import annotations

import subprocess
from typing import IO
from dataclasses import dataclass
from pathlib import Path

__all__ = ["Camera", "EmulatorLink", "EmulatorFailed", "emulator_command", "start_emulator"]


class EmulatorFailed(Exception):
    """The emulator ended or answered out of turn; the message says how."""


@dataclass(frozen=True)
class Camera:
    h0: float
    h1: float
    alt: float
    pitch: float  # radians, positive down
    heading: float  # radians, from h0 toward h1
    placement: str  # near, far or none
    texts: tuple[tuple[int, str], ...]  # (number, text) shown in the frame


def emulator_command(repo: Path, scenario: Path, out: Path, *options: str) -> list[str]:
    """The emulator under the build's Wine prefix, flying the build's
    orvane.dll over the scenario, its outputs into `out`."""
    return [str(repo / "cmake/wine-run"), str(repo / "build/win32/wineprefix"),
            str(repo / "build/win32/host-emulator.exe"), str(scenario), *options, "--out", str(out),
            "--dll", str(repo / "build/win32/orvane.dll")]


def start_emulator(repo: Path, scenario: Path, out: Path, terrain: Path | None = None) -> EmulatorLink:
    """The scenario gives the sites, the rate, the keys, and the ground:
    its `terrain` grid, read as a replay of the session reads it, or
    `terrain` in its place."""
    command = emulator_command(repo, scenario, out, "--live")
    if terrain is not None:
        command += ["--terrain", str(terrain)]
    return EmulatorLink(subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=repo))


class EmulatorLink:
    def __init__(self, process: subprocess.Popen[bytes]) -> None:
        """process: the emulator, with pipes for its standard input and output."""
        assert process.stdin is not None and process.stdout is not None
        self.process = process
        self.stdin: IO[bytes] = process.stdin
        self.stdout: IO[bytes] = process.stdout

    def fly_frame(self, aircraft: tuple[float, float, float], tag: str,
                  keys: list[tuple[int, int]]) -> Camera:
        """One frame: its keys, then its update; the camera that came of it."""
        lines = [f"key {code} {word}\n" for code, word in keys]
        lines.append("frame %.17g %.17g %.17g %s\n" % (*aircraft, tag))
        self._send("".join(lines))
        fields = self._line().split()
        if len(fields) != 8 or fields[0] != "camera":
            raise EmulatorFailed(f"the emulator answered {' '.join(fields)[:80]!r} to a frame")
        texts = []
        for _ in range(int(fields[7])):
            _word, number, hex_text = self._line().split()
            texts.append((int(number), "" if hex_text == "-" else bytes.fromhex(hex_text).decode("latin-1")))
        h0, h1, alt, pitch, heading = (float(v) for v in fields[1:6])
        return Camera(h0, h1, alt, pitch, heading, fields[6], tuple(texts))

    def finish(self) -> tuple[int, str]:
        """Ends the flight: the emulator's exit status and its summary."""
        try:
            self._send("end\n")
            self.stdin.close()
        except (BrokenPipeError, EmulatorFailed):
            pass
        rest = self.stdout.read().decode("utf-8", "replace")
        status = self.process.wait()
        if rest.startswith("end\n"):
            rest = rest[4:]
        return status, rest

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def _send(self, text: str) -> None:
        try:
            self.stdin.write(text.encode())
            self.stdin.flush()
        except BrokenPipeError:
            raise EmulatorFailed(self._ended()) from None

    def _line(self) -> str:
        line = self.stdout.readline().decode("latin-1")
        if not line:
            raise EmulatorFailed(self._ended())
        return line

    def _ended(self) -> str:
        status = self.process.wait()
        return f"the emulator ended in the middle of the flight (exit status {status})"
