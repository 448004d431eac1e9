#!/usr/bin/env bash
# Cross-builds Wardix for 64-bit Windows with mingw-w64 against a Windows Qt
# built from Debian's own source (cached, see build-qt.sh), with its tests when
# given --tests (GoogleTest from Debian's source, built for Windows once).
# Prints the build folder on stdout; everything else goes to stderr.
# Usage: scripts/windows/build.sh [--tests]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec 3>&1 1>&2

tests=OFF
[ "${1:-}" = --tests ] && tests=ON
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake ninja-build)
[ $tests = ON ] && packages+=(libgtest-dev)
"$root/scripts/install-missing.sh" "${packages[@]}"
qt=$("$root/scripts/windows/build-qt.sh")

build="$root/build-windows"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs=${WARDIX_JOBS:-2}

prefixes="$qt"
if [ $tests = ON ]; then
    gtest="$build/googletest"
    if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -G Ninja -S /usr/src/googletest -B "$gtest/build" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$gtest/install" \
            -DBUILD_GMOCK=OFF
        cmake --build "$gtest/build" -j"$jobs"
        cmake --install "$gtest/build"
    fi
    prefixes="$qt;$gtest/install"
fi

cmake -G Ninja -S "$root" -B "$build/wardix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$prefixes" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    -DBUILD_TESTING=$tests
cmake --build "$build/wardix" -j"$jobs"
echo "$build/wardix" >&3
