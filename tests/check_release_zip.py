#!/usr/bin/python3
"""The release zip as a pilot unpacks it: exactly its five files in their
order, each a plain file readable by all (0644); the DLL that this tree
builds; texts that Notepad shows (CR LF), a README of this version that
names the view, the keys, Num Lock, the contact address and how to check
the download near its top, wrapped to 74 columns whatever was filled in; a changelog in plain text, not Markdown; a
SHA256SUMS.txt with LF line ends that matches the DLL and that both
sha256sum -c and Perl's shasum -a 256 -c pass on the unpacked zip; every
entry dated by the release's date; and beside the zip, ZIP.sha256, which
both tools pass in the zip's folder. A zip that is no release (--not-a-release)
says so at the top of its README, and its name says so too; it says
nowhere that its SHA-256 is published, but where the one made beside it is.

check_release_zip.py ZIP --version X.Y.Z --epoch SECONDS --dll DLL --contact ADDRESS [--not-a-release]
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

from harness import options, run  # the one harness (tests/harness.py)

NAMES = ["orvane.dll", "README.txt", "LICENSE.txt", "CHANGELOG.txt", "SHA256SUMS.txt"]
CRLF_TEXTS = ["README.txt", "LICENSE.txt", "CHANGELOG.txt"]
README_WIDTH = 74
# The checks that a pilot's tools run on the unpacked zip.
SUM_CHECKS = [["sha256sum", "-c", "SHA256SUMS.txt"], ["shasum", "-a", "256", "-c", "SHA256SUMS.txt"]]


def entry_faults(entries, epoch):
    faults = []
    # DOS times keep even seconds; the zip's are the release's date in UTC.
    expected_time = time.gmtime(epoch - epoch % 2)[:6]
    for e in entries:
        if e.date_time != expected_time:
            faults.append(f"{e.filename} is dated {e.date_time}, expected {expected_time}")
        if e.create_system != 3 or e.external_attr >> 16 != 0o100644:
            faults.append(f"{e.filename} is stored as mode {e.external_attr >> 16:o} from system "
                          f"{e.create_system}, expected a plain file 100644 from Unix (3)")
    return faults


def line_end_faults(data):
    faults = []
    for name in CRLF_TEXTS:
        text = data[name]
        if b"\n" not in text or re.search(rb"(?<!\r)\n", text) or re.search(rb"\r(?!\n)", text):
            faults.append(f"{name} does not end every line with CR LF")
        try:
            text.decode("utf-8")
        except UnicodeDecodeError:
            faults.append(f"{name} is not UTF-8")
    if b"\r" in data["SHA256SUMS.txt"] or not data["SHA256SUMS.txt"].endswith(b"\n"):
        faults.append("SHA256SUMS.txt does not end every line with LF alone")
    return faults


def zip_name(version, release):
    return f"orvane-{version}-win32{'' if release else '-not-a-release'}.zip"


def text_faults(data, version, contact, release):
    faults = []
    readme = data["README.txt"].decode("utf-8", "replace")
    marked = readme.startswith("This zip is not a release.")
    if marked == release:
        faults.append("README.txt says at its top that the zip is not a release" if release
                      else "README.txt does not say at its top that the zip is not a release")
    for needed in (f"Orvane View {version}", '"Orvane View"', "orvane.dll", "Uninstall",
                   "When the view does not appear", "zoom : 0.10 - pos : do", "Num Lock",
                   "9 and 3 change the height", "Without a numeric keypad", contact,
                   f"certutil -hashfile {zip_name(version, release)} SHA256"):
        if needed not in readme:
            faults.append(f"README.txt lacks {needed!r}")
    if readme.find("Checking the download") not in range(0, readme.find("Installing")):
        faults.append("README.txt does not say how to check the download before installing")
    published = "Its SHA-256 is published beside the download" in " ".join(readme.split())
    if published != release:
        faults.append("README.txt does not say where the zip's SHA-256 is published" if release
                      else "README.txt says that the SHA-256 of a zip that is no release is published")
    if not release and f"{zip_name(version, release)}.sha256" not in readme:
        faults.append("README.txt does not say where the SHA-256 made beside the zip is")
    wide = [line for line in readme.splitlines() if len(line) > README_WIDTH]
    if wide:
        faults.append(f"README.txt has lines past {README_WIDTH} columns: {wide}")
    for mark in ("@VERSION@", "@CONTACT@", "@ZIP@", "@ZIP_SUM@"):
        if mark in readme:
            faults.append(f"README.txt still has {mark}")
    if "MIT License" not in data["LICENSE.txt"].decode("utf-8", "replace"):
        faults.append("LICENSE.txt is not the MIT licence")
    changelog = data["CHANGELOG.txt"].decode("utf-8", "replace")
    if not re.search(rf"^{re.escape(version)} - \d{{4}}-\d\d-\d\d\r\n-+\r\n", changelog, re.M):
        faults.append(f"CHANGELOG.txt has no section for {version}")
    markdown = re.search(r"^#|\]\(|`|\*\*|^\[", changelog, re.M)
    if markdown:
        faults.append(f"CHANGELOG.txt holds Markdown: {markdown.group(0)!r}")
    return faults


def sums_faults(data):
    faults = []
    sums = data["SHA256SUMS.txt"].decode("ascii", "replace").splitlines()
    digest = hashlib.sha256(data["orvane.dll"]).hexdigest()
    lines = [line for line in sums if line and not line.startswith("#")]
    if lines != [f"{digest}  orvane.dll"]:
        faults.append(f"SHA256SUMS.txt's sum lines are {lines}, expected the DLL's {digest}")
    for tool in ("certutil -hashfile orvane.dll SHA256", "Get-FileHash"):
        if not any(tool in line for line in sums):
            faults.append(f"SHA256SUMS.txt does not say how to check with {tool}")
    return faults


def unpacked_faults(zip_path):
    """Unpacks the zip as a pilot does and runs the pilot's checks in it."""
    faults = []
    with tempfile.TemporaryDirectory(prefix="orvane-unpacked-") as folder:
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(folder)
        for command in SUM_CHECKS:
            done = subprocess.run(command, cwd=folder, capture_output=True, text=True)
            if done.returncode != 0 or done.stdout.strip() != "orvane.dll: OK":
                faults.append(f"{' '.join(command)} in the unpacked zip: exit {done.returncode}, "
                              f"{(done.stdout + done.stderr).strip()!r}")
    return faults


