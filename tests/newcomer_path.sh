#!/bin/bash
# newcomer_path.sh SOURCE WORK: a newcomer's first minutes, as the README tells
# them: make demo in the tree at SOURCE (reusing its win32 build, which is up
# to date when this runs), then the command it prints to open the page, run
# as printed with no desktop, with Chromium's headless flags added after it.
# The page must load and draw its first frame with nothing on the console,
# and the three next steps it prints must name files that exist. Then make
# view, still with no desktop: a screenshot of the opening frame, and where
# the page is.
set -euo pipefail
src=$1
work=$2
fail() { echo "newcomer_path: $*" >&2; exit 1; }
# Chromium's singleton socket goes under the temporary folder, and a
# socket's path may not pass 107 bytes: so a short one, not the build tree.
short=$(mktemp -d /tmp/orvane-newcomer.XXXXXX)
trap 'rm -rf "$short"' EXIT

rm -rf "$work"
mkdir -p "$work"
# As from a terminal with no desktop: no make of ours around it.
env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u DISPLAY -u WAYLAND_DISPLAY \
    make -C "$src" --no-print-directory demo >"$work/demo.out" 2>"$work/demo.err" ||
    { cat "$work/demo.out" "$work/demo.err" >&2; fail "make demo failed"; }
cat "$work/demo.out"

open=$(grep -A1 '^replay page: .*open it with$' "$work/demo.out" | sed -n 2p | sed 's/^  //')
[ -n "$open" ] || fail "make demo printed no command to open the page"
if [ "$(id -u)" -eq 0 ]; then
    [[ "$open" == "chromium --no-sandbox --user-data-dir="* ]] || fail "as root, not Chromium without its sandbox: $open"
fi

# The printed command's temporary profile goes under $short.
TMPDIR=$short timeout 300 bash -c "$open --headless=new --enable-logging=stderr --v=0 --dump-dom --virtual-time-budget=10000" \
    >"$work/dom.html" 2>"$work/chromium.log" ||
    { cat "$work/chromium.log" >&2; fail "the printed command failed: $open"; }
if grep ':CONSOLE' "$work/chromium.log" >&2; then
    fail "the page wrote to the console"
fi
grep -qE '<dd id="r-frame">[0-9]+ of [0-9]+' "$work/dom.html" ||
    fail "the page drew no frame: no readout of the frame in $work/dom.html"

for named in scenarios/circuit.scn tests/import/circuit.igc tools/import-track; do
    grep -q "^  .*$named" "$work/demo.out" || fail "the next steps do not name $named"
    [ -e "$src/$named" ] || fail "the next steps name $named, which is not there"
done

rm -f "$src/build/demo/approach.png"
env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u DISPLAY -u WAYLAND_DISPLAY \
    make -C "$src" --no-print-directory view >"$work/view.out" 2>&1 ||
    { cat "$work/view.out" >&2; fail "make view failed with no desktop"; }
cat "$work/view.out"
shot=$(realpath "$src/build/demo/approach.png")
grep -qxF "  $shot" "$work/view.out" || fail "make view does not say where its screenshot is"
grep -qF "copy $(realpath "$src/build/demo/approach.html")" "$work/view.out" || fail "make view does not say how to open the page elsewhere"
# A PNG of the whole page at its window's width.
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$shot is not a PNG"
[ "$(od -An -N4 -j16 -tu1 "$shot" | tr -s ' ')" = " 0 0 5 40" ] || fail "$shot is not 1320 px wide"
echo "newcomer_path: the printed command loads the page: $open"
