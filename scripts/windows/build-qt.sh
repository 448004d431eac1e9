#!/usr/bin/env bash
# Cross-builds QtCore, QtGui, QtWidgets and QtNetwork for 64-bit Windows (mingw-w64) from
# Debian's own qt6-base source package, the same version as the Linux Qt whose
# tools (moc, rcc, uic) serve as host tools. The result is cached per source
# version and reused; a rerun after a failure continues the interrupted build,
# whose folder is removed once the install is complete.
# Prints the install prefix on stdout; everything else goes to stderr.
# Usage: scripts/windows/build-qt.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec 3>&1 1>&2

"$root/scripts/install-missing.sh" qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake ninja-build dpkg-dev

# The host tools and the Windows libraries must come from the same source version.
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
cache=${WARDIX_CACHE:-$HOME/.cache/wardix}
# The name changes with the set of modules, so an older build is not taken.
prefix="$cache/qt-$version-mingw64-network"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix" >&3
    exit 0
fi
work="$prefix-work"
mkdir -p "$work"

# A private apt configuration with only deb-src entries: the system's own
# lists, caches and state stay untouched. The source is unpacked and patched
# aside and moved into place only when complete, so a rerun never meets a
# half-prepared tree.
fetch_source() {
    local apt="$work/apt" fetch="$work/fetch"
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
    local entry="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]"
    cat >"$apt/sources.list" <<SOURCES
$entry http://deb.debian.org/debian $codename main
$entry http://deb.debian.org/debian $codename-updates main
$entry http://deb.debian.org/debian-security $codename-security main
SOURCES
    local options=(
        -o "Dir::Etc::sourcelist=$apt/sources.list"
        -o "Dir::Etc::sourceparts=$apt/sources.list.d"
        -o "Dir::State::lists=$apt/lists"
        -o "Dir::Cache=$apt/cache"
        -o "Dir::Cache::pkgcache="
        -o "Dir::Cache::srcpkgcache="
        -o "APT::Sandbox::User=$(id -un)"
    )
    apt-get "${options[@]}" update -qq
    rm -rf "$fetch"
    mkdir -p "$fetch"
    (cd "$fetch" && apt-get "${options[@]}" source -qq "qt6-base=$version")
    local unpacked
    unpacked=$(find "$fetch" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')
    patch -d "$unpacked" -p1 <"$root/scripts/windows/qt6-base-mingw.patch"
    mv "$unpacked" "$work/"
    rm -rf "$fetch"
}

source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')
if [ -z "$source_dir" ]; then
    fetch_source
    source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')
fi

# The toolchain file is copied in, so that a rerun from another checkout
# continues this build.
build="$work/build"
if [ ! -f "$build/build.ninja" ]; then
    cp "$root/cmake/mingw-w64-x86_64.cmake" "$work/toolchain.cmake"
    cmake -G Ninja -S "$source_dir" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF \
        -DQT_BUILD_TESTS=OFF \
        -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_network=ON \
        -DFEATURE_openssl=OFF \
        -DFEATURE_sctp=OFF \
        -DFEATURE_sql=OFF \
        -DFEATURE_xml=OFF \
        -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF \
        -DFEATURE_testlib=OFF \
        -DFEATURE_dbus=OFF \
        -DINPUT_opengl=no \
        -DFEATURE_vulkan=OFF \
        -DFEATURE_direct2d=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF \
        -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_doubleconversion=OFF
fi
cmake --build "$build" -j"${WARDIX_JOBS:-2}"
cmake --install "$build"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix" >&3
