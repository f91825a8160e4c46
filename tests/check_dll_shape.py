#!/usr/bin/python3
"""The built orvane.dll as the host's loader and Windows see it, read with
pefile: a 32-bit DLL that exports exactly the five entry points, imports
exactly what the plug-in's own code calls, runs nothing of its own at load,
can be moved (ASLR) and kept off executable data (DEP), says what it is in
its version resource, carries the release's date and nothing else of the
build's time, and stays small.

check_dll_shape.py DLL --version X.Y.Z --epoch SECONDS --objdump OBJDUMP OBJECT...

The OBJECTs are the plug-in's compiled sources: with no C runtime start-up in
the DLL, nothing would run their static constructors, so they must have none.
"""
import os
import subprocess
import sys

import pefile

from harness import options, run  # the one harness (tests/harness.py)

EXPORTS = ["DLLGetReferenceNumber", "DLLGetSDKVersion", "DLLInit", "DLLInitPrivate", "DLLKill"]
# Changing this list is a deliberate act: a new import is a new dependency on
# the pilot's Windows.
IMPORTS = {"msvcrt.dll": ["strncpy"]}
# DllMain(instance, reason, reserved): mov eax, 1 (TRUE); ret 12.
ENTRY_CODE = bytes.fromhex("b801000000" "c20c00")
MAX_SIZE = 8 * 1024
# Sections whose code runs before or after the plug-in's own: constructors,
# destructors and thread-local initialisation.
START_UP_SECTIONS = (".ctors", ".dtors", ".init_array", ".fini_array", ".tls", ".CRT")
STRINGS = {
    "FileDescription": "Orvane View camera plug-in",
    "ProductName": "Orvane Camera DLL",
    "OriginalFilename": "orvane.dll",
    "InternalName": "orvane",
    "CompanyName": "The Orvane developers",
}


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("utf-8")] = value.decode("utf-8")
    return strings


