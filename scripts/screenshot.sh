#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the real wardix window under Xvfb, with a
# few servers listed. Usage: scripts/screenshot.sh [path/to/wardix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wardix=${1:-$root/build/app/wardix}
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$wardix" "$work/wardix"
printf 'alpha\r\nbravo\r\ncharlie\r\n' > "$work/IDVAL.DAT"
export HOME="$work" XDG_CONFIG_HOME="$work/.config"

xvfb-run -a -s "-screen 0 640x400x24" bash -c '
    "$1/wardix" & pid=$!
    for _ in $(seq 50); do
        xwininfo -root -tree 2>/dev/null | grep -q "\"Wardix2\"" && break
        sleep 0.2
    done
    sleep 1
    id=$(xwininfo -root -tree | awk "/\"Wardix2\"/ {print \$1; exit}")
    import -window "$id" "$2"
    kill $pid
' _ "$work" "$root/docs/screenshot.png"
echo "wrote $root/docs/screenshot.png"
