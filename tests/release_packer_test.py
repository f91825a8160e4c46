#!/usr/bin/python3
"""The release packer, tools/release/make-zip, on inputs of its own: the zip
it writes passes the pilot's checks (check_release_zip.py: entries 0644,
LF sums that sha256sum and shasum pass, a plain-text changelog, ...); it
refuses a placeholder contact address unless ORVANE_ALLOW_PLACEHOLDER_CONTACT=1
or the zip is not a release, which its README then says; its README stays within
its width whatever is filled in; its ZIP.sha256 passes
sha256sum -c and shasum -a 256 -c; a write that fails half-way (a file size
limit) leaves the old zip and its sum as they were and nothing beside them;
bad input names its file.
"""
import os
import random
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

from harness import run  # the one harness (tests/harness.py)

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import check_release_zip  # noqa: E402

MAKE_ZIP = os.path.join(TOP, "tools", "release", "make-zip")
VERSION = "1.2.3"
EPOCH = 1797611085
CONTACT = "pilots@orvane-sim.net"


class Packer(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="orvane-packer-")
        self.dir = self.work.name
        # Not compressible: the zip is well over the 8192 bytes of the size limit below.
        noise = random.Random(7).randbytes(40000)
        self.dll = self.file("orvane.dll", b"MZ" + noise)
        self.readme = os.path.join(TOP, "tools", "release", "pilot-readme.txt")
        self.changelog = self.file("CHANGELOG.md", f"""# Changelog

Kept as [Keep a Changelog](https://keepachangelog.com/en/1.1.0/) says.

## [Unreleased]

## [{VERSION}] - 2027-01-02

### Fixed

- The `status line` after **every** key.
""".encode())

    def tearDown(self):
        self.work.cleanup()

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def pack(self, out, contact=CONTACT, allow=False, readme=None, limit=None, release=True):
        command = [sys.executable, MAKE_ZIP, "--out", out, "--version", VERSION, "--epoch", str(EPOCH),
                   "--dll", self.dll, "--contact", contact, "--readme", readme or self.readme,
                   "--license", os.path.join(TOP, "LICENSE"), "--changelog", self.changelog]
        if not release:
            command.append("--not-a-release")
        if limit is not None:
            command = ["prlimit", f"--fsize={limit}"] + command
        env = dict(os.environ)
        env.pop("ORVANE_ALLOW_PLACEHOLDER_CONTACT", None)
        if allow:
            env["ORVANE_ALLOW_PLACEHOLDER_CONTACT"] = "1"
        return subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)

    def assertRefused(self, done, message, out):
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr.count("\n"), 1, f"one line, no traceback: {done.stderr}")
        self.assertIn(message, done.stderr)
        self.assertFalse(os.path.exists(out), "no zip")
        self.assertFalse(os.path.exists(out + ".sha256"), "no sum")
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".make-zip-")], [])

    def test_the_zip_passes_the_pilots_checks(self):
        out = os.path.join(self.dir, "dist", "release.zip")
        done = self.pack(out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("publish this SHA-256 beside the download", done.stdout)
        self.assertEqual(check_release_zip.check(out, VERSION, EPOCH, self.dll, CONTACT), [])
        # The zip itself as any file for others to fetch: readable by all, whatever its temporary file was made as.
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o644)
        with zipfile.ZipFile(out) as archive:
            changelog = archive.read("CHANGELOG.txt").decode()
        self.assertIn("Keep a Changelog (https://keepachangelog.com/en/1.1.0/)", changelog)
        self.assertIn("- The status line after every key.", changelog)
        self.assertNotIn("Unreleased", changelog, "an empty section is left out")

    def test_a_placeholder_contact_needs_leave(self):
        cases = [
            # contact, ORVANE_ALLOW_PLACEHOLDER_CONTACT=1, a release, the refusal
            ("orvane@example.org", False, True, "the contact address orvane@example.org is a placeholder"),
            ("help@mail.example.com", False, True, "is a placeholder"),
            ("someone@orvane.invalid", False, True, "is a placeholder"),
            ("orvane@example.org", True, True, None),
            ("orvane@example.org", False, False, None),
            (CONTACT, False, True, None),
            ("no address", True, True, "--contact 'no address' is not an e-mail address"),
            ("no address", False, False, "--contact 'no address' is not an e-mail address"),
        ]
        for contact, allow, release, refusal in cases:
            with self.subTest(contact=contact, allow=allow, release=release):
                out = os.path.join(self.dir, "contact.zip")
                done = self.pack(out, contact=contact, allow=allow, release=release)
                if refusal is None:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    os.unlink(out)
                    os.unlink(out + ".sha256")
                else:
                    self.assertRefused(done, refusal, out)

    def test_a_zip_that_is_no_release_says_so(self):
        out = os.path.join(self.dir, "dist", "try.zip")
        done = self.pack(out, contact="orvane@example.org", release=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"zip:         {out} (not a release)", done.stdout)
        self.assertNotIn("publish", done.stdout, "nothing to publish")
        self.assertEqual(check_release_zip.check(out, VERSION, EPOCH, self.dll, "orvane@example.org", release=False), [])
        # And the pilot's checks tell the two apart.
        self.assertEqual(check_release_zip.check(out, VERSION, EPOCH, self.dll, "orvane@example.org"),
                         ["README.txt says at its top that the zip is not a release",
                          f"README.txt lacks 'certutil -hashfile orvane-{VERSION}-win32.zip SHA256'",
                          "README.txt does not say where the zip's SHA-256 is published"])

    def test_the_readme_keeps_its_width_and_its_word_whatever_is_filled_in(self):
        # A long address and the longer name of a zip that is no release
        # rewrap their paragraphs; a release's README and a try-out's each
        # say where its SHA-256 is found, and only the release's that it is
        # published.
        long_contact = "camera-helpdesk-for-pilots@mail.orvane-flight-simulation.net"
        for contact, release in ((CONTACT, True), (CONTACT, False), (long_contact, True), (long_contact, False)):
            with self.subTest(contact=contact, release=release):
                out = os.path.join(self.dir, "width.zip")
                self.assertEqual(self.pack(out, contact=contact, release=release).returncode, 0)
                self.assertEqual(check_release_zip.check(out, VERSION, EPOCH, self.dll, contact, release=release), [])

    def test_a_failed_write_leaves_the_old_zip_whole(self):
        out = os.path.join(self.dir, "release.zip")
        self.assertEqual(self.pack(out).returncode, 0)
        with open(out, "rb") as f:
            old = f.read()
        with open(out + ".sha256", "rb") as f:
            old_sum = f.read()
        self.assertGreater(len(old), 8192)
        done = self.pack(out, contact="other@orvane-sim.net", limit=8192)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr.count("\n"), 1, f"one line, no traceback: {done.stderr}")
        self.assertIn(f"make-zip: {out}: cannot write: File too large", done.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), old, "the old zip, untouched")
        with open(out + ".sha256", "rb") as f:
            self.assertEqual(f.read(), old_sum, "the old zip's sum, untouched")
        self.assertEqual(sorted(os.listdir(self.dir)), ["CHANGELOG.md", "orvane.dll", "release.zip", "release.zip.sha256"])

    def test_bad_input_names_its_file(self):
        no_mark = self.file("readme.txt", b"Orvane View @VERSION@\n")
        not_text = self.file("latin1.txt", b"Orvane @VERSION@ @CONTACT@\nna\xefve\n")
        cases = [
            (no_mark, f"{no_mark}: no @CONTACT@ to fill in"),
            (not_text, f"{not_text}:2: not UTF-8 text"),
            (os.path.join(self.dir, "gone.txt"), "gone.txt: cannot read: No such file or directory"),
        ]
        for readme, message in cases:
            with self.subTest(readme=os.path.basename(readme)):
                out = os.path.join(self.dir, "bad.zip")
                self.assertRefused(self.pack(out, readme=readme), message, out)


if __name__ == "__main__":
    run()
