#!/usr/bin/env bash
# Builds wardix-<version>-windows-x64.zip: wardix.exe with the Qt and compiler
# runtime DLLs it loads, the Qt plugins it needs, their licenses and a
# "portable" marker, so that unpacked anywhere it keeps its files beside itself.
# Usage: scripts/windows/package-zip.sh [built-tree]
#   With no argument it cross-builds Wardix (scripts/windows/build.sh) and puts
#   the zip into build-windows/. Given a tree that is already built (the tests
#   pass their own), it packages that into <tree>/package/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ $# -eq 0 ]; then
    build=$("$root/scripts/windows/build.sh")
    out="$root/build-windows"
else
    build=$(cd "$1" && pwd)
    out="$build/package"
fi

mkdir -p "$out"
rm -f "$out"/wardix-*-windows-x64.zip
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    exit 1
fi
rm -rf "$out/_CPack_Packages"
echo "built $(echo "$out"/wardix-*-windows-x64.zip)"
