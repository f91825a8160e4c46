#!/bin/bash
# render_video_bench.sh [MINUTES]: tools/render-video over a flight of
# MINUTES (default 60) at 30 frames a second, 1280x720, beside ffmpeg
# encoding the same frames from files (render_video_bench.mjs); see
# docs/benchmark.md for the figures. From the top of the tree, after a win32
# build. The frames take about 80 KB each on disk, under build/bench/video
# (an hour: 108,000 frames, about 8 GB), removed at the end.
set -euo pipefail
minutes=${1:-60}
[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -ge 1 ] && [ "$minutes" -le 600 ] || {
    echo "render_video_bench: MINUTES is a whole number from 1 to 600, not \"$minutes\"" >&2
    exit 1
}
seconds=$((minutes * 60))
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
build=build/win32
work=build/bench/video
mkdir -p "$work"
[ -f "$build/host-emulator.exe" ] && [ -f "$build/orvane.dll" ] || {
    echo "render_video_bench: build first: cmake --preset win32 && cmake --build --preset win32" >&2
    exit 1
}
# The emulator's benchmark's circuits, at 30 a second, with keys that bring
# the status line and the site's name.
name=flight-$minutes-min
[ -f "$work/$name-track.csv" ] || tools/host-emulator/make-track "$work/$name-track.csv" --seconds "$seconds" --rate 30
cat > "$work/$name.scn" <<SCN
title $minutes minutes of recorded circuits at Fenwick Strip, at 30 frames a second
site   0  -60  12  Fenwick Strip
ground 12
track  $name-track.csv
rate   30
end    $seconds
SCN
# Spread over the flight, however long.
keys=(KP8 KP9 KP6 KP2 KPPLUS KPMINUS KP7)
for i in "${!keys[@]}"; do
    echo "key $((seconds * (i + 1) / (${#keys[@]} + 1))) ${keys[$i]}" >> "$work/$name.scn"
done
trap 'cmake/wine-stop "$build/wineprefix"' EXIT
cmake/wine-run "$build/wineprefix" "$build/host-emulator.exe" "$work/$name.scn" --out "$work" > "$work/summary.txt"
grep '^frames:' "$work/summary.txt"
node tests/viewer/render_video_bench.mjs "$work/$name.html" "$work"
