#!/bin/bash
# instruction_counts.sh BENCH [CALLS]: instructions per call of each case of
# the benchmark and of its floor, counted by valgrind's callgrind over the
# measured loop alone (collection toggled on entry to and exit from the
# functions named measured*), so that start-up, checks and timing are left
# out. Unlike times, the counts do not move with the machine's load. Each
# count includes the loop's own few instructions and the call itself, the
# same for a case and its floor.
set -euo pipefail
bench=${1:?usage: instruction_counts.sh BENCH [CALLS]}
calls=${2:-100000}
cases="near_update far_update handled_key unhandled_key"

if ! command -v valgrind >/dev/null 2>&1; then
    echo "instruction_counts.sh: valgrind is not installed (scripts/setup bench installs it)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count NAME: prints the instructions per call of the measured loop of NAME.
count() {
    if ! valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" --collect-atstart=no \
            --toggle-collect='measured*' "$bench" --count "$1" "$calls" >"$work/$1.log" 2>&1; then
        echo "instruction_counts.sh: callgrind failed on $1; its log:" >&2
        cat "$work/$1.log" >&2
        exit 1
    fi
    local total
    total=$(awk '/^totals:/ { print $2 }' "$work/$1.out")
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "instruction_counts.sh: callgrind counted nothing in $1's measured loop" >&2
        exit 1
    fi
    awk -v total="$total" -v calls="$calls" 'BEGIN { printf "%.1f", total / calls }'
}

printf 'instructions per call (callgrind, %s calls of each measured loop)\n' "$calls"
printf '%-14s %10s %10s %8s\n' case plug-in floor ratio
for name in $cases; do
    plugin=$(count "$name")
    floor=$(count "${name}_floor")
    awk -v n="$name" -v p="$plugin" -v f="$floor" 'BEGIN { printf "%-14s %10.1f %10.1f %7.2fx\n", n, p, f, p / f }'
done
