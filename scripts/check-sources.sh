#!/usr/bin/env bash
# Checks every C++ source: formatted by .clang-format, and no connect without a
# context object. Run by `make test`; `clang-format -i` fixes the former.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(find core gui cli tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
clang-format --dry-run -Werror "${sources[@]}"
scripts/check-connects.py "${sources[@]}"
