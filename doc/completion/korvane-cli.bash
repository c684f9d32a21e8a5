# bash completion for korvane-cli: the commands, each command's options, catalogue files
# (*.vdb), drive letters (from `korvane-cli drives`) or folders and volume numbers (from `info`).

_korvane_cli()
{
    local cur prev words cword
    _init_completion -s || return

    local commands="create info query compact drives add watch verify export search duplicates single help"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local cmd=${words[1]}
    local valued="--volume|--limit|--id|--description|--min-size|--max-size|--newer|--older|--type|--also|--against"

    # The positional arguments before the word being completed.
    local i positional=()
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && continue
        [[ ${words[i]} == -?* ]] && continue
        [[ ${words[i - 1]} == @($valued) ]] && continue
        positional+=("${words[i]}")
    done

    case $prev in
        --volume | --against)
            [[ ${positional[0]-} ]] &&
                COMPREPLY=($(compgen -W "$(korvane-cli info -- "${positional[0]}" 2>/dev/null | cut -f2)" -- "${cur^^}"))
            return
            ;;
        --limit | --id | --description | --min-size | --max-size | --newer | --older) return ;;
        --type)
            COMPREPLY=($(compgen -W "f d" -- "$cur"))
            return
            ;;
        --also)
            _filedir vdb
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local opts
        case $cmd in
            create) opts="--force" ;;
            info | drives | query) opts="--json" ;;
            add) opts="--description --id --checksums --archives" ;;
            verify) opts="--id --json" ;;
            export) opts="--volume --archives" ;;
            search) opts="--volume --limit --min-size --max-size --newer --older --type --also --json --null --native --exit-status" ;;
            duplicates) opts="--min-size --volume --also --json" ;;
            single) opts="--volume --min-size --against --also --json" ;;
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
                _filedir -d # or a folder, mapped to a letter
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
