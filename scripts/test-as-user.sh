#!/usr/bin/env bash
# Runs the tests that write files (ctest label "files"), the end-to-end runs (label "e2e") and the tests of
# limits root is exempt from (label "user") once more as an unprivileged user, when the test command runs as
# root. Root reads and writes any file whatever its mode, so an export its owner cannot read, or a folder the
# program cannot write, passes unseen as root.
# Run as any other user, the test command has already seen what a normal user sees, and this does nothing.
#
#   scripts/test-as-user.sh <preset> [jobs]
set -euo pipefail

preset=${1:?usage: test-as-user.sh <preset> [jobs]}
jobs=${2:-$(nproc)}
user=velkaro-test
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/$preset

[ "$(id -u)" -eq 0 ] || exit 0

fail() {
    echo "test-as-user: $*" >&2
    exit 1
}

id "$user" >/dev/null 2>&1 || fail "no user $user to run the tests as (scripts/bootstrap.sh makes it when run as root)"
[ -f "$build/CTestTestfile.cmake" ] || fail "no build in $build"

# The user must reach the checkout: every folder above it must let others pass (search only, no listing),
# looked at from the top down, since a folder can only be passed when the ones above it can.
parents=()
dir=$root
while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    parents=("$dir" "${parents[@]}")
done
for dir in "${parents[@]}"; do
    if ! runuser -u "$user" -- test -x "$dir"; then
        echo "test-as-user: letting other users pass through $dir (chmod o+x) so that $user reaches $root"
        chmod o+x "$dir"
    fi
done
for needed in "$root/CMakePresets.json" "$root/tests/lsan.supp" "$build/CTestTestfile.cmake" "$build/bin"; do
    runuser -u "$user" -- test -r "$needed" ||
        fail "$user cannot read $needed: the checkout and its build must be readable by other users (umask 022)"
done

# ctest keeps its log in the build tree, and an install from it (the portable-install run) writes its list of
# installed files there; the rest of the tree stays root's and read-only to the user.
install -d -o "$user" "$build/Testing"
chown -R "$user" "$build/Testing"
touch "$build/install_manifest.txt"
chown "$user" "$build/install_manifest.txt"

# Its own private temporary folder, so the run folders the tests make are its own and no one else's (the
# program refuses a folder that others may write).
home=$(getent passwd "$user" | cut -d: -f6)
[ -n "$home" ] && [ -d "$home" ] || fail "$user has no home folder"
scratch=$(runuser -u "$user" -- mktemp -d "$home/test-run.XXXXXX")

echo "test-as-user: the tests that write files, the end-to-end runs and the tests of limits, as $user"
cd "$root"
status=0
runuser -u "$user" -- env HOME="$home" TMPDIR="$scratch" USER="$user" LOGNAME="$user" \
    ctest --preset "$preset" -L '^(files|e2e|user)$' -j "$jobs" || status=$?
# What a failed run left (an end-to-end run's screenshots and logs) stays for inspection.
if [ "$status" -eq 0 ]; then
    rm -rf "$scratch"
else
    echo "test-as-user: failed; what the runs left is in $scratch" >&2
fi
exit "$status"
