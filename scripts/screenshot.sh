#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the real wardix window under Xvfb,
# supervising three servers. Usage: scripts/screenshot.sh [path/to/wardix]
# (its window's program, wardix-window, beside it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-missing.sh" xvfb xauth x11-utils imagemagick xdotool
wardix=${1:-$root/build/app/wardix}
[ -x "$wardix" ] || "$root/scripts/setup.sh" Release

work=$(mktemp -d)
trap 'pkill -f "$work/wardix" 2>/dev/null || true; pkill -f "sleep 86399" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$wardix" "$(dirname "$wardix")/wardix-window" "$work/"
printf 'alpha\r\nbravo\r\ncharlie\r\n' > "$work/IDVAL.DAT"
mkdir -p "$work/.config/Wardix"
{
    echo "[Variables]"
    for id in alpha bravo charlie; do
        echo "${id}_Program=/bin/sleep"
        echo "${id}_CommandLine=86399"
    done
} > "$work/.config/Wardix/Wardix.conf"
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_RUNTIME_DIR="$work"

xvfb-run -a -s "-noreset -screen 0 640x400x24" bash -c '
    "$1/wardix" &
    for _ in $(seq 50); do
        id=$(xdotool search --name "^Wardix2\$" 2>/dev/null | head -1) && [ -n "$id" ] && break
        sleep 0.2
    done
    sleep 1
    xdotool mousemove --window "$id" 256 228 click 1   # Start All
    sleep 11                                           # one liveness poll
    xdotool mousemove --window "$id" 300 120           # out of the way
    import -window "$id" "$2"
    kill %1
' _ "$work" "$root/docs/screenshot.png"
echo "wrote $root/docs/screenshot.png"
