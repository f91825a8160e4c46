"""Turns a recorded flight into a host emulator scenario (tools/import-track)."""
