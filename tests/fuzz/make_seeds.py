#!/usr/bin/env python3
"""Writes the fuzzer's starting corpus (tests/fuzz/corpus): a few host sessions
spelled out step by step, in the byte form that plugin_fuzzer.cpp decodes.
Run it again after changing that form; the seeds are checked in."""
import os
import struct

# Step numbers, in the order of plugin_fuzzer.cpp's enum Step.
(SET_USER, SET_SITE, SET_GROUND, SET_DISTANCE, SET_ACTIVE_TAG, SET_FAILURES, UPDATE, _UPDATE_AGAIN,
 KEY, _KEY_AGAIN, KEY_HELD, CREATE, DESTROY, GET_NAME, CLEAR_SITE, QUERY, INIT_PRIVATE, INIT) = range(18)


def word(value):
    return struct.pack('>I', value & 0xFFFFFFFF)


def double(value):
    """Raw bits, after the selector that says so."""
    return bytes([0xFF]) + struct.pack('>d', value)


def table_double(index):
    """An entry of fuzz_input.cpp's table (16: 2100, 34: infinity, 36: NaN)."""
    return bytes([index])


def float32(value):
    return bytes([0xFF]) + struct.pack('>f', value)


def start(fill=0xA5, reference=0x2468ACE1, handle=0x1234, info_fill=0x77):
    return bytes([fill]) + word(reference) + word(handle) + bytes([info_fill])


def user(h0, h1, alt):
    return bytes([SET_USER]) + double(h0) + double(h1) + double(alt)


def site(h0, h1, alt, name_length=9, name_byte=3, fill=0x00):
    return bytes([SET_SITE]) + double(h0) + double(h1) + double(alt) + bytes([name_length, name_byte, fill])


def ground(value):
    return bytes([SET_GROUND]) + float32(value)


def distance(value):
    return bytes([SET_DISTANCE]) + float32(value)


def active_tag(choice):
    """0: the plug-in's camera, 1: another tag, 2: zero."""
    return bytes([SET_ACTIVE_TAG, choice])


def failures(allocate=False, new_object=False):
    return bytes([SET_FAILURES, int(allocate) | (int(new_object) << 1)])


def update(object_choice=0):
    """Object choice: an index into the live objects; past the end, the
    object without an instance."""
    return bytes([UPDATE, object_choice]) + word(0x11111111) + word(0x22222222)


def key_choice(code, word_value):
    # Codes 0x46..0x52 by their place in the decoder's range; the word 1 by a low selector.
    code_choice = bytes([code - 0x46]) if 0x46 <= code <= 0x52 else bytes([0xFF]) + word(code)
    word_choice = bytes([0]) if word_value == 1 else bytes([0xFF]) + word(word_value)
    return code_choice + word_choice


def key(code, word_value=1):
    return bytes([KEY]) + key_choice(code, word_value)


def key_held(code, presses, word_value=1):
    """Held for up to 64 presses at a time."""
    held = b''
    while presses > 0:
        now = min(presses, 64)
        held += bytes([KEY_HELD, now - 1]) + key_choice(code, word_value)
        presses -= now
    return held


def create(type_choice=0, signature_choice=0, null_out=False):
    """Tag choices: 0 the right tag, 2 the other one of the pair."""
    return bytes([CREATE, type_choice, signature_choice, 7 if null_out else 0])


def destroy(choice=0):
    return bytes([DESTROY, choice])


def get_name(length, object_choice=0):
    return bytes([GET_NAME, object_choice, length])


def clear_site():
    return bytes([CLEAR_SITE])


def query(which):
    """0 ZeroQuery, 1 DLLGetSDKVersion, 2 DLLGetReferenceNumber, 3 DLLKill."""
    return bytes([QUERY, which])


def init_private(reference):
    return bytes([INIT_PRIVATE]) + word(reference)


def init(handle, fill):
    return bytes([INIT]) + word(handle) + bytes([fill])


SEEDS = {
    'near_then_far': start()
    + create()
    + site(1000.0, 2000.0, 40.0)
    + user(1300.0, 2400.0, 500.0)
    + ground(0.0)
    + distance(120.0)
    + update()
    + user(1000.0 + 2100.0, 2000.0, 500.0)
    + update()
    + user(1000.0 + 2099.9, 2000.0 - 2099.9, 500.0)
    + update()
    + key(0x48)
    + update()
    + ground(600.0)
    + update(),
    'every_key': start()
    + create()
    + b''.join(key(code) for code in range(0x46, 0x53))
    + key(0x48) + key(0x49) + key(0x49) + key(0x50) + key(0x51)
    + b''.join(key(0x4B) for _ in range(12))
    + key(0x4E) + key(0x4D) + key(0x4D) + key(0x4A)
    + key(0x4D, 0) + key(0x4D, 2) + key(0x7FFFFFFF) + key(-1)
    + key_held(0x4B, 256) + key(0x4B) + key_held(0x4D, 256)
    + key(0x48) + key_held(0x49, 200) + key_held(0x51, 256)
    + active_tag(1) + key(0x4D) + active_tag(0) + key(0x47),
    'object_life': start()
    + update(0)
    + create(2, 0) + create(0, 2) + create(null_out=True)
    + failures(new_object=True) + create()
    + failures(allocate=True) + create()
    + failures() + create() + create()
    + key(0x4D)
    + update(0) + update(1) + update(2) + update(9)
    + destroy(1) + key(0x4D) + update(0)
    + destroy(0) + destroy(0)
    + create() + key(0x4D)
    + b''.join(get_name(n) for n in (0, 5, 11, 12, 32, 64)),
    'extreme_values': start(fill=0x00)
    + create()
    + site(0.0, 0.0, 0.0, name_length=247, name_byte=200, fill=0xFF)
    + update()
    + key(0x47)
    + site(float('nan'), 0.0, 0.0)
    + update()
    + user(float('inf'), float('-inf'), float('nan'))
    + site(0.0, 0.0, 0.0)
    + update()
    + user(10.0, 10.0, 0.0)
    + distance(0.0) + update()
    + user(10.0, 10.0, 50.0) + update()
    + distance(-5.0) + update()
    + distance(1e-45) + update()
    + user(1e300, -1e300, 1e300) + update()
    + user(2147483648.0 * 2 + 5.0, 0.0, 0.0) + update()
    + user(5.0, 5.0, 1e308) + distance(float('inf')) + ground(float('nan')) + update()
    + clear_site() + key(0x47),
    'host_restarts': start(reference=0)
    + query(0) + query(1) + query(2) + query(3)
    + init_private(0xDEADBEEF) + query(2)
    + init(0xCAFE, 0x00)
    + create() + update()
    + init(0xF00D, 0xFF)
    + key(0x48) + update() + query(3) + key(0x49),
}


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    os.makedirs(corpus, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
