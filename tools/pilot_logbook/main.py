"""logbook: every log found, flown side by side, then the page and the JSON
of the whole logbook, written together at the end."""
from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import json
import os
import signal
import subprocess
import sys
import threading
from typing import Any, NoReturn, Optional

# Debian packages tqdm without its type stubs.
from tqdm import tqdm  # type: ignore[import]

from pilot_logbook import book_page, children, rows
from pilot_logbook.flying import Tools, fly_log, read_record
from pilot_logbook.logs import LOG_ENDINGS, Log, LogbookFault, find_logs
from pilot_logbook.outcome import Outcome, exit_status

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise LogbookFault(f"{message}; logbook --help lists the options")


def parse(arguments: list[str]) -> argparse.Namespace:
    p = Parser(prog="logbook", usage="logbook LOGS-OR-FOLDERS... --out DIR [--jobs N] [--again] [--json FILE|-]",
               description="Import and fly every flight log given, and gather them on one page, DIR/index.html. "
                           "Exit status: 0 every flight passed, 4 a check failed in some, 1 some log could not be "
                           "read (or bad input to the logbook), 2 the plug-in faulted in some (the worst of these); "
                           "5 the logbook's own outputs could not be written; 130, 143 or 129 when stopped by an "
                           "interrupt, SIGTERM or SIGHUP.")
    p.add_argument("logs", metavar="LOGS-OR-FOLDERS", nargs="+", help="flight logs, or folders searched for them")
    p.add_argument("--out", metavar="DIR", required=True, help="the logbook's folder")
    p.add_argument("--jobs", metavar="N", type=int, default=os.cpu_count() or 2,
                   help="flights flown at once (default: the cores)")
    p.add_argument("--again", action="store_true", help="fly again the flights already done")
    p.add_argument("--json", metavar="FILE|-", help="the logbook as JSON too, one record a flight; - for standard output")
    p.add_argument("--dll", metavar="FILE", default=os.path.join(REPO, "build/win32/orvane.dll"),
                   help="the plug-in to fly (default: build/win32/orvane.dll)")
    p.add_argument("--compare", metavar="OTHER.dll",
                   help="fly each flight with this build too, and tell where its camera differs (a difference "
                        "counts as a failed check)")
    opts = p.parse_args(arguments)
    if opts.jobs < 1:
        raise LogbookFault(f"--jobs {opts.jobs}: give 1 or more")
    return opts


def _digest(paths: list[str]) -> str:
    sha = hashlib.sha256()
    for path in paths:
        with open(path, "rb") as f:
            sha.update(hashlib.sha256(f.read()).digest())
    return sha.hexdigest()


def tools_for(dll: str, compare: Optional[str]) -> Tools:
    emulator = os.path.join(REPO, "build/win32/host-emulator.exe")
    if not os.path.isfile(emulator):
        raise LogbookFault(f"{emulator}: the host emulator is missing: build it with make demo")
    for path, option in ((dll, "--dll"), (compare, "--compare")):
        if path is not None and not os.path.isfile(path):
            raise LogbookFault(f"{path}: no such plug-in file ({option})")
    importer_dir = os.path.join(REPO, "tools/track_import")
    importer_sources = sorted(os.path.join(importer_dir, n) for n in os.listdir(importer_dir) if n.endswith(".py"))
    # The build a record must match: the DLL above all (and the one compared
    # with it), and the tools that flew it.
    build = _digest([dll, *([compare] if compare else []), emulator, *importer_sources])
    return Tools(repo=REPO, importer=os.path.join(REPO, "tools/import-track"),
                 wine_run=os.path.join(REPO, "cmake/wine-run"), prefix=os.path.join(REPO, "build/win32/wineprefix"),
                 emulator=emulator, dll=os.path.abspath(dll), compare=os.path.abspath(compare) if compare else "",
                 build=build, wine_ready=concurrent.futures.Future())


def _make_prefix(tools: Tools) -> None:
    try:
        tools.wine_ready.set_result(subprocess.run([os.path.join(REPO, "cmake/wine-prefix"), tools.prefix],
                                                   stdin=subprocess.DEVNULL).returncode == 0)
    except OSError:
        tools.wine_ready.set_result(False)


def _flown(log: Log, flights: str, tools: Tools, again: bool) -> Optional[dict[str, Any]]:
    if not again:
        record = read_record(os.path.join(flights, log.folder_name), log, tools)
        if record is not None:
            return record | {"skipped": True}
    return fly_log(log, flights, tools)


def _tell(bar: Any, log: Log, record: dict[str, Any]) -> None:
    """A flight that did not pass, in one line above the progress bar."""
    if record["outcome"] == Outcome.PASSED.value or record.get("skipped"):
        return
    bar.write(f"logbook: {log.path}: {rows.VERDICTS[Outcome(record['outcome'])]}: {record.get('reason') or ''}",
              file=sys.stderr)


