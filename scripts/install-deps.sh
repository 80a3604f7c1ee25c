#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Usage: install-deps.sh [--cli] [extra-package ...]
# --cli: only what the build without the window (`make cli`) and its tests need,
# no GUI package (qt6-base-dev brings Qt's GUI runtime libraries of its own).
set -euo pipefail

# The core's tests: DNS servers (dnsmasq; unbound, BIND, Knot Resolver and
# PowerDNS Recursor as recursive resolvers) in private namespaces
# (iproute2, util-linux, mount), GNU parallel, script(1) and readelf (binutils)
# around varnelo-cli, python3 for the silent server, logresolve (apache2-utils)
# to compare the log format with.
core=(
    cmake make g++ binutils pkg-config libc-ares-dev
    qt6-base-dev qt6-base-dev-tools
    dnsmasq-base unbound bind9 knot-resolver pdns-recursor iproute2 util-linux mount bsdutils
    parallel python3 apache2-utils
)
if [ "${1:-}" = --cli ]; then
    shift
    packages=("${core[@]}" "$@")
else
    # Besides: the window with its fonts, the desktop and package checks, the
    # sanitizer builds (clang) and the source checks.
    packages=(
        "${core[@]}" pkg-config libgl-dev
        fonts-dejavu-core fonts-dejavu-extra
        desktop-file-utils appstream
        dpkg-dev file lintian man-db qt6-translations-l10n
        clang-14 libclang-rt-14-dev clang-format clazy
        "$@"
    )
fi

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "Not a Debian system: install the equivalents of: ${packages[*]}" >&2
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# Refresh the package lists when they are missing or older than a day.
lists=/var/lib/apt/lists
if [ -z "$(find "$lists" -maxdepth 1 -name '*Packages*' -mtime -1 2>/dev/null | head -1)" ]; then
    "${sudo[@]}" apt-get update
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