def check_dll(path, version, epoch):
    faults = []
    size = os.path.getsize(path)
    try:
        pe = pefile.PE(path)
    except pefile.PEFormatError as e:
        return [f"not a PE file: {e}"], size
    header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER

    if optional.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
        faults.append(f"optional header magic {optional.Magic:#x}, expected PE32 (0x10b)")
    if header.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        faults.append(f"machine {header.Machine:#x}, expected i386 (0x14c)")
    if not header.IMAGE_FILE_DLL:
        faults.append("not marked as a DLL")
    if size > MAX_SIZE:
        faults.append(f"{size} bytes, expected at most {MAX_SIZE}")

    # Hardening: a movable image needs its relocations.
    if not optional.IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE:
        faults.append("DllCharacteristics lacks DYNAMIC_BASE (ASLR)")
    if not optional.IMAGE_DLLCHARACTERISTICS_NX_COMPAT:
        faults.append("DllCharacteristics lacks NX_COMPAT (DEP)")
    relocations = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    if not relocations:
        faults.append("no base relocations: the loader cannot move the image")

    export_directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    exports = sorted(e.name.decode() if e.name else f"#{e.ordinal}"
                     for e in (export_directory.symbols if export_directory else []))
    if exports != EXPORTS:
        faults.append(f"exports {exports}, expected {EXPORTS}")

    imports = {}
    for module in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = [i.name.decode() if i.name else f"#{i.ordinal}" for i in module.imports]
        imports.setdefault(module.dll.decode().lower(), []).extend(names)
    imports = {dll: sorted(names) for dll, names in imports.items()}
    if imports != IMPORTS:
        faults.append(f"imports {imports}, expected {IMPORTS}")
    for late in ("DIRECTORY_ENTRY_DELAY_IMPORT", "DIRECTORY_ENTRY_BOUND_IMPORT"):
        if hasattr(pe, late):
            faults.append(f"has {late[16:].lower().replace('_', ' ')}s")

    # Nothing of its own at load: no TLS callbacks, and an entry point that
    # only answers TRUE.
    if hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        faults.append("has a TLS directory: its callbacks would run at load")
    entry = pe.get_data(optional.AddressOfEntryPoint, len(ENTRY_CODE))
    if entry != ENTRY_CODE:
        faults.append(f"entry point code {entry.hex()}, expected {ENTRY_CODE.hex()} "
                      "(DllMain answering TRUE)")

    # The version resource, in its fixed part and in its texts.
    parts = [int(p) for p in version.split(".")]
    parts += [0] * (4 - len(parts))
    packed = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        faults.append("no version resource")
    else:
        fixed = fixed[0]
        for what, found in (("FileVersion", (fixed.FileVersionMS, fixed.FileVersionLS)),
                            ("ProductVersion", (fixed.ProductVersionMS, fixed.ProductVersionLS))):
            if found != packed:
                faults.append(f"fixed {what} {found[0]:#x}.{found[1]:#x}, expected "
                              f"{packed[0]:#x}.{packed[1]:#x}")
        if fixed.FileType != 2:  # VFT_DLL
            faults.append(f"file type {fixed.FileType}, expected a DLL (2)")
    dotted = ".".join(str(p) for p in parts)
    strings = version_strings(pe)
    expected = dict(STRINGS, FileVersion=dotted, ProductVersion=dotted)
    if fixed and not strings:
        faults.append("no version texts")
    for key, value in expected.items():
        if strings and strings.get(key) != value:
            faults.append(f"version text {key} is {strings.get(key)!r}, expected {value!r}")
    if strings and "The Orvane developers" not in strings.get("LegalCopyright", ""):
        faults.append(f"LegalCopyright {strings.get('LegalCopyright')!r} does not name The Orvane developers")

    # The one date in the file is the release's; the resource directory's
    # stays 0.
    stamps = {"PE header": header.TimeDateStamp}
    if export_directory:
        stamps["export directory"] = export_directory.struct.TimeDateStamp
    for what, stamp in stamps.items():
        if stamp != epoch:
            faults.append(f"{what} timestamp {stamp}, expected the release's date {epoch}")
    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") and pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp not in (0, epoch):
        faults.append(f"resource directory timestamp {pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp}")
    if getattr(pe, "DIRECTORY_ENTRY_DEBUG", None):
        faults.append("has a debug directory")

    summary = (f"{size} bytes, exports {' '.join(exports)}, imports "
               + " ".join(f"{dll}:{','.join(names)}" for dll, names in imports.items())
               + f", DllCharacteristics {optional.DllCharacteristics:#06x}, version {strings.get('FileVersion')}"
               + f", timestamp {header.TimeDateStamp}")
    return faults, summary


def check_objects(objdump, objects):
    faults = []
    for path in objects:
        listing = subprocess.run([objdump, "-h", path], capture_output=True, text=True)
        if listing.returncode != 0:
            faults.append(f"{path}: {objdump} -h failed: {listing.stderr.strip()}")
            continue
        # Section lines: "Idx Name Size VMA LMA File-off Algn".
        names = [line.split()[1] for line in listing.stdout.splitlines()
                 if line.split()[:1] and line.split()[0].isdigit()]
        found = [n for n in names if n.startswith(START_UP_SECTIONS)]
        if found:
            faults.append(f"{path}: has {', '.join(found)}: code that no start-up would run "
                          "(a static constructor or destructor, or thread-local data)")
    return faults


def main():
    faults, summary = check_dll(options.dll, options.version, options.epoch)
    faults = [f"{options.dll}: {fault}" for fault in faults]
    # CMake hands the objects over as one list.
    objects = [p for arg in options.objects for p in arg.split(";") if p]
    faults += check_objects(options.objdump, objects)
    for fault in faults:
        print(f"check_dll_shape: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"ok: {options.dll}: {summary}; {len(objects)} objects without start-up code")
    return 0


if __name__ == "__main__":
    run([
        ("dll", "the built orvane.dll"),
        ("--version", "the release's version, X.Y.Z"),
        ("--epoch", "the release's date, seconds since 1970", {"type": int}),
        ("--objdump", "the objdump that reads the DLL and its objects"),
        ("objects", "the plug-in's objects", {"nargs": "+"}),
    ], main=main)
