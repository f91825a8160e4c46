#!/usr/bin/python3
"""The logbook's benchmark: a logbook of LOGS flights (the importer's real
fixtures, and the IGC circuit moved to other days and places, each a log of
its own), flown with every core, and the same logs each by a logbook of its
own, one after another (the single runs), and by the importer and the
emulator themselves, one after another (by hand, as without the logbook),
in rounds after a first logbook that is not counted. Reports the parallel
efficiency, each one-at-a-time run over the parallel runs' wall time just
before and after it times the jobs, as the median of the rounds: against
the sum of the single runs; the same with the runs by hand; and the
stricter one against a single logbook of them all flown a flight at a time
(--jobs 1), which shares one start among them. And the
peak memory of the parallel run's whole process tree against the largest
single flight's (a single run's, with the logbook's own process) times the
jobs. Also the logbook page's draw and sort of 5,000 rows in Chromium.

usage: tests/logbook/logbook_bench.py [--logs N] [--jobs N] [--rounds N] [--work DIR]
(run after make demo; Debian's python3)"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TOOL = os.path.join(REPO, "tools", "logbook")
FIXTURES = os.path.join(REPO, "tests", "import")
REAL = ["circuit.igc", "gpx10.gpx", "flight.kml", "midnight.igc", "two-segments.gpx"]
PREFIX = os.path.join(REPO, "build", "win32", "wineprefix")
IMPORTER = os.path.join(REPO, "tools", "import-track")
WINE_RUN = os.path.join(REPO, "cmake", "wine-run")
EMULATOR = os.path.join(REPO, "build", "win32", "host-emulator.exe")
DLL = os.path.join(REPO, "build", "win32", "orvane.dll")


def moved_circuit(k: int) -> str:
    """circuit.igc on another day, k hundredths of a minute of latitude north
    per flight: the same flight shape, another log."""
    lines = []
    with open(os.path.join(FIXTURES, "circuit.igc")) as f:
        for line in f.read().splitlines():
            if line.startswith("HFDTE"):
                line = f"HFDTE{1 + k % 28:02d}{1 + (k // 28) % 12:02d}17"
            elif line.startswith("B"):
                minutes = int(line[9:14]) + k
                line = line[:9] + f"{minutes:05d}" + line[14:]
            lines.append(line)
    return "\n".join(lines) + "\n"


def make_logs(folder: str, count: int) -> None:
    os.makedirs(folder)
    for name in REAL[:count]:
        shutil.copy(os.path.join(FIXTURES, name), folder)
    for k in range(count - min(count, len(REAL))):
        with open(os.path.join(folder, f"moved-{k:04d}.igc"), "w") as f:
            f.write(moved_circuit(k + 1))


def tree_rss_kb(root: int) -> int:
    """The resident memory of a process and all below it, from /proc."""
    children: dict[int, list[int]] = {}
    rss: dict[int, int] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            pid, parent = int(entry), int(fields[1])
            children.setdefault(parent, []).append(pid)
            rss[pid] = int(fields[21]) * os.sysconf("SC_PAGE_SIZE") // 1024
        except (OSError, ValueError, IndexError):
            continue
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += rss.get(pid, 0)
        todo += children.get(pid, [])
    return total


def timed(arguments: list[str], tool: str = TOOL) -> tuple[float, int]:
    """Wall time and peak tree memory (kB, sampled every 20 ms) of one run
    of a tool, the logbook unless told."""
    start = time.monotonic()
    process = subprocess.Popen([tool, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    peak = [0]

    def sample() -> None:
        while process.poll() is None:
            peak[0] = max(peak[0], tree_rss_kb(process.pid))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    process.wait()
    sampler.join()
    if process.returncode not in (0, 4):
        sys.exit(f"logbook_bench: {os.path.basename(tool)} {' '.join(arguments)} exited {process.returncode}")
    return time.monotonic() - start, peak[0]


def by_hand(log: str, out: str) -> float:
    """A log imported and flown by the two tools themselves, as a pilot
    without the logbook does: the wall time of both."""
    os.makedirs(out)
    imported, _ = timed(["--out", out, "--name", "flight", "--json", os.path.join(out, "import.json"), "--", log],
                        IMPORTER)
    flown, _ = timed([PREFIX, EMULATOR, "--dll", DLL, "--out", out, "--json", os.path.join(out, "summary.json"),
                      "--", os.path.join(out, "flight.scn")], WINE_RUN)
    return imported + flown


def page_bench() -> None:
    done = subprocess.run(["node", os.path.join(HERE, "page_bench.mjs")], capture_output=True, text=True)
    print(done.stdout.strip() or done.stderr.strip())


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("--logs", type=int, default=200)
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--work", default=os.path.join(REPO, "build", "logbook-bench"))
    opts = p.parse_args()
    shutil.rmtree(opts.work, ignore_errors=True)
    logs = os.path.join(opts.work, "logs")
    make_logs(logs, opts.logs)
    # The Wine server stays between the runs, as it does within one.
    subprocess.run([os.path.join(REPO, "cmake", "wine-prefix"), PREFIX], check=True)
    # The machine's speed drifts over minutes (other work on its host), so
    # each one-at-a-time run is set against the parallel runs just before
    # and just after it, and the rounds' efficiencies are what is compared.
    kinds = {"single runs": "the sum of the single runs (a logbook for each log)",
             "by hand": "the sum of the single runs by hand (the importer and the emulator for each log)",
             "one logbook": "one logbook of them all, a flight at a time (--jobs 1)"}
    serial: dict[str, list[float]] = {kind: [] for kind in kinds}
    efficiency: dict[str, list[float]] = {kind: [] for kind in kinds}
    walls: list[float] = []
    peak, largest = 0, 0
    names = sorted(os.listdir(logs))

    def parallel(k: int, n: int) -> float:
        nonlocal peak
        wall, memory = timed([logs, "--out", os.path.join(opts.work, f"parallel-{k}-{n}"), "--jobs", str(opts.jobs)])
        shutil.rmtree(os.path.join(opts.work, f"parallel-{k}-{n}"), ignore_errors=True)
        peak = max(peak, memory)
        walls.append(wall)
        print(f"round {k + 1}: parallel {wall:.2f} s", flush=True)
        return wall

    try:
        # A first logbook, not counted, reads what every flight reads (the
        # tools, the Wine prefix's files, the importer's airfield copy) from
        # the disk; then the rounds, the kinds' order turned each round.
        timed([logs, "--out", os.path.join(opts.work, "warm"), "--jobs", str(opts.jobs)])
        for k in range(opts.rounds):
            order = list(kinds)[k % 3:] + list(kinds)[:k % 3]
            before = parallel(k, 0)
            for n, kind in enumerate(order, start=1):
                out = os.path.join(opts.work, f"{kind.replace(' ', '-')}-{k}")
                if kind == "single runs":
                    # Each log flown by a logbook of its own, as a pilot
                    # would fly them one by one: the sum of these runs.
                    wall = 0.0
                    for name in names:
                        one, memory = timed([os.path.join(logs, name), "--out", os.path.join(out, name)])
                        wall += one
                        largest = max(largest, memory)
                elif kind == "by hand":
                    wall = sum(by_hand(os.path.join(logs, name), os.path.join(out, name)) for name in names)
                else:
                    wall, memory = timed([logs, "--out", out, "--jobs", "1"])
                    largest = max(largest, memory)
                shutil.rmtree(out, ignore_errors=True)
                after = parallel(k, n)
                serial[kind].append(wall)
                efficiency[kind].append(wall / ((before + after) / 2 * opts.jobs))
                print(f"round {k + 1}: {kind} {wall:.2f} s, parallel efficiency {efficiency[kind][-1]:.2f}", flush=True)
                before = after
    finally:
        subprocess.run([os.path.join(REPO, "cmake", "wine-stop"), PREFIX])
    print(f"{opts.logs} logs, {opts.jobs} jobs, {opts.rounds} rounds: parallel {statistics.median(walls):.2f} s "
          f"(median of {len(walls)}, {min(walls):.2f} to {max(walls):.2f} s)")
    for kind, told in kinds.items():
        e = efficiency[kind]
        print(f"against {told}: {statistics.median(serial[kind]):.2f} s; parallel efficiency, median of the rounds "
              f"{statistics.median(e):.2f} ({min(e):.2f} to {max(e):.2f})")
    print(f"peak memory: parallel {peak / 1024:.0f} MB; largest single flight {largest / 1024:.0f} MB, "
          f"times {opts.jobs} jobs {largest * opts.jobs / 1024:.0f} MB")
    page_bench()
    return 0


if __name__ == "__main__":
    sys.exit(main())
