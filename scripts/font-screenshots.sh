#!/usr/bin/env bash
# Makes docs/screenshots/font-9pt.png ... font-16pt.png: the window after a batch,
# as a desktop with that font size shows it; then, at the designed 9 pt,
# columns.png, filter.png and find.png: View > Columns sorted by name, View > Show
# of two outcomes, and the find bar with a match. Each runs under a virtual X
# server (Xvfb) with the qt6ct platform theme giving the desktop font (DejaVu
# Sans), inside private namespaces (tests/support/run-isolated.sh) against dnsmasq
# or our test DNS server, so no lookup leaves the machine. Needs xvfb and qt6ct
# (apt-get install xvfb qt6ct).
# Usage: scripts/font-screenshots.sh [BUILD_DIR] [SIZES...]   (default: build, 9 11 14 16)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(9 11 14 16)

if [ -z "${VARNELO_ISOLATED:-}" ]; then
    cmake --build "$build" --target varnelo-screenshot >/dev/null
    mkdir -p "$root/docs/screenshots"
    exec "$root/tests/support/run-isolated.sh" "$0" "$build" "${sizes[@]}"
fi

# Inside the namespaces: one X server for every shot, on a display of our own.
display=:77
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb"' EXIT
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
mkdir -p "$XDG_CONFIG_HOME/qt6ct"
# The desktop font of the next shot: DejaVu Sans at SIZE points.
desktop_font() { # SIZE
    cat >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf" <<CONF
[Appearance]
style=Fusion
[Fonts]
general="DejaVu Sans,$1,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
fixed="DejaVu Sans Mono,$1,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
CONF
}
shot() { # ARGUMENTS...
    DISPLAY=$display QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=qt6ct \
        "$build/bench/varnelo-screenshot" "$@"
}
shots=$root/docs/screenshots
for size in "${sizes[@]}"; do
    desktop_font "$size"
    shot "$shots/font-${size}pt.png"
    echo "$shots/font-${size}pt.png"
done
desktop_font 9
shot --views "$shots"
for name in columns filter find; do echo "$shots/$name.png"; done
