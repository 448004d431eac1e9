#!/usr/bin/env bash
# Cross-builds Wardix and its Windows tests (scripts/windows/build.sh), then
# runs the tests under Wine on Xvfb.
# Usage: scripts/test-windows.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-missing.sh" wine wine64 xvfb xauth
# Apart, so that a failed build ends the script instead of testing nothing.
wardix_build=$("$root/scripts/windows/build.sh" --tests)
build=$(cd "$wardix_build/.." && pwd)
qt=$("$root/scripts/windows/build-qt.sh")

# A private Wine prefix; the Qt and mingw runtime DLLs are found through WINEPATH.
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
runtime_dir() {
    dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")")"
}
dll_dirs=("$qt/bin" "$(runtime_dir libstdc++-6.dll)" "$(runtime_dir libwinpthread-1.dll)")
WINEPATH=$(printf 'Z:%s;' "${dll_dirs[@]}" | tr / '\\')
export WINEPATH

run_tests() {
    # One Wine server for the whole run, so no test pays for starting Wine.
    if [ ! -d "$WINEPREFIX" ]; then
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    wineserver -p
    trap 'wineserver -k || true' EXIT
    # Wine's own services start with the first program and keep its output
    # open; started here, they hold /dev/null, not a pipe that CTest waits on.
    wineboot </dev/null >/dev/null 2>&1
    cd "$build/wardix"
    ctest --output-on-failure --timeout 600 "$@"
}
# xvfb-run goes through sh, which drops exported functions: pass it as text.
export build
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
    bash -c "$(declare -f run_tests); run_tests \"\$@\"" run_tests "$@"
