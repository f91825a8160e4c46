#!/usr/bin/python3
"""Every example of output in README.md and docs/*.md is what a real run
prints or writes today. Each such block is marked by the line

    <!-- output: NAME -->

before it, NAME an entry of EXAMPLES below: the run (a command, in a
throw-away copy of the tree's layout so that nothing lands in the tree) and
what of its output the block shows. The block must be that text exactly. A
message quoted in the prose is marked the same way, the marker right before
its opening quote, <!-- output: NAME -->"...", and must be the message the
run gives, a line of its standard error without the program's name (line
breaks in the prose count as blanks).

    tests/docs_examples.py            check every marked block
    tests/docs_examples.py --update   write each block anew from its run

A marker that names no entry, an entry no block shows, an unmarked block
that shows a run's output (one starting with "$ ") and a run that fails are
faults too. The Windows build's CTest runs it (docs_examples), since half of
the runs are the host emulator's under Wine."""
import concurrent.futures
import difflib
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import options, run  # the one harness (tests/harness.py)

# Leave no compiled helpers beside the tests it borrows from.
sys.dont_write_bytecode = True

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = re.compile(r"^<!-- output: ([a-z0-9-]+) -->$")
QUOTED = re.compile(r'<!--\s+output:\s+([a-z0-9-]+)\s+-->"([^"]*)"')
# A marker written about in the prose stands in backticks, and is none.
ANY_MARKER = re.compile(r"(?<!`)<!--\s+output:")
EMULATOR = "cmake/wine-run build/win32/wineprefix build/win32/host-emulator.exe"


class Run:
    """A command run from the top of a copy of the tree's layout: the
    tree's own files linked, `writable` folders made empty, and the
    importer copied (it names the commands it prints from its own place)."""

    def __init__(self, command, writable=(), prepare=None, environment=(), status=0):
        self.command, self.writable, self.prepare = command, tuple(writable), prepare
        self.environment, self.status = tuple(environment), status

    def key(self):
        return (self.command, self.writable, self.prepare, self.environment, self.status)


class Example:
    """What a block shows of a run: `show(result, folder)` gives the text."""

    def __init__(self, run, show):
        self.run, self.show = run, show


def stdout(result, _folder):
    return result.stdout


def typed(result, _folder):
    """The command as typed at a prompt, and what it printed."""
    return f"$ {result.command}\n{result.stdout}"


def first_lines(count):
    return lambda result, _folder: "".join(result.stdout.splitlines(True)[:count])


def file_text(path):
    def show(_result, folder):
        with open(os.path.join(folder, path), encoding="utf-8", newline="") as f:
            return f.read()
    return show


def terrain_header(path):
    """A terrain file's text header, up to its `heights` line (the heights
    after it are binary)."""
    def show(_result, folder):
        with open(os.path.join(folder, path), "rb") as f:
            data = f.read()
        end = data.index(b"\nheights\n") + len(b"\nheights\n")
        return data[:end].decode("utf-8")
    return show


def alpine_flight(folder):
    """A short flight over an SRTM tile, N46E008.hgt, made with GDAL as the
    terrain's tests make it (a plane of whole metres)."""
    sys.path.insert(0, os.path.join(REPO, "tests", "import"))
    from terrain_test import gpx, srtm_tile
    os.makedirs(os.path.join(folder, "tiles"))
    srtm_tile(os.path.join(folder, "tiles"))
    with open(os.path.join(folder, "alps.gpx"), "w", encoding="utf-8") as f:
        f.write(gpx([(46.5, 8.5, 2500), (46.51, 8.52, 2700), (46.52, 8.51, 2400)]))


def message(result, _folder):
    """The emulator's message: its first line on standard error that is not
    a note, without the program's name."""
    for line in result.stderr.splitlines():
        if line.startswith("host-emulator: ") and not line.startswith("host-emulator: note:"):
            return line[len("host-emulator: "):].removeprefix("warning: ")
    return ""


def short_flight(folder):
    with open(os.path.join(folder, "short.scn"), "w", encoding="utf-8") as f:
        f.write("site 0 0 10 Field\nwaypoint 0 -300 0 100\nwaypoint 10 300 0 100\n")


def misbehaving(mode, status=2):
    """The fixture plug-in of the emulator's tests, misbehaving in one of
    its modes, on a short flight."""
    return Example(Run(EMULATOR + " short.scn --dll build/win32/tests/emulator/misbehaving_plugin.dll",
                       writable=["build"], prepare=short_flight, environment=[("ORVANE_MISBEHAVE", mode)],
                       status=status), message)


IGC_IMPORT = Run("tools/import-track tests/import/circuit.igc --name igc-circuit --rate 20 --sites ends "
                 "--out scenarios",
                 writable=["scenarios"])
TERRAIN_IMPORT = Run("tools/import-track alps.gpx --terrain tiles/N46E008.hgt --out build/flights",
                     writable=["build"], prepare=alpine_flight)

