#!/usr/bin/python3
"""Every result of the plug-in the same to the bit as before its last
change: the DLL built from the commit before the last one that touched
host/, camera/ or plugin/ is flown beside this build's (host-emulator
--compare) over the bundled scenarios and the importer's test flights, and
no frame may differ. The older DLL is built once for each such commit and
kept in the build folder. Outside a git checkout with that history there
is nothing to compare with: the test says so and is skipped (exit 77).

usage: same_results_test.py --source DIR --build DIR --wine-run FILE --prefix DIR --emulator FILE --dll FILE"""
import concurrent.futures
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

from harness import EMULATOR, options, read_json, run, run_tool  # the one harness (tests/harness.py)

SKIP = 77
PLUGIN_FOLDERS = ["host", "camera", "plugin"]
# The importer's fixtures flown as imported, with what the importer needs to read each.
IMPORTED = [("circuit.igc", []), ("gpx10.gpx", []), ("flight.kml", []), ("midnight.igc", []),
            ("nmea-log.txt", ["--format", "nmea"])]


def git(source, *arguments):
    done = subprocess.run(["git", "-C", source, *arguments], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def base_commit(source):
    """The commit before the last change to the plug-in's folders, or None."""
    last = git(source, "log", "-1", "--format=%H", "--", *PLUGIN_FOLDERS)
    return git(source, "rev-parse", "--verify", "--quiet", f"{last}^") if last else None


def base_dll(source, build, base):
    """The DLL of `base`, built from its own tree by its own win32 preset."""
    kept = os.path.join(build, "same-results", base, "orvane.dll")
    if os.path.isfile(kept):
        return kept
    with tempfile.TemporaryDirectory(prefix="orvane-base-") as work:
        tree = os.path.join(work, "src")
        os.makedirs(tree)
        archive = subprocess.run(["git", "-C", source, "archive", base], capture_output=True, check=True).stdout
        subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
        # Only the DLL is built, but the tree's configuring looks for the page's packages too.
        if os.path.isdir(os.path.join(source, "node_modules")):
            os.symlink(os.path.join(source, "node_modules"), os.path.join(tree, "node_modules"))
        log = os.path.join(work, "log")
        # Out of its checkout, the build takes its date from here, as a release's does.
        dated = {**os.environ, "SOURCE_DATE_EPOCH": git(source, "log", "-1", "--format=%ct", base) or "0"}
        build = os.path.join(work, "build")
        with open(log, "w") as out:
            built = all(subprocess.run(command, cwd=tree, stdout=out, stderr=subprocess.STDOUT, env=dated).returncode == 0
                        for command in (["cmake", "--preset", "win32", "-B", build],
                                        ["cmake", "--build", build, "--target", "orvane"]))
        if not built:
            with open(log) as f:
                sys.exit(f"same_results: the DLL of {base} did not build:\n{f.read()}")
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        shutil.copy(os.path.join(work, "build", "orvane.dll"), kept + ".part")
        os.replace(kept + ".part", kept)
    return kept


def flights(source, work):
    """The bundled scenarios, and the importer's test flights imported."""
    found = [(os.path.splitext(os.path.basename(p))[0], p)
             for p in sorted(glob.glob(os.path.join(source, "scenarios", "*.scn")))]
    for name, more in IMPORTED:
        out = os.path.join(work, "imported")
        subprocess.run([os.path.join(source, "tools", "import-track"), os.path.join(source, "tests", "import", name),
                        "--out", out, *more], check=True, capture_output=True)
        found.append(("imported " + name, os.path.join(out, os.path.splitext(name)[0] + ".scn")))
    return found


def fly(o, older, work, flight):
    """One flight of both builds; None when they fly alike, else what differs."""
    name, scenario = flight
    folder = os.path.join(work, name.replace(" ", "-"))
    report = folder + ".json"
    done = run_tool([o.wine_run, o.prefix, o.emulator, scenario, "--dll", o.dll, "--compare", older,
                     "--out", folder, "--json", report], timeout=300)
    compare = (read_json(report) or {}).get("compare")
    if compare is None or not compare["identical"]:
        return f"{name}: exit status {done.returncode}: {json.dumps(compare)}\n{done.stderr}"
    print(f"{name}: {compare['frames']} frames, every one the same to the bit")
    return None


def main():
    o = options
    base = base_commit(o.source)
    if base is None:
        print("same_results: skipped: no git history here of a change to host/, camera/ or plugin/ to compare with")
        return SKIP
    older = base_dll(o.source, o.build, base)
    work = os.path.join(o.build, "same-results", "flights")
    shutil.rmtree(work, ignore_errors=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        differing = [d for d in pool.map(lambda f: fly(o, older, work, f), flights(o.source, work)) if d]
    for difference in differing:
        print(difference)
    if differing:
        print(f"same_results: FAILED: {len(differing)} flights differ from the DLL of {base}")
        return 1
    print(f"same_results: passed: this build and the DLL of {base[:12]} (before the plug-in's last change) "
          f"fly every frame alike")
    return 0


if __name__ == "__main__":
    run(EMULATOR + [
        ("--source", "the tree the build is of"),
        ("--build", "the Windows build"),
    ], main=main)
