#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the end-to-end test need, when any is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config make
    qt6-base-dev libsodium-dev libargon2-dev libsimpleini-dev libzxcvbn-dev diceware libcsv-dev libbenchmark-dev
    clang clang-format libclang-rt-14-dev
    xvfb xdotool x11-utils xclip imagemagick fonts-wqy-zenhei
    python3 unicode-data golang-github-mozillazg-go-pinyin-dev qt6-translations-l10n
    dbus-daemon dbus-session-bus-common
    python3-pyatspi at-spi2-core dbus-x11
    keepassxc syncthing
    libxdo-dev openbox python3-tk
)

# The test command, run as root, runs the tests that write files once more as this unprivileged user
# (scripts/test-as-user.sh): root would read and write any file, whatever its mode.
test_user=velkaro-test
if [ "$(id -u)" -eq 0 ] && ! id "$test_user" >/dev/null 2>&1; then
    echo "Adding the user $test_user for the tests"
    useradd --system --create-home --shell /usr/sbin/nologin "$test_user"
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || true
    [[ $status == *"install ok installed"* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "bootstrap: need root or sudo to install ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
