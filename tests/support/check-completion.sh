#!/usr/bin/env bash
# varnelo-cli's shell completions: the bash script, run as bash runs it on Tab
# (COMP_WORDS and COMP_CWORD set, its function called, COMPREPLY read), offers
# every option of `varnelo-cli --help`, the values of --format and --resolver,
# and file names. The zsh and fish scripts name every long option too, and pass
# their shell's syntax check where that shell is installed.
# Usage: check-completion.sh VARNELO_CLI COMPLETIONS_DIR
set -euo pipefail

cli=$1 dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# What the bash script completes WORD... to (the last word is the one under
# the cursor), one per line, sorted, in a folder of a few files.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir "$files/logs"
touch "$files/access.log" "$files/addresses.txt"
complete_words() {
    (cd "$files" && bash --norc --noprofile -c '
        source "$0"
        COMP_WORDS=(varnelo-cli "$@")
        COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        _varnelo_cli varnelo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' "$dir/varnelo-cli.bash" "$@") | sed '/^$/d' | sort
}
expect() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort)" ] ||
        fail "varnelo-cli $* <Tab>: got '$(tr '\n' ' ' <<<"$got")', expected '$expected'"
    echo "ok: varnelo-cli $* <Tab> -> $expected"
}

registered=$(bash --norc --noprofile -c 'source "$0"; complete -p varnelo-cli' "$dir/varnelo-cli.bash")
[ "$registered" = "complete -F _varnelo_cli varnelo-cli" ] || fail "registered as: $registered"

# Every option that --help lists, short and long, and no other.
options=$("$cli" --help | grep -Eo '^  -[^ ]+(, --[^ ]+)?' | tr -d ' ' | tr ',' '\n' |
    sed 's/=.*//;s/<.*//' | sort)
[ "$(wc -l <<<"$options")" -ge 20 ] || fail "few options in --help: $options"
expect "$(tr '\n' ' ' <<<"$options")" -
expect "$(grep '^--' <<<"$options" | tr '\n' ' ')" --
expect "--resolver" --res
expect "--confirm --crlf" -r --c

formats="list tsv csv jsonl log"
expect "$formats" -f ''
expect "$formats" --format ''
expect "$formats" --format = ''
expect "jsonl" --format = j
expect "--format=tsv" --format=t
expect "$formats" -cf ''
expect "auto dns system" --resolver ''
expect "dns" --resolver d
expect "system" --resolver = s
expect "" -j ''
expect "" --server ''

# File names: for FILE, for -o and after "--"; a value attached to a short
# option is that option's ("-oxf" writes to xf).
expect "access.log addresses.txt logs" ''
expect "access.log addresses.txt" -f tsv a
expect "access.log addresses.txt logs" -o ''
expect "logs" --output l
expect "access.log addresses.txt logs" -oxf ''
expect "" -- -

# zsh and fish: every long option named; their syntax where they are installed.
grep '^--' <<<"$options" | while read -r option; do
    grep -qF -e "${option}=" -e "${option}[" -e "${option}}" "$dir/_varnelo-cli" || fail "_varnelo-cli lacks $option"
    grep -q -- "-l ${option#--} " "$dir/varnelo-cli.fish" || fail "varnelo-cli.fish lacks $option"
done
if command -v zsh >/dev/null; then
    zsh -n "$dir/_varnelo-cli" || fail "zsh -n _varnelo-cli"
    echo "ok: zsh -n"
fi
if command -v fish >/dev/null; then
    fish -n "$dir/varnelo-cli.fish" || fail "fish -n varnelo-cli.fish"
    echo "ok: fish -n"
fi
