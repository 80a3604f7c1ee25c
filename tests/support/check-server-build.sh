#!/usr/bin/env bash
# A build without the window (VARNELO_GUI=OFF) stays free of the GUI: configured
# with CMake forbidden to find Qt6Gui and Qt6Widgets, it builds varnelo-cli and a
# core test, neither needs a GUI library, and its installation holds varnelo-cli's
# files and none of the window's. The scratch build is kept between runs (and
# compiled through ccache when there is one), so a run rebuilds only what changed.
# Usage: check-server-build.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER [WARNINGS_AS_ERRORS]
set -euo pipefail

source_dir=$1 build=$2 compiler=$3 werror=${4:-OFF}
fail() { echo "FAIL: $*" >&2; exit 1; }

options=(-DVARNELO_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Gui=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Widgets=ON
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror")
if command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$source_dir" -B "$build" "${options[@]}" >"$build.log" 2>&1 ||
    fail "configuring without the GUI: $(cat "$build.log")"
# Neither looked for nor found through another package.
if grep -E '^Qt6(Gui|Widgets|OpenGL)_DIR:PATH=/' "$build/CMakeCache.txt"; then
    fail "the build without the window found a Qt GUI package"
fi
cmake --build "$build" -j"$(nproc)" --target varnelo-cli tst_textfile varnelo_documents >"$build.log" 2>&1 ||
    fail "building without the GUI: $(tail -50 "$build.log")"

for program in "$build/cli/varnelo-cli" "$build/tests/tst_textfile"; do
    needed=$(readelf -d "$program" | grep NEEDED) || fail "readelf -d $program"
    grep -q '\[libQt6Core\.so' <<<"$needed" || fail "$program does not need Qt Core: $needed"
    if grep -E 'libQt6(Gui|Widgets|OpenGL)|libGL|libEGL|libX11|libxcb' <<<"$needed"; then
        fail "$program needs a GUI library"
    fi
    echo "no GUI library: $program"
done

# Installed: varnelo-cli with its man page, copyright and changelog, nothing else.
prefix=$build/install-tree
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >"$build.log" 2>&1 ||
    fail "cmake --install: $(cat "$build.log")"
installed=$(cd "$prefix" && find . -type f | sort)
expected=$(sort <<EOF
./bin/varnelo-cli
./share/bash-completion/completions/varnelo-cli
./share/doc/varnelo-cli/changelog.gz
./share/doc/varnelo-cli/copyright
./share/fish/vendor_completions.d/varnelo-cli.fish
./share/man/man1/varnelo-cli.1.gz
./share/zsh/vendor-completions/_varnelo-cli
EOF
)
[ "$installed" = "$expected" ] || fail "installed files:
$installed
expected:
$expected"
rm -rf "$prefix"
echo "installed: varnelo-cli, its man page, copyright and changelog"
