#!/bin/bash
# check_dll_exports.sh OBJDUMP DLL: fails unless DLL is a PE32 i386 DLL that
# exports exactly the five entry points and imports only from KERNEL32.dll and
# msvcrt.dll, and stays small.
set -euo pipefail
objdump=$1
dll=$2
fail() { echo "check_dll_exports: $*" >&2; exit 1; }

dump=$("$objdump" -p "$dll")
grep -q 'file format pei-i386' <<<"$dump" || fail "not a pei-i386 file"
grep -qE '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$dump" || fail "not PE32"
sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -qx $'\tDLL' || fail "not marked as a DLL"

exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF; next} on {on=0}' <<<"$dump" \
    | sort | tr '\n' ' ')
expected="DLLGetReferenceNumber DLLGetSDKVersion DLLInit DLLInitPrivate DLLKill "
[ "$exports" = "$expected" ] || fail "exports are '$exports', expected '$expected'"

imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports are '$imports'"

size=$(stat -c %s "$dll")
[ "$size" -lt 65536 ] || fail "$size bytes, expected under 64 KiB"
echo "ok: $dll, $size bytes, exports $exports, imports $imports"
