"""Writes the outputs together, all or none: each goes to a temporary file
beside its place; only when every one is written are they renamed over
their places, and if a rename fails the ones already moved are taken back,
so that the outputs of an earlier import stay as they were."""
from __future__ import annotations

import os
import secrets
import shutil
import tempfile
from collections.abc import Callable

from track_import import stopping
from track_import.fault import ImportFault


def same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def checked_places(files: list[tuple[str, bytes]], inputs: list[str]) -> None:
    for path, _ in files:
        if any(same_file(path, given) for given in inputs):
            raise ImportFault(f"{path}: the output would replace the input; choose another --out or --name")
        if os.path.lexists(path) and not os.path.isfile(path):
            raise ImportFault(f"{path}: cannot put the output there: something other than a file stands there")


def written(folder: str, data: bytes) -> str:
    """A temporary file in the folder holding the data, readable as the
    user's files are (mkstemp makes them for their owner only)."""
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".import-", suffix=".part")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
    except OSError:
        os.remove(temporary)
        raise
    return temporary


def kept_copy(folder: str, path: str) -> str | None:
    """A second name for the earlier output at path, to put it back with; a
    copy where the folder's file system has no second names (FAT)."""
    if not os.path.isfile(path):
        return None
    while True:
        copy = os.path.join(folder, f".import-{secrets.token_hex(8)}.old")
        try:
            os.link(path, copy)
            return copy
        except FileExistsError:
            continue
        except OSError:
            shutil.copyfile(path, copy)
            return copy


def put_in_place(moves: list[tuple[str, str]], folder: str, then: Callable[[], None] = lambda: None) -> None:
    """Renames each temporary over its place, then calls `then` (which tells
    of them); on a failure of either, or a stop meanwhile, puts back what
    stood in the places already taken. A failed rename is raised naming the
    place; anything else as it came. The renames and their undoing hold a
    stop back until they are done."""
    earlier: list[str | None] = []
    done = 0
    at = moves[0][1]
    try:
        for _, at in moves:
            earlier.append(kept_copy(folder, at))
        with stopping.held():
            for temporary, at in moves:
                os.replace(temporary, at)
                done += 1
        then()
    except BaseException as e:
        with stopping.held():
            for (_, path), copy in zip(moves[:done], earlier):
                if copy is None:
                    os.remove(path)
                else:
                    os.replace(copy, path)
        if isinstance(e, OSError) and done < len(moves):
            raise OSError(e.errno, e.strerror, at) from None
        raise
    finally:
        for copy in earlier:
            if copy is not None and os.path.lexists(copy):
                os.remove(copy)


def missing_folders(folder: str) -> list[str]:
    """The folders that making `folder` would make, innermost first."""
    missing = []
    while folder and not os.path.lexists(folder):
        missing.append(folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    return missing


def write_together(files: list[tuple[str, bytes]], inputs: list[str], then: Callable[[], None] = lambda: None) -> None:
    """files: [(path, data)], all in one folder; inputs: paths that no
    output may replace; `then` is called once they are in place, and if it
    fails they are taken back (put_in_place)."""
    checked_places(files, inputs)
    folder = os.path.dirname(files[0][0]) or "."
    moves: list[tuple[str, str]] = []
    at = folder
    made = missing_folders(folder)
    try:
        os.makedirs(folder, exist_ok=True)
        for path, data in files:
            at = path
            moves.append((written(folder, data), path))
        put_in_place(moves, folder, then)
    except BaseException as e:
        # A stop, or a fault in telling of them, leaves nothing either.
        for temporary, _ in moves:
            if os.path.lexists(temporary):
                os.remove(temporary)
        for made_folder in made:
            try:
                os.rmdir(made_folder)
            except OSError:
                break
        if isinstance(e, OSError):
            raise ImportFault(f"{e.filename if e.filename in dict(files) else at}: cannot write it: {e.strerror}") \
                from None
        raise
