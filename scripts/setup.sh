#!/usr/bin/env bash
# Installs the Debian packages Wardix needs (only the missing ones) and builds it.
# Usage: scripts/setup.sh [--tests] [--no-build] [build-type]
#   --tests     also what the test suite needs, and build the tests
#   --no-build  install the packages only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

with_tests=no
build=yes
while [ $# -gt 0 ]; do
    case "$1" in
        --tests) with_tests=yes ;;
        --no-build) build=no ;;
        *) break ;;
    esac
    shift
done
build_type=${1:-Release}

packages=(cmake g++ make qt6-base-dev qt6-qpa-plugins libgl-dev libx11-dev libxcb1-dev libxcb-xtest0-dev fonts-dejavu-core)
if [ "$with_tests" = yes ]; then
    # The install and package tests validate the installed files, build the
    # .deb and check it with lintian; the end-to-end tests drive the window
    # through libxdo and keep a real game server (minetest) running; a real
    # game server reads its console (openttd, with its free graphics); the tray
    # and notification tests need a tray (trayer), a notification service
    # (dunst) and a session bus of their own (dbus-run-session); the autostart
    # entry is read back as the desktop reads it (gio); the metrics are checked
    # by Prometheus' own promtool (prometheus); the webhook's receiver has a
    # certificate made for the test (openssl).
    packages+=(libgtest-dev xvfb xauth libxdo-dev desktop-file-utils appstream dpkg-dev file lintian minetest-server
               openttd openttd-opengfx trayer dunst dbus-daemon libglib2.0-bin prometheus openssl)
fi

"$root/scripts/install-missing.sh" "${packages[@]}"
[ "$build" = yes ] || exit 0

testing=OFF
[ "$with_tests" = yes ] && testing=ON
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE="$build_type" -DBUILD_TESTING="$testing" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
