"""Writes the scenario and its track together: each goes to a temporary file
beside its place and is renamed over it only when both are written, so a
failure leaves no half-written output behind."""
import os
import tempfile

from track_import.fault import ImportFault


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def write_together(files, inputs):
    """files: [(path, text)]; inputs: paths that no output may replace."""
    for path, _ in files:
        for given in inputs:
            if same_file(path, given):
                raise ImportFault(f"{path}: the output would replace the input; choose another --out or --name")
    folder = os.path.dirname(files[0][0])
    # mkstemp makes files that only their owner may read; these are for anyone.
    umask = os.umask(0)
    os.umask(umask)
    written = []
    try:
        os.makedirs(folder, exist_ok=True)
        for path, text in files:
            handle, temporary = tempfile.mkstemp(dir=folder, prefix=".import-", suffix=".part")
            written.append((temporary, path))
            with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
            os.chmod(temporary, 0o666 & ~umask)
        for temporary, path in written:
            os.replace(temporary, path)
    except OSError as e:
        for temporary, _ in written:
            if os.path.exists(temporary):
                os.remove(temporary)
        raise ImportFault(f"{e.filename or folder}: cannot write it: {e.strerror}") from None