def sha256_file_faults(zip_path):
    """ZIP.sha256, checked as a pilot checks the download, in its folder."""
    folder, name = os.path.split(os.path.abspath(zip_path))
    if not os.path.isfile(zip_path + ".sha256"):
        return [f"no {name}.sha256 beside the zip"]
    faults = []
    for command in (["sha256sum", "-c", f"{name}.sha256"], ["shasum", "-a", "256", "-c", f"{name}.sha256"]):
        done = subprocess.run(command, cwd=folder, capture_output=True, text=True)
        if done.returncode != 0 or done.stdout.strip() != f"{name}: OK":
            faults.append(f"{' '.join(command)} beside the zip: exit {done.returncode}, "
                          f"{(done.stdout + done.stderr).strip()!r}")
    return faults


def check(zip_path, version, epoch, dll, contact, release=True):
    with zipfile.ZipFile(zip_path) as archive:
        if archive.testzip() is not None:
            return [f"entry {archive.testzip()} is damaged"]
        entries = archive.infolist()
        names = [e.filename for e in entries]
        if names != NAMES:
            return [f"entries {names}, expected {NAMES}"]
        data = {e.filename: archive.read(e) for e in entries}
    faults = entry_faults(entries, epoch)
    with open(dll, "rb") as f:
        if data["orvane.dll"] != f.read():
            faults.append(f"orvane.dll is not {dll}")
    faults += line_end_faults(data) + text_faults(data, version, contact, release) + sums_faults(data)
    return faults + unpacked_faults(zip_path) + sha256_file_faults(zip_path)


def main():
    faults = check(options.zip, options.version, options.epoch, options.dll, options.contact,
                   release=not options.not_a_release)
    for fault in faults:
        print(f"check_release_zip: {options.zip}: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"ok: {options.zip}: {', '.join(NAMES)}")
    return 0


if __name__ == "__main__":
    run([
        ("zip", "the release zip"),
        ("--version", "the release's version, X.Y.Z"),
        ("--epoch", "the release's date, seconds since 1970", {"type": int}),
        ("--dll", "the orvane.dll the zip must hold"),
        ("--contact", "the contact address its README must give"),
        ("--not-a-release", "a zip to try out, marked so", {"action": "store_true", "required": False}),
    ], main=main)
