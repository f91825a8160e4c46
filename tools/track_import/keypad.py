"""The plug-in's keypad keys, as a scenario names them (`key T NAME`), with
the scan code the host hands over for each (camera/keypad_control.cpp; the
test import_limits holds this table to the plug-in's) and what it does."""
from typing import NamedTuple


class KeypadKey(NamedTuple):
    name: str
    code: int
    does: str


KEYPAD = (
    KeypadKey("KP7", 0x47, "shows the site's name"),
    KeypadKey("KP8", 0x48, "elevated mode"),
    KeypadKey("KP9", 0x49, "raises the elevated camera"),
    KeypadKey("KPMINUS", 0x4A, "zoom back to 0"),
    KeypadKey("KP4", 0x4B, "zooms out"),
    KeypadKey("KP6", 0x4D, "zooms in"),
    KeypadKey("KPPLUS", 0x4E, "zooms to the aircraft"),
    KeypadKey("KP2", 0x50, "ground mode"),
    KeypadKey("KP3", 0x51, "lowers the elevated camera"),
)

KEY_NAMES = tuple(key.name for key in KEYPAD)
