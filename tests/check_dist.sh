#!/bin/bash
# check_dist.sh SOURCE VERSION EPOCH: make dist as its users run it, in a copy
# of the tree at SOURCE, three ways:
#   without ORVANE_CONTACT   exit 0, a warning, a zip "not a release" by name and README;
#   with a placeholder       refused, no zip (a release needs a real contact);
#   with a contact           the release zip.
# Each zip passes the pilot's checks (check_release_zip.py) and has beside it
# dist/NAME.zip.sha256, which sha256sum -c and shasum -a 256 -c pass there.
set -euo pipefail
src=$1
version=$2
epoch=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_dist: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -C "$src" --exclude=./build --exclude=./dist --exclude=./.git --exclude=./node_modules -cf - . | tar -C "$work" -xmf -
# The npm packages as they are, which make's setup then finds in place.
ln -s "$src/node_modules" "$work/node_modules"

# dist NAME [CONTACT]: make dist in the copy, its output in NAME.out and NAME.err.
dist() {
    local status=0
    rm -rf "$work/dist"
    env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u ORVANE_CONTACT -u ORVANE_ALLOW_PLACEHOLDER_CONTACT \
        SOURCE_DATE_EPOCH="$epoch" ${2:+ORVANE_CONTACT="$2"} \
        make -C "$work" --no-print-directory dist JOBS=2 >"$work/$1.out" 2>"$work/$1.err" || status=$?
    echo $status
}

pilots_checks() {  # ZIP-NAME CONTACT [--not-a-release]
    [ "$(ls "$work/dist")" = "$(printf '%s\n' "$1" "$1.sha256")" ] || fail "dist/ holds $(ls "$work/dist" | tr '\n' ' ')"
    /usr/bin/python3 "$here/check_release_zip.py" "$work/dist/$1" --version "$version" --epoch "$epoch" \
        --dll "$work/build/win32-dist/orvane.dll" --contact "$2" ${3:-}
}

status=$(dist none)
[ "$status" = 0 ] || { cat "$work/none.out" "$work/none.err" >&2; fail "make dist without ORVANE_CONTACT: exit $status"; }
grep -q '^make dist: warning: no ORVANE_CONTACT, so this zip is not a release' "$work/none.err" ||
    { cat "$work/none.err" >&2; fail "make dist without ORVANE_CONTACT gave no warning"; }
pilots_checks "orvane-$version-win32-not-a-release.zip" orvane@example.org --not-a-release

status=$(dist placeholder orvane@example.org)
[ "$status" != 0 ] || fail "make dist with the placeholder contact made a release"
cat "$work/placeholder.out" "$work/placeholder.err" | grep -q 'the contact address orvane@example.org is a placeholder' ||
    { cat "$work/placeholder.out" "$work/placeholder.err" >&2; fail "make dist with the placeholder did not say why it stopped"; }
[ -z "$(ls -A "$work/dist" 2>/dev/null)" ] || fail "make dist with the placeholder left $(ls -A "$work/dist")"

status=$(dist release pilots@orvane-sim.net)
[ "$status" = 0 ] || { cat "$work/release.out" "$work/release.err" >&2; fail "make dist with a contact: exit $status"; }
! grep -q 'not a release' "$work/release.err" || fail "make dist with a contact warned that it is not a release"
pilots_checks "orvane-$version-win32.zip" pilots@orvane-sim.net
echo "check_dist: without a contact, not a release, exit 0; with the placeholder, refused; with a contact, the release; each with its .sha256"
