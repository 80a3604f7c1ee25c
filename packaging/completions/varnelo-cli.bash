# bash completion for varnelo-cli: its options, the values of --format and
# --resolver, and file names for FILE and --output. Needs no bash-completion
# helpers; bash-completion loads it on demand from its completions folder.

# The option that takes the word being completed as its value, if any:
# "-f ", "--format ", "--format=" (split at "=" by COMP_WORDBREAKS or not) or a
# cluster of short options ending in one that takes a value ("-cf ").
# Sets option, cur and prefix (what the value's completions start with).
_varnelo_cli_option()
{
    local prev=${COMP_WORDS[COMP_CWORD - 1]} i
    if [[ $cur == = && $prev == --?* ]]; then
        option=$prev cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --?*=* ]]; then
        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
    elif [[ $prev == --?* ]]; then
        option=$prev
    elif [[ $prev == -[!-]* ]]; then
        # The letters after the first that takes a value are that value.
        for ((i = 1; i < ${#prev}; i++)); do
            case ${prev:i:1} in
                [fojs]) ((i == ${#prev} - 1)) && option=-${prev:i:1}; return ;;
            esac
        done
    fi
}

_varnelo_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} option='' prefix='' i
    COMPREPLY=()

    # Options until "--"; after it every word is a file.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
    done
    if ((i == COMP_CWORD)); then
        _varnelo_cli_option
        case $option in
            -f | --format)
                mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "list tsv csv jsonl log" -- "$cur")
                return 0
                ;;
            --resolver)
                mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "auto dns system" -- "$cur")
                return 0
                ;;
            -j | --max-in-flight | -s | --server) return 0 ;;
            -o | --output) ;;
            *)
                if [[ $cur == -* ]]; then
                    mapfile -t COMPREPLY < <(compgen -W "-f --format -c --confirm -a --all-names
                        -r --ranges --crlf -o --output -j --max-in-flight -s --server --resolver
                        --thorough --progress -q --quiet -h --help -V --version" -- "$cur")
                    return 0
                fi
                ;;
        esac
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
}
complete -F _varnelo_cli varnelo-cli
