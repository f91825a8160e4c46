"""The logs a logbook holds: every file named on the command line, and in
each folder named, every file below it whose ending is one the importer
reads. A log is known by the hash of its bytes, so that a log renamed or
copied is the same flight, and a log changed is a new one."""
from __future__ import annotations

import hashlib
import os
import stat
from dataclasses import dataclass

from track_import.extensions import FORMAT_OF_EXTENSION

# In a folder, the files whose endings the importer knows its format by;
# other files there (photos, notes) are no logs. A file named on the command
# line is taken whatever its ending, and the importer says what it makes of it.
LOG_ENDINGS = tuple(sorted(FORMAT_OF_EXTENSION))


class LogbookFault(Exception):
    """Bad input to the logbook itself: a message naming the file."""


@dataclass(frozen=True, kw_only=True)
class Log:
    path: str
    digest: str  # sha256 of the file's bytes, in hex; empty when it could not be read
    unreadable: str = ""  # why its bytes could not be read

    @property
    def folder_name(self) -> str:
        """The flight's folder under DIR/flights: readable, and one per content."""
        stem = os.path.splitext(os.path.basename(self.path))[0]
        safe = "".join(c if c.isascii() and (c.isalnum() or c in "._-") else "-" for c in stem).strip(".-")
        return f"{safe[:60] or 'flight'}-{self.digest[:12] or 'unread'}"


def digest_of(path: str) -> str:
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


def _files_below(folder: str) -> list[str]:
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(LOG_ENDINGS):
                found.append(os.path.join(root, name))
    return found


def find_logs(given: list[str], out: str) -> list[Log]:
    """The logs in the order given, folders' contents sorted by name; the
    logbook's own output folder is never searched, nor is a log listed twice."""
    out_real = os.path.realpath(out)
    paths: list[str] = []
    for item in given:
        try:
            mode = os.stat(item).st_mode
        except OSError as e:
            raise LogbookFault(f"{item}: {e.strerror}") from None
        if stat.S_ISDIR(mode):
            paths += [p for p in _files_below(item)
                      if not (os.path.realpath(p) + os.sep).startswith(out_real + os.sep)]
        elif stat.S_ISREG(mode):
            paths.append(item)
        else:
            raise LogbookFault(f"{item}: not a plain file or a folder")
    logs, seen = [], set()
    for path in paths:
        real = os.path.realpath(path)
        if real in seen:
            continue
        seen.add(real)
        try:
            logs.append(Log(path=path, digest=digest_of(path)))
        except OSError as e:
            logs.append(Log(path=path, digest="", unreadable=f"cannot be read: {e.strerror}"))
    return logs