EXAMPLES = {
    # What make demo flies and prints (the emulator with no arguments).
    "demo-summary": Example(Run(EMULATOR, writable=["build"]), stdout),
    "emulator-usage": Example(Run(EMULATOR + " --help", writable=["build"]), first_lines(3)),
    "import-igc-circuit": Example(IGC_IMPORT, typed),
    "import-igc-circuit-scenario": Example(IGC_IMPORT, file_text("scenarios/igc-circuit.scn")),
    "terrain-header": Example(TERRAIN_IMPORT, terrain_header("build/flights/alps-terrain.bin")),
    "ends-the-process": misbehaving("exit-process"),
    "faults": misbehaving("fault"),
    # A call that waits for ever: the default timeout's whole wait, but no
    # core spun meanwhile.
    "hangs": misbehaving("wait"),
    "past-plugin-info": misbehaving("past-plugin-info"),
    "past-host-object": misbehaving("past-host-object"),
    "changes-esi": misbehaving("esi", status=4),
}


class Block:
    """A marked block of a Markdown file: lines [start, end) hold it, as an
    indented code block (four spaces) or a fenced one."""

    def __init__(self, path, name, start, end, text, fenced):
        self.path, self.name, self.start, self.end, self.text, self.fenced = path, name, start, end, text, fenced

    def where(self):
        return f"{os.path.relpath(self.path, REPO)}:{self.start + 1}"

    def matches(self, real):
        return real == self.text

    def lines_for(self, text):
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        if self.fenced:
            return ["```"] + lines + ["```"]
        return [("    " + line) if line else "" for line in lines]


class Quote:
    """A marked message quoted in the prose: characters [start, end) of the
    file hold it, between its quotes."""

    def __init__(self, path, name, text, start, end, line):
        self.path, self.name, self.start, self.end, self.line = path, name, start, end, line
        self.text = " ".join(text.split())

    def where(self):
        return f"{os.path.relpath(self.path, REPO)}:{self.line}"

    def matches(self, real):
        return real == self.text


def read_block(lines, at):
    """The code block starting at or after line `at` (blank lines skipped):
    (start, end, text, fenced), or None when a paragraph comes first."""
    while at < len(lines) and lines[at].strip() == "":
        at += 1
    if at == len(lines):
        return None
    if lines[at].startswith("```"):
        end = at + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        return at, end + 1, "".join(line + "\n" for line in lines[at + 1:end]), True
    if not lines[at].startswith("    "):
        return None
    end = at
    while end < len(lines) and (lines[end].startswith("    ") or lines[end].strip() == ""):
        end += 1
    while lines[end - 1].strip() == "":
        end -= 1
    return at, end, "".join(line[4:] + "\n" for line in lines[at:end]), False


def documents():
    return [os.path.join(REPO, "README.md")] + sorted(glob.glob(os.path.join(REPO, "docs", "*.md")))


def marked_blocks(path, faults):
    with open(path, encoding="utf-8") as f:
        whole = f.read()
    lines = whole.split("\n")
    blocks = []
    marked = set()
    for n, line in enumerate(lines):
        found = MARKER.match(line)
        if not found:
            continue
        block = read_block(lines, n + 1)
        if block is None:
            faults.append(f"{os.path.relpath(path, REPO)}:{n + 1}: the marker {found.group(1)!r} is not followed by a code block")
            continue
        blocks.append(Block(path, found.group(1), *block))
        marked.add(block[0])
    # A block that shows a command typed at a prompt shows what it printed:
    # it must be marked too.
    for n, line in enumerate(lines):
        if line.startswith("    $ ") and (n == 0 or lines[n - 1].strip() == "") and n not in marked:
            faults.append(f"{os.path.relpath(path, REPO)}:{n + 1}: a run's output with no <!-- output: NAME --> marker")
    quotes = [Quote(path, q.group(1), q.group(2), q.start(2), q.end(2), whole.count("\n", 0, q.start()) + 1)
              for q in QUOTED.finditer(whole)]
    quoted = {q.start() for q in QUOTED.finditer(whole)}
    for at in ANY_MARKER.finditer(whole):
        line = whole.count("\n", 0, at.start())
        if not MARKER.match(lines[line]) and at.start() not in quoted:
            faults.append(f"{os.path.relpath(path, REPO)}:{line + 1}: a marker of neither form "
                          "(a line of its own before a block, or right before a quote)")
    return blocks, quotes


