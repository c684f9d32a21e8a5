# bash completion for korvane-cli: the commands, each command's options, catalogue files
# (*.vdb), drive letters (from `korvane-cli drives`) and volume numbers (from `info`).

_korvane_cli()
{
    local cur prev words cword
    _init_completion -s || return

    local commands="create info query compact drives add verify export search help"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local cmd=${words[1]}
    local valued="--volume|--limit|--id|--description"

    # The positional arguments before the word being completed.
    local i positional=()
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && continue
        [[ ${words[i]} == -?* ]] && continue
        [[ ${words[i - 1]} == @($valued) ]] && continue
        positional+=("${words[i]}")
    done

    case $prev in
        --volume)
            [[ ${positional[0]-} ]] &&
                COMPREPLY=($(compgen -W "$(korvane-cli info -- "${positional[0]}" 2>/dev/null | cut -f2)" -- "${cur^^}"))
            return
            ;;
        --limit | --id | --description) return ;;
    esac

    if [[ $cur == -* ]]; then
        local opts
        case $cmd in
            create) opts="--force" ;;
            info | drives | query) opts="--json" ;;
            add) opts="--description --id --checksums --archives" ;;
            verify) opts="--id --json" ;;
            export) opts="--volume --archives" ;;
            search) opts="--volume --limit --json --null --native --exit-status" ;;
        esac
        COMPREPLY=($(compgen -W "$opts -- --help --version" -- "$cur"))
        return
    fi

    local n=${#positional[@]}
    case $cmd in
        help)
            ((n == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
        drives) return ;;
        add | verify)
            if ((n == 1)); then
                COMPREPLY=($(compgen -W "$(korvane-cli drives 2>/dev/null | cut -f1)" -- "${cur^^}"))
                return
            fi
            ;;
        export)
            if ((n == 1)); then
                _filedir
                return
            fi
            ;;
    esac
    ((n == 0)) && _filedir vdb
}
complete -F _korvane_cli korvane-cli
