#!/usr/bin/env bash
# Sets up and builds Wardix with its tests on Debian 12, then runs the whole
# suite: the Linux build's tests (those that need a real X server get one from
# Xvfb), then the Windows build's under Wine (scripts/test-windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests RelWithDebInfo
cd "$root/build"
xvfb-run -a -s "-noreset -screen 0 1280x1024x24" ctest --output-on-failure --timeout 600 -j"$(nproc)"
"$root/scripts/test-windows.sh"
