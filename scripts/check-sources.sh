#!/usr/bin/env bash
# Checks every C++ source: formatted by .clang-format, and no connect without a
# context object. Given a build folder, also runs clazy's connect checks on the
# translation units that connect, with that build's compile commands. Run by
# `make test`; `clang-format -i` fixes the first.
# Usage: check-sources.sh [BUILD_DIR]
set -euo pipefail
build=${1:+$(cd "$1" && pwd)}
cd "$(dirname "$0")/.."
mapfile -t sources < <(find core gui cli tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
clang-format --dry-run -Werror "${sources[@]}"
# clazy flags only a context-less connect whose lambda uses `this`; every other
# one (a lambda that captures pointers, a free function) is found here.
scripts/check-connects.py "${sources[@]}"

[ -n "$build" ] || exit 0
if ! command -v clazy-standalone >/dev/null; then
    echo "clazy-standalone not found: scripts/install-deps.sh installs clazy" >&2
    exit 1
fi
# The units that connect, directly or through one of our headers.
mapfile -t connecting < <(grep -lE '\bconnect\s*\(' "${sources[@]}")
pattern=$(printf '%s\n' "${connecting[@]}" | grep '\.h$' | xargs -rn1 basename | paste -sd'|')
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' |
    xargs grep -lE "\\bconnect\\s*\\(${pattern:+|#include \"(${pattern//./\\.})\"}")
checks=connect-3arg-lambda,connect-by-name,connect-non-signal,connect-not-normalized
checks+=,lambda-in-connect,lambda-unique-connection,old-style-connect,overloaded-signal
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${units[@]}" | xargs -P2 -n4 clazy-standalone -p "$build/compile_commands.json" \
    -checks="$checks" -header-filter="^$PWD/(core|gui|cli|tests|bench)/" >"$log" 2>&1 || true
if grep -E 'warning:|error:|Invalid check' "$log"; then
    exit 1
fi
