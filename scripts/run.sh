#!/usr/bin/env bash
# Sets up and builds Wardix on Debian 12, then starts it on the current display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" Release
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run this from a graphical session, or under a virtual one with 'xvfb-run -a bash scripts/run.sh'." >&2
    exit 1
fi
exec "$root/build/app/wardix"
