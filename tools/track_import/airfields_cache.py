"""The airfield database's compact copy in the user's cache folder: only
the arrays the importer uses, so that an import loads a few megabytes
instead of decompressing and reading the whole world's apt.dat each time.

A copy belongs to one database: its real path, size and modification time,
and the copy's format, are written in it and must all match. It is written
whole under a temporary name and renamed into place, so an import running
beside another (tools/logbook starts many) finds a whole copy or none. A
copy that is damaged, of another format or of another database is not
trusted: the caller reads the database again and writes a new one."""
from __future__ import annotations

import hashlib
import io
import os
import tempfile
import zipfile
from typing import Optional

import numpy as np
import numpy.typing as npt

# Raised whenever what the copy holds changes shape or meaning.
FORMAT = 2

Arrays = dict[str, npt.NDArray[np.generic]]


def folder() -> str:
    """$XDG_CACHE_HOME/orvane, else ~/.cache/orvane (a relative
    XDG_CACHE_HOME is ignored, as the XDG rules say)."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "orvane")


def key_of(database: str) -> str:
    """What the copy must match: the database's real path, size and
    modification time, and the copy's format. Raises OSError when the
    database cannot be read."""
    stat = os.stat(database)
    return f"{FORMAT}\n{os.path.realpath(database)}\n{stat.st_size}\n{stat.st_mtime_ns}"


def path_of(database: str) -> str:
    """One copy a database: named by a digest of its real path."""
    digest = hashlib.sha256(os.path.realpath(database).encode("utf-8", "surrogateescape")).hexdigest()[:24]
    return os.path.join(folder(), f"airfields-{digest}.npz")


def load(database: str, key: str, names: tuple[str, ...]) -> Optional[Arrays]:
    """The arrays of the copy of the database, each of `names`; None when
    there is no copy, or one that is damaged, of another format or made
    from another state of the database."""
    try:
        with open(path_of(database), "rb") as f:
            stored = np.load(f, allow_pickle=False)
            # A lone array (an .npy file) is no copy of ours.
            if not isinstance(stored, np.lib.npyio.NpzFile):
                return None
            with stored:
                if sorted(stored.files) != sorted(names + ("key",)) or str(stored["key"]) != key:
                    return None
                return {name: stored[name] for name in names}
    except (OSError, ValueError, EOFError, KeyError, zipfile.BadZipFile):
        return None


def store(database: str, key: str, arrays: Arrays) -> None:
    """Writes the copy whole, or not at all: where the cache folder cannot
    be written the import goes on without it, reading the database anew
    each time."""
    target = path_of(database)
    try:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        handle, part = tempfile.mkstemp(dir=os.path.dirname(target), prefix=".airfields-", suffix=".part")
    except OSError:
        return
    # Made whole in memory first: numpy leaves its zip open when a write
    # fails (a full disk, a file-size limit), and the zip's closing later
    # would print its own traceback.
    packed = io.BytesIO()
    np.savez(packed, key=np.array(key), **arrays)
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(packed.getbuffer())
            f.flush()
            os.fsync(f.fileno())
        os.replace(part, target)
    except OSError:
        pass
    finally:
        if os.path.exists(part):
            os.remove(part)
