#!/usr/bin/env bash
# Makes docs/varnelo.png, the README's screenshot: the window offscreen after a
# batch of documentation addresses, answered by dnsmasq inside private namespaces
# (tests/support/run-isolated.sh), so no lookup leaves the machine.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT]   (default: build, docs/varnelo.png;
# BUILD_DIR configured, as after make build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
output=$(realpath -m "${2:-$root/docs/varnelo.png}")

cmake --build "$build" --target varnelo-screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$root/tests/support/run-isolated.sh" \
    "$build/bench/varnelo-screenshot" "$output"
echo "$output"
