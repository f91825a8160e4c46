"""A session's video: each frame of the flight as FlightGear's screen
showed it, encoded by Debian's ffmpeg at the flight's own rate, so that
the video lasts as long as the flight's clock; and its length as ffprobe
reads it back. The file is written under a temporary name and put in
place whole."""
from __future__ import annotations

import json
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

__all__ = ["Video", "VideoLength", "probe"]


@dataclass(frozen=True)
class VideoLength:
    seconds: float
    frames: int


class Video:
    def __init__(self, out: Path, size: tuple[int, int], rate: float) -> None:
        """Frames are the screen's raw BGRX bytes (screenshot.grab_raw)."""
        self.out, self.part = out, out.with_name(out.name + ".part")
        self.frames = 0
        command = ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                   "-s", f"{size[0]}x{size[1]}", "-r", f"{rate:g}", "-i", "-",
                   "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                   "-f", "mp4", str(self.part)]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, start_new_session=True)
        assert self.process.stdin is not None
        self.stdin = self.process.stdin

    def add(self, frame: bytes) -> None:
        self.stdin.write(frame)
        self.frames += 1

    def finish(self) -> None:
        """Puts the video in place; raises OSError when ffmpeg failed."""
        self.stdin.close()
        if self.process.wait() != 0:
            raise OSError(f"{self.out}: ffmpeg failed (exit status {self.process.returncode})")
        os.replace(self.part, self.out)

    def abandon(self) -> None:
        """Ends ffmpeg and leaves no video behind."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.part.unlink(missing_ok=True)


def probe(path: Path) -> VideoLength:
    """The video's duration and its frames counted one by one, by ffprobe."""
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=nb_read_frames:format=duration", "-of", "json", str(path)],
                          capture_output=True, text=True, check=True)
    data = json.loads(done.stdout)
    return VideoLength(float(data["format"]["duration"]), int(data["streams"][0]["nb_read_frames"]))
