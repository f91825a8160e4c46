#!/bin/bash
# check_reproducible.sh SOURCE VERSION EPOCH DLL CONTACT: copies the tree at SOURCE
# into two temporary folders and builds only the DLL and the release zip in
# each (the preset of make dist), from nothing, dated EPOCH, with the contact
# address CONTACT, under different time zones and umasks, side by side.
# Fails unless both DLLs and both zips are the same bytes, the DLL is also the
# same as DLL (this build folder's), and the zip holds what a pilot needs
# (check_release_zip.py). A placeholder contact is allowed here: these zips
# are no release.
set -euo pipefail
src=$1
version=$2
epoch=$3
dll=$4
contact=$5
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_reproducible: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# build NAME TZ UMASK
build() {
    local dir=$work/$1
    mkdir -p "$dir/src"
    # Fresh file times in the copy (-m), as a new clone has.
    tar -C "$src" --exclude=./build --exclude=./dist --exclude=./.git --exclude=./node_modules -cf - . | tar -C "$dir/src" -xmf -
    if ! (cd "$dir/src" && umask "$3" && export TZ="$2" SOURCE_DATE_EPOCH="$epoch" &&
          export ORVANE_ALLOW_PLACEHOLDER_CONTACT=1 &&
          cmake --preset win32-dist -B "$dir/build" -DORVANE_DIST_DIR="$dir/build/dist" \
                -DORVANE_CONTACT="$contact" &&
          cmake --build "$dir/build" --target dist) >"$dir/log" 2>&1; then
        cat "$dir/log" >&2
        fail "the build in $dir failed"
    fi
}

# Side by side: each is mostly one compiler at a time.
build one UTC 022 &
first=$!
build two Pacific/Chatham 077 &
second=$!
# Both waited for, so that none is left writing into the folder removed at the end.
built=0
wait $first || built=1
wait $second || built=1
[ $built -eq 0 ] || exit 1

zip_name=orvane-$version-win32.zip
for f in orvane.dll "dist/$zip_name"; do
    [ -f "$work/one/build/$f" ] || fail "the first build made no $f"
    cmp "$work/one/build/$f" "$work/two/build/$f" || fail "$f differs between the two builds"
done
cmp "$work/one/build/orvane.dll" "$dll" || fail "the DLL built here differs from $dll"
/usr/bin/python3 "$here/check_release_zip.py" "$work/one/build/dist/$zip_name" \
    --version "$version" --epoch "$epoch" --dll "$dll" --contact "$contact"

echo "same bytes from two folders: orvane.dll $(sha256sum <"$work/one/build/orvane.dll" | cut -d' ' -f1)," \
     "$zip_name $(sha256sum <"$work/one/build/dist/$zip_name" | cut -d' ' -f1)"
