#!/usr/bin/python3
"""The release zip as a pilot unpacks it: exactly its five files in their
order, the DLL that this tree builds, texts with Windows line endings that
Notepad shows, a README of this version that names the view and the keys,
a SHA-256 line that sha256sum reads and that matches the DLL, and every
entry dated by the release's date.

check_release_zip.py ZIP --version X.Y.Z --epoch SECONDS --dll DLL
"""
import argparse
import hashlib
import re
import sys
import time
import zipfile

NAMES = ["orvane.dll", "README.txt", "LICENSE.txt", "CHANGELOG.txt", "SHA256SUMS.txt"]
TEXTS = NAMES[1:]


def check(zip_path, version, epoch, dll):
    faults = []
    with zipfile.ZipFile(zip_path) as archive:
        if archive.testzip() is not None:
            return [f"entry {archive.testzip()} is damaged"]
        entries = archive.infolist()
        names = [e.filename for e in entries]
        if names != NAMES:
            return [f"entries {names}, expected {NAMES}"]
        data = {e.filename: archive.read(e) for e in entries}

    # DOS times keep even seconds; the zip's are the release's date in UTC.
    expected_time = time.gmtime(epoch - epoch % 2)[:6]
    for e in entries:
        if e.date_time != expected_time:
            faults.append(f"{e.filename} is dated {e.date_time}, expected {expected_time}")

    with open(dll, "rb") as f:
        if data["orvane.dll"] != f.read():
            faults.append(f"orvane.dll is not {dll}")

    for name in TEXTS:
        text = data[name]
        if b"\n" not in text or re.search(rb"(?<!\r)\n", text) or re.search(rb"\r(?!\n)", text):
            faults.append(f"{name} does not end every line with CR LF")
        try:
            text.decode("utf-8")
        except UnicodeDecodeError:
            faults.append(f"{name} is not UTF-8")

    readme = data["README.txt"].decode("utf-8", "replace")
    for needed in (f"Orvane View {version}", '"Orvane View"', "orvane.dll", "Uninstall",
                   "When the view does not appear", "zoom : 0.10 - pos : do"):
        if needed not in readme:
            faults.append(f"README.txt lacks {needed!r}")
    if "@VERSION@" in readme:
        faults.append("README.txt still has @VERSION@")
    if "MIT License" not in data["LICENSE.txt"].decode("utf-8", "replace"):
        faults.append("LICENSE.txt is not the MIT licence")
    if f"## [{version}]" not in data["CHANGELOG.txt"].decode("utf-8", "replace"):
        faults.append(f"CHANGELOG.txt has no section for {version}")

    sums = data["SHA256SUMS.txt"].decode("ascii", "replace").splitlines()
    digest = hashlib.sha256(data["orvane.dll"]).hexdigest()
    lines = [line for line in sums if line and not line.startswith("#")]
    if lines != [f"{digest}  orvane.dll"]:
        faults.append(f"SHA256SUMS.txt's sum lines are {lines}, expected the DLL's {digest}")
    for tool in ("certutil -hashfile orvane.dll SHA256", "Get-FileHash"):
        if not any(tool in line for line in sums):
            faults.append(f"SHA256SUMS.txt does not say how to check with {tool}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zip")
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", required=True, type=int)
    parser.add_argument("--dll", required=True)
    options = parser.parse_args()
    faults = check(options.zip, options.version, options.epoch, options.dll)
    for fault in faults:
        print(f"check_release_zip: {options.zip}: {fault}", file=sys.stderr)
    if faults:
        sys.exit(1)
    print(f"ok: {options.zip}: {', '.join(NAMES)}")


if __name__ == "__main__":
    main()
