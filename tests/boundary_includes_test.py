#!/usr/bin/env python3
"""The host emulator sees of the plug-in only its boundary: no file of the
emulator (tools/host-emulator/, and the emulator's and the replay page's
compiled tests) includes a header of host/, camera/ or plugin/ other than
host/host_interface.h and plugin/plugin_interface.h. The plug-in's state and
its forwarders to the host stay inside the plug-in."""
import os
import re
import unittest

from harness import run  # the one harness (tests/harness.py)

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PLUGIN_FOLDERS = ("host", "camera", "plugin")
BOUNDARY = {"host/host_interface.h", "plugin/plugin_interface.h"}
# The emulator's own files, and the folders its includes are looked up in.
EMULATOR = ["tools/host-emulator", "tests/emulator", "tests/viewer"]
INCLUDE_DIRS = ["", "tools/host-emulator"]
SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^">]+)[">]', re.MULTILINE)


def plugin_header(including, name, root=SOURCE):
    """The plug-in's header (as a path from the root) that `#include name` in
    the file `including` reaches, or None when it reaches none."""
    places = [os.path.dirname(including)] + [os.path.join(root, d) for d in INCLUDE_DIRS]
    for place in places:
        path = os.path.relpath(os.path.normpath(os.path.join(place, name)), root).replace(os.sep, "/")
        if path.split("/", 1)[0] in PLUGIN_FOLDERS and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def leaks(root=SOURCE):
    """Every (file, line number, header) by which the emulator reaches past the boundary."""
    found = []
    for folder in EMULATOR:
        for top, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(top, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    header = plugin_header(path, match.group(1), root)
                    if header is not None and header not in BOUNDARY:
                        line = text.count("\n", 0, match.start()) + 1
                        found.append((os.path.relpath(path, root), line, header))
    return found


class BoundaryIncludes(unittest.TestCase):
    def test_the_emulator_includes_only_the_boundary_headers(self):
        self.assertEqual(leaks(), [], "the emulator reaches past the plug-in's boundary")

    def test_every_way_of_naming_a_header_is_followed(self):
        # A file at tools/host-emulator/flight/x.cpp, and what it may name.
        here = os.path.join(SOURCE, "tools", "host-emulator", "flight", "x.cpp")
        cases = [
            ("plugin/plugin_entry.h", "plugin/plugin_entry.h"),
            ("camera/camera_state.h", "camera/camera_state.h"),
            ("host/host_services.h", "host/host_services.h"),
            ("../../../plugin/plugin_entry.h", "plugin/plugin_entry.h"),
            ("plugin/../camera/camera_state.h", "camera/camera_state.h"),
            ("host/host_interface.h", "host/host_interface.h"),
            ("flight/flight.h", None),
            ("world/world.h", None),
            ("plugin/no_such_header.h", None),
        ]
        for name, reached in cases:
            with self.subTest(name):
                self.assertEqual(plugin_header(here, name), reached)

    def test_a_leak_is_found_with_its_file_and_line(self):
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            for path, text in [("plugin/plugin_entry.h", ""), ("plugin/plugin_interface.h", ""),
                               ("tools/host-emulator/flight/a.h", '#pragma once\n#include "plugin/plugin_interface.h"\n'),
                               ("tests/emulator/b_test.cpp", '// plugin/plugin_entry.h\n\n  #  include <plugin/plugin_entry.h>\n')]:
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(leaks(root), [(os.path.join("tests", "emulator", "b_test.cpp"), 3, "plugin/plugin_entry.h")])


if __name__ == "__main__":
    run()