def fly_all(logs: list[Log], flights: str, tools: Tools, jobs: int, again: bool) -> dict[str, dict[str, Any]]:
    """Each distinct log flown once, side by side; records by digest. A
    flight cut short by the logbook's stop has none."""
    distinct = list({log.digest or log.path: log for log in logs}.values())
    records: dict[str, dict[str, Any]] = {}
    failed = 0
    with tqdm(total=len(distinct), unit="flight", file=sys.stderr, dynamic_ncols=True,
              disable=None) as bar, concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        running = {pool.submit(_flown, log, flights, tools, again): log for log in distinct}
        for done in concurrent.futures.as_completed(running):
            log, record = running[done], done.result()
            if record is None:
                continue
            records[log.digest or log.path] = record
            failed += record["outcome"] != Outcome.PASSED.value
            _tell(bar, log, record)
            bar.set_postfix(failed=failed, refresh=False)
            bar.update()
    return records


def write_outputs(out: str, book: list[dict[str, Any]], status: int, json_to: Optional[str],
                  compared: Optional[str]) -> None:
    """The page and the JSON, each under a temporary name until whole."""
    document = json.dumps({"flights": book, "counts": rows.counts(book), "exitStatus": status}, indent=1)
    targets = [(os.path.join(out, "index.html"), book_page.page(book, rows.counts(book), compared))]
    if json_to and json_to != "-":
        targets.append((json_to, document + "\n"))
    for path, text in targets:
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(text)
    for path, _ in targets:
        os.replace(path + ".part", path)
    if json_to == "-":
        print(document)


# A signal stops the logbook: the tools running get it too, the flights
# they were flying are not recorded, and the page is left as it was.
STOPS = {signal.SIGINT: "an interrupt", signal.SIGTERM: "SIGTERM", signal.SIGHUP: "SIGHUP"}


def stop_on_signals() -> list[int]:
    """Installs the handlers; the list that the signal received goes into."""
    received: list[int] = []

    def handle(signum: int, frame: Any) -> None:
        received.append(signum)
        children.stop(signum)

    for signum in STOPS:
        signal.signal(signum, handle)
    return received


def main(arguments: list[str]) -> int:
    try:
        opts = parse(arguments)
        logs = find_logs(opts.logs, opts.out)
        if not logs:
            raise LogbookFault(f"{' '.join(opts.logs)}: no flight logs found ({', '.join(LOG_ENDINGS)})")
        tools = tools_for(opts.dll, opts.compare)
        os.makedirs(os.path.join(opts.out, "flights"), exist_ok=True)
    except LogbookFault as fault:
        print(f"logbook: {fault}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"logbook: {e.filename}: cannot be written: {e.strerror}", file=sys.stderr)
        return 5
    received = stop_on_signals()
    # One Wine server for every flight, and the prefix made ready while the
    # first flights import.
    own_server = subprocess.run([os.path.join(REPO, "cmake/wine-server-start"), tools.prefix]).returncode == 0
    making = threading.Thread(target=_make_prefix, args=(tools,))
    making.start()
    try:
        records = fly_all(logs, os.path.join(opts.out, "flights"), tools, opts.jobs, opts.again)
        if received:
            print(f"logbook: stopped by {STOPS[signal.Signals(received[0])]}; the flights finished so far are kept "
                  f"and will be skipped next time, the page is as it was", file=sys.stderr)
            return 128 + received[0]
        if not tools.wine_ready.result():
            print(f"logbook: {tools.prefix}: the Wine prefix could not be made; the logs read so far are kept, "
                  f"no flight was flown and the page is as it was", file=sys.stderr)
            return 2
        book = [rows.row(log, records[log.digest or log.path]) for log in logs]
        status = exit_status([Outcome(r["outcome"]) for r in book])
        write_outputs(opts.out, book, status, opts.json, opts.compare)
    except OSError as e:
        print(f"logbook: {e.filename}: cannot be written: {e.strerror}", file=sys.stderr)
        return 5
    finally:
        making.join()  # not stopped with its server running
        if own_server:
            subprocess.run([os.path.join(REPO, "cmake/wine-stop"), tools.prefix])
    counts = rows.counts(book)
    print(f"logbook: {len(book)} log{'s' if len(book) != 1 else ''}: {counts['passed']} passed, "
          f"{counts['failed']} failed a check, {counts['unread']} could not be read, {counts['fault']} faulted; "
          f"{counts['skipped']} skipped as done before; page: {os.path.join(opts.out, 'index.html')}",
          file=sys.stderr if opts.json == "-" else sys.stdout)
    return status
