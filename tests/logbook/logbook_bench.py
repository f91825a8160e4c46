#!/usr/bin/python3
"""The logbook's benchmark: a logbook of LOGS flights (the importer's real
fixtures, and the IGC circuit moved to other days and places, each a log of
its own), flown with every core and a flight at a time, in rounds after a first
logbook that is not counted. Reports, of the rounds' medians, the parallel
efficiency, the one-at-a-time wall time (the sum of the single
flights) over the parallel wall time times the jobs, and the peak memory of
the parallel run's whole process tree against the one-at-a-time run's peak
(the largest single flight, with the logbook's own process) times the jobs.
Also the logbook page's draw and sort of 5,000 rows in Chromium.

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


def timed(arguments: list[str]) -> tuple[float, int]:
    """Wall time and peak tree memory (kB, sampled every 20 ms) of one logbook run."""
    start = time.monotonic()
    process = subprocess.Popen([TOOL, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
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
        sys.exit(f"logbook_bench: logbook {' '.join(arguments)} exited {process.returncode}")
    return time.monotonic() - start, peak[0]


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
    walls, totals, peak, largest = [], [], 0, 0
    try:
        # A first logbook, not counted, reads what every flight reads (the
        # tools, the Wine prefix's files, the importer's airfield copy) from
        # the disk; then rounds of both, their order turned each round.
        timed([logs, "--out", os.path.join(opts.work, "warm"), "--jobs", str(opts.jobs)])
        for k in range(opts.rounds):
            runs = [("all", opts.jobs), ("one", 1)]
            for name, jobs in runs if k % 2 == 0 else runs[::-1]:
                wall, memory = timed([logs, "--out", os.path.join(opts.work, f"{name}-{k}"), "--jobs", str(jobs)])
                (walls if jobs == opts.jobs else totals).append(wall)
                if jobs == opts.jobs:
                    peak = max(peak, memory)
                else:
                    largest = max(largest, memory)
                print(f"round {k + 1}: {'parallel' if jobs == opts.jobs else 'one at a time'} {wall:.2f} s",
                      flush=True)
    finally:
        subprocess.run([os.path.join(REPO, "cmake", "wine-stop"), PREFIX])
    wall, total = statistics.median(walls), statistics.median(totals)
    print(f"{opts.logs} logs, {opts.jobs} jobs, median of {opts.rounds}: parallel {wall:.2f} s; one at a time "
          f"{total:.2f} s ({total / opts.logs:.3f} s a flight); speed-up {total / wall:.2f}, "
          f"parallel efficiency {total / (wall * opts.jobs):.2f}")
    print(f"peak memory: parallel {peak / 1024:.0f} MB; largest single flight {largest / 1024:.0f} MB, "
          f"times {opts.jobs} jobs {largest * opts.jobs / 1024:.0f} MB")
    page_bench()
    return 0


if __name__ == "__main__":
    sys.exit(main())
