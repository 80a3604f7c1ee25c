#!/usr/bin/env bash
# Builds the Debian package as `make package` does, checks its control fields and
# file list, runs lintian on it, then installs it in this private mount namespace
# (run-isolated.sh) over /usr and starts the installed program offscreen under
# window-probe: its window must open and Help > Contents must show the installed
# help document.
# Usage: check-package.sh SOURCE_DIR VERSION PROBE_LIBRARY [WARNINGS_AS_ERRORS]
set -euo pipefail

source_dir=$1 version=$2 probe=$3 werror=${4:-0}
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
    if [ "${CI:-}" = true ]; then fail "$*"; fi
    echo "SKIP: $*"
    exit 77
}

[ "${VARNELO_ISOLATED:-}" = 1 ] || fail "run me through run-isolated.sh: I mount over /usr"
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done

cd "$source_dir"
cmake --preset release -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" >/dev/null
cmake --build --preset release -j"$(nproc)" --target package >/dev/null
deb=build-release/varnelo_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
echo "package: $deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
    [ "$(field "$1")" = "$2" ] || fail "$1 is '$(field "$1")', expected '$2'"
}
expect_field Package varnelo
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section net
expect_field Priority optional
expect_field Maintainer "Varnelo developers <dev@varnelo.org>"
expect_field Homepage https://varnelo.org/
expect_field Recommends qt6-translations-l10n
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
    field Depends | tr ',' '\n' | grep -q "^ *$library (>= " || fail "Depends lacks $library: $(field Depends)"
done
description=$(field Description)
[ "$(head -1 <<<"$description")" = "find the host names of IP addresses" ] || fail "synopsis: $description"
[ "$(wc -l <<<"$description")" -ge 4 ] || fail "no long description: $description"

# The file list: exactly these files, owned by root, with Debian's modes.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
expected=$(sort <<EOF2
-rwxr-xr-x root/root ./usr/bin/varnelo
-rw-r--r-- root/root ./usr/share/applications/org.varnelo.Varnelo.desktop
-rw-r--r-- root/root ./usr/share/doc/varnelo/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/varnelo/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/org.varnelo.Varnelo.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/org.varnelo.Varnelo.svg
-rw-r--r-- root/root ./usr/share/lintian/overrides/varnelo
-rw-r--r-- root/root ./usr/share/man/man1/varnelo.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/org.varnelo.Varnelo.metainfo.xml
-rw-r--r-- root/root ./usr/share/varnelo/VARNELO.HLP
EOF2
)
[ "$files" = "$expected" ] || fail "file list differs:$(diff <(echo "$expected") <(echo "$files"))"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print } END { exit bad }' ||
    fail "directories not 0755"

# lintian: no error or warning left; overrides and lower tags shown.
lintian --display-info --pedantic --show-overrides --fail-on error,warning "$deb" || fail "lintian"

# Installed in this namespace only: the package's /usr laid over the system's.
root=$(mktemp -d)
mounted=
trap '[ -z "$mounted" ] || umount --lazy /usr; rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr ||
    skip "cannot lay the package over /usr (overlay mount in a private namespace)"
mounted=1
[ -x /usr/bin/varnelo ] || fail "/usr/bin/varnelo missing after install"
man=$(zcat /usr/share/man/man1/varnelo.1.gz)
grep -q "^\.TH VARNELO 1 .* \"Varnelo $version\"" <<<"$man" || fail "man page not of version $version"
changelog=$(zcat /usr/share/doc/varnelo/changelog.gz)
[[ "$changelog" == "varnelo ($version) "* ]] || fail "changelog: no entry for $version on top"

status=0
output=$(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    LD_PRELOAD="$probe" timeout 120 /usr/bin/varnelo 2>&1) || status=$?
echo "$output"
[ "$status" -eq 0 ] || fail "the installed program ended with $status"
grep -qx 'window Varnelo' <<<"$output" || fail "no main window"
grep -qx 'help Varnelo Help: Varnelo Help' <<<"$output" || fail "help document not shown"
echo "installed program: window and help document shown, quit with 0"
