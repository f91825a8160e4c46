#!/usr/bin/python3
"""make_dolly_build.py IN OUT: a copy of the plug-in that differs from it in
one number only, for the tests of --compare: its Right key steps the zoom by
(1 - zoom)^2 / (10/1.1), 0.11 from 0 where the plug-in steps by 0.1. The
plug-in holds the constant 10.0 once, as that step's divisor; the copy
holds 10/1.1 there."""
import os
import struct
import sys


def patched_dolly(dll, out):
    with open(dll, "rb") as f:
        data = bytearray(f.read())
    ten = struct.pack("<d", 10.0)
    if data.count(ten) != 1:
        sys.exit(f"make_dolly_build: {dll} holds the constant 10.0 {data.count(ten)} times, not once")
    at = data.find(ten)
    data[at:at + 8] = struct.pack("<d", 10.0 / 1.1)
    with open(out + ".part", "wb") as f:
        f.write(data)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_dolly_build.py IN OUT")
    patched_dolly(sys.argv[1], sys.argv[2])
