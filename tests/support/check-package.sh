#!/usr/bin/env bash
# Builds the Debian packages as `make package` does (varnelo, the window, and
# varnelo-cli), checks their control fields and file lists, runs lintian on them,
# then installs them in this private mount namespace (run-isolated.sh) over /usr
# and starts the installed window offscreen under window-probe: it must open and
# Help > Contents must show the installed help document. The installed
# varnelo-cli looks up an address with no display, and its package pulls no GUI
# library.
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
cli_deb=build-release/varnelo-cli_${version}_$(dpkg --print-architecture).deb
for package in "$deb" "$cli_deb"; do
    [ -f "$package" ] || fail "no $package"
    echo "package: $package"
done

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

# The command line's package: from the same source, with dependencies computed
# from its program, none of them a GUI library.
cli_field() { dpkg-deb -f "$cli_deb" "$1"; }
for name in Version Architecture Section Priority Maintainer Homepage; do
    [ "$(cli_field $name)" = "$(field $name)" ] || fail "varnelo-cli's $name is '$(cli_field $name)'"
done
[ "$(cli_field Package)" = varnelo-cli ] || fail "Package is '$(cli_field Package)'"
[ "$(cli_field Source)" = varnelo ] || fail "Source is '$(cli_field Source)'"
[ -z "$(cli_field Recommends)" ] || fail "varnelo-cli recommends $(cli_field Recommends)"
for library in libc6 libqt6core6 libstdc++6; do
    cli_field Depends | tr ',' '\n' | grep -q "^ *$library (>= " || fail "varnelo-cli's Depends lacks $library"
done
if cli_field Depends | grep -Eq 'libqt6(gui|widgets|opengl)|libgl1|libopengl|libegl|libx11|libxcb'; then
    fail "varnelo-cli depends on a GUI library: $(cli_field Depends)"
fi
[ "$(head -1 <<<"$(cli_field Description)")" = "find the host names of IP addresses in files or pipelines" ] ||
    fail "varnelo-cli's synopsis: $(cli_field Description)"
cli_files=$(dpkg-deb -c "$cli_deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
cli_expected=$(sort <<EOF2
-rwxr-xr-x root/root ./usr/bin/varnelo-cli
-rw-r--r-- root/root ./usr/share/doc/varnelo-cli/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/varnelo-cli/copyright
-rw-r--r-- root/root ./usr/share/man/man1/varnelo-cli.1.gz
-rw-r--r-- root/root ./usr/share/bash-completion/completions/varnelo-cli
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_varnelo-cli
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/varnelo-cli.fish
EOF2
)
[ "$cli_files" = "$cli_expected" ] || fail "varnelo-cli's file list differs:$(diff <(echo "$cli_expected") <(echo "$cli_files"))"
dpkg-deb -c "$cli_deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print } END { exit bad }' ||
    fail "varnelo-cli: directories not 0755"

# lintian: no error or warning left; overrides and lower tags shown.
lintian --display-info --pedantic --show-overrides --fail-on error,warning "$deb" "$cli_deb" || fail "lintian"

# Installed in this namespace only: the package's /usr laid over the system's.
root=$(mktemp -d)
mounted=
trap '[ -z "$mounted" ] || umount --lazy /usr; rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
dpkg -x "$cli_deb" "$root"
mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr ||
    skip "cannot lay the package over /usr (overlay mount in a private namespace)"
mounted=1
[ -x /usr/bin/varnelo ] || fail "/usr/bin/varnelo missing after install"
man=$(zcat /usr/share/man/man1/varnelo.1.gz)
grep -q "^\.TH VARNELO 1 .* \"Varnelo $version\"" <<<"$man" || fail "man page not of version $version"
changelog=$(zcat /usr/share/doc/varnelo/changelog.gz)
[[ "$changelog" == "varnelo ($version) "* ]] || fail "changelog: no entry for $version on top"
zcat /usr/share/man/man1/varnelo-cli.1.gz | grep -q "^\.TH VARNELO-CLI 1 .* \"Varnelo $version\"" ||
    fail "varnelo-cli's man page not of version $version"

# The installed command line, with no display: the hosts file names 127.0.0.1.
rows=$(printf '127.0.0.1\n' | env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    timeout 120 /usr/bin/varnelo-cli -f tsv) || fail "the installed varnelo-cli ended with $?"
[ "$rows" = "$(printf '127.0.0.1\tlocalhost\tname-found')" ] || fail "varnelo-cli gave: $rows"
[ "$(/usr/bin/varnelo-cli --version)" = "varnelo-cli $version" ] || fail "varnelo-cli --version"
echo "installed varnelo-cli: looked up with no display"

status=0
output=$(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
    LD_PRELOAD="$probe" timeout 120 /usr/bin/varnelo 2>&1) || status=$?
echo "$output"
[ "$status" -eq 0 ] || fail "the installed program ended with $status"
grep -qx 'window Varnelo' <<<"$output" || fail "no main window"
grep -qx 'help Varnelo Help: Varnelo Help' <<<"$output" || fail "help document not shown"
echo "installed program: window and help document shown, quit with 0"