class Runner:
    """Runs each Run once, in a folder of its own, and keeps the results."""

    def __init__(self, options, work):
        self.options, self.work, self.done = options, work, {}

    def layout(self, run, folder):
        os.makedirs(folder)
        for entry in os.listdir(REPO):
            if entry in (".git", "build") or entry in run.writable:
                continue
            if entry == "tools":
                self.tools(os.path.join(folder, "tools"))
            else:
                os.symlink(os.path.join(REPO, entry), os.path.join(folder, entry))
        for entry in run.writable:
            os.makedirs(os.path.join(folder, entry), exist_ok=True)
        os.makedirs(os.path.join(folder, "build"), exist_ok=True)
        os.symlink(self.options.build, os.path.join(folder, "build", "win32"))

    @staticmethod
    def tools(folder):
        os.makedirs(folder)
        source = os.path.join(REPO, "tools")
        for entry in os.listdir(source):
            if entry in ("import-track", "track_import"):
                copy = shutil.copytree if os.path.isdir(os.path.join(source, entry)) else shutil.copy2
                kwargs = {"ignore": shutil.ignore_patterns("__pycache__")} if copy is shutil.copytree else {}
                copy(os.path.join(source, entry), os.path.join(folder, entry), **kwargs)
            else:
                os.symlink(os.path.join(source, entry), os.path.join(folder, entry))

    def run_all(self, runs):
        """Runs each of `runs` not run yet, four at a time: most of a run is
        Wine starting, and the hanging plug-in's only waits."""
        todo = {}
        for run in runs:
            if run.key() not in self.done and run.key() not in todo:
                todo[run.key()] = (run, os.path.join(self.work, f"run-{len(self.done) + len(todo)}"))
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda job: self.run_in(*job), todo.values()))
        self.done.update(zip(todo, results))

    def result(self, run):
        key = run.key()
        if key not in self.done:
            self.run_all([run])
        return self.done[key]

    def run_in(self, run, folder):
        self.layout(run, folder)
        if run.prepare:
            run.prepare(folder)
        # Into files, not pipes: Wine's server and helpers inherit the
        # descriptors and would hold a pipe open after the run.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            done = subprocess.run(shlex.split(run.command), cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, text=True, timeout=300,
                                  env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **dict(run.environment)))
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(run.command, done.returncode, out.read(), err.read())
        result.command = " ".join([f"{name}={value}" for name, value in run.environment] + [run.command])
        return result, folder


def compare(runner, faults, update):
    """Checks (or, with update, rewrites) every marked block; answers the
    names that some block shows."""
    runner.run_all(example.run for example in EXAMPLES.values())
    used = set()
    for path in documents():
        blocks, quotes = marked_blocks(path, faults)
        changed = []
        for block in blocks + quotes:
            used.add(block.name)
            example = EXAMPLES.get(block.name)
            if example is None:
                faults.append(f"{block.where()}: no example named {block.name!r} in tests/docs_examples.py")
                continue
            result, folder = runner.result(example.run)
            if result.returncode != example.run.status or (example.run.status == 0 and result.stderr):
                faults.append(f"{block.where()}: {result.command} ended with status {result.returncode}, "
                              f"not {example.run.status}: {result.stderr}")
                continue
            real = example.show(result, folder)
            if block.matches(real):
                continue
            if update:
                changed.append((block, real))
                continue
            diff = difflib.unified_diff((block.text + "\n").splitlines(True) if isinstance(block, Quote)
                                        else block.text.splitlines(True),
                                        (real + "\n").splitlines(True) if isinstance(block, Quote)
                                        else real.splitlines(True),
                                        "the example", "a real run", n=1)
            faults.append(f"{block.where()}: the example {block.name!r} is not what `{result.command}` gives "
                          f"(tests/docs_examples.py --update writes it anew):\n{''.join(diff)}")
        if changed:
            with open(path, encoding="utf-8") as f:
                whole = f.read()
            # Quotes by their characters first, from the end, then blocks by
            # their lines, from the end: a quote never lies in a block.
            for quote, real in sorted((c for c in changed if isinstance(c[0], Quote)), key=lambda c: -c[0].start):
                whole = whole[:quote.start] + real + whole[quote.end:]
            lines = whole.split("\n")
            for block, real in sorted((c for c in changed if isinstance(c[0], Block)), key=lambda c: -c[0].start):
                lines[block.start:block.end] = block.lines_for(real)
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            for block, _ in changed:
                print(f"wrote {block.where()} ({block.name})")
    return used


class DocsExamples(unittest.TestCase):
    def test_every_example_of_output_is_a_real_runs(self):
        faults = []
        with tempfile.TemporaryDirectory(prefix="docs-examples-") as work:
            used = compare(Runner(options, work), faults, options.update)
        for name in sorted(set(EXAMPLES) - used):
            faults.append(f"the example {name!r} of tests/docs_examples.py is shown by no block")
        if faults:
            self.fail("\n" + "\n\n".join(faults))


if __name__ == "__main__":
    run([
        ("--build", "the Windows build (default build/win32): its emulator, plug-in and Wine prefix",
         {"default": os.path.join(REPO, "build", "win32"), "type": os.path.abspath, "required": False}),
        ("--update", "write every marked block anew from its run", {"action": "store_true", "required": False}),
    ])
