#!/usr/bin/env bash
# Builds the Debian packages of Wardix with CPack (wardix, the keeper and its
# command line; wardix-window, the window) and checks them with lintian; ends
# non-zero when lintian reports an error.
# Usage: scripts/package-deb.sh [built-tree]
#   With no argument it installs what it needs and builds Wardix in Release,
#   with Debian's hardening flags, in build-deb/, which then holds the packages
#   (build-deb/wardix_<version>_<arch>.deb, build-deb/wardix-window_...). Given
#   a tree that is already built (the test suite passes its own), it packages
#   that into <tree>/package/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-missing.sh" dpkg-dev file lintian

if [ $# -eq 0 ]; then
    "$root/scripts/setup.sh" --no-build
    build="$root/build-deb"
    out="$build"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
    cmake --build "$build" -j"$(nproc)"
else
    build=$(cd "$1" && pwd)
    out="$build/package"
fi

mkdir -p "$out"
rm -f "$out"/wardix_*.deb "$out"/wardix-window_*.deb
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    exit 1
fi
debs=("$out"/wardix_*.deb "$out"/wardix-window_*.deb)
echo "built ${debs[*]}"

# lintian ends non-zero on an error (its default --fail-on).
status=0
report=$(lintian "${debs[@]}" 2>&1) || status=$?
[ -z "$report" ] || echo "$report"
echo "lintian: $(grep -c '^E: ' <<<"$report" || true) errors, $(grep -c '^W: ' <<<"$report" || true) warnings"

# A machine without a desktop installs wardix alone: it needs neither the widgets nor X.
depends=$(dpkg-deb -f "${debs[0]}" Depends)
if grep -Eq 'libqt6(gui|widgets|dbus)|libx11|libxcb' <<<"$depends"; then
    echo "wardix depends on a desktop library: $depends"
    status=1
fi
exit $status
