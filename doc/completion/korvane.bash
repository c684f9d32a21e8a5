# bash completion for korvane: its two options and catalogue files (*.vdb).

_korvane()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help --version --" -- "$cur"))
        return
    fi
    _filedir vdb
}
complete -F _korvane korvane
