#!/usr/bin/env bash
# The programs' own command lines, run as a user would in a fresh account: korvane's --help
# and --version without a display, quillon2-call's --register/--unregister and the hint of
# its "Class not registered" error, the bash completion, and the manual pages of the build.
# Usage: programs_test.sh BIN_DIR SOURCE_DIR [MAN_DIR]
set -u
bin=$1
src=$2
mandir=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
fail=0
check() { # check NAME EXPECTED-CODE PATTERN COMMAND...: exit code and a line of the output
    local name=$1 code=$2 pattern=$3 out rc
    shift 3
    out=$("$@" 2>&1)
    rc=$?
    if [ "$rc" -ne "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
        echo "FAIL $name: exit $rc (want $code), output:"; echo "$out"; fail=1
    fi
}

check "korvane --help" 0 '^usage: korvane \[FILE \| file://URL\]' env QT_QPA_PLATFORM=offscreen "$bin/korvane" --help
check "korvane -h" 0 '^usage: korvane' "$bin/korvane" -h
check "korvane --version" 0 '^korvane [0-9]+\.[0-9]+\.[0-9]{4}$' "$bin/korvane" --version
check "korvane -V" 0 '^korvane [0-9]' "$bin/korvane" -V

q="$bin/quillon2-call"
check "unregistered class" 1 'quillon2-call --register' "$q" Quillon2.Number Eval "2+3*4" --ref 0
check "unregistered class error" 1 'Class not registered' "$q" Quillon2.Number Eval "2+3*4" --ref 0
check "register the library beside it" 0 "^registered $bin/libQuillon2.so\$" "$q" --register
check "call after registering" 0 '^2=14$' "$q" Quillon2.Number Eval "2+3*4" --ref 0
check "unregister" 0 '^unregistered ' "$q" --unregister
check "call after unregistering" 1 'Class not registered' "$q" Quillon2.Number Eval "2+3*4" --ref 0
check "register a named library" 0 '^registered ' "$q" --register "$bin/libQuillon2.so"
check "call again" 0 '^True$' "$q" Quillon2.Number Eval "1+1" --ref 0
check "register a missing library" 1 'nothing-here.so' "$q" --register "$work/nothing-here.so"
check "register with two libraries" 2 '^usage: quillon2-call' "$q" --register a b
check "quillon2-call --help" 0 '--unregister \[LIBRARY\]' "$q" --help

# bash completion: what the words complete to, with korvane-cli of this build on PATH.
complete_words() { # complete_words WORD...: the candidates for the last word
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1/doc/completion/korvane-cli.bash"
        shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$src" "$@"
}
if [ -r /usr/share/bash-completion/bash_completion ]; then
    export PATH="$bin:$PATH"
    cd "$work" && mkdir -p sub && touch disks.vdb notes.txt
    "$bin/korvane-cli" create --force disks.vdb >/dev/null
    expect() { # expect "WORDS" WANTED...
        local words=$1 got
        shift
        got=$(eval "complete_words $words" | sort | tr '\n' ' ')
        for want in "$@"; do
            grep -qw -- "$want" <<<"$got" || { echo "FAIL completion of '$words': no $want in: $got"; fail=1; }
        done
    }
    expect "korvane-cli se" search
    expect "korvane-cli --" --help --version
    expect "korvane-cli search --e" --exit-status
    expect "korvane-cli search disks.vdb x --n" --native --null
    expect "korvane-cli create -" --force
    expect "korvane-cli info d" disks.vdb
    expect "korvane-cli add disks.vdb ''" C
    expect "korvane-cli help d" drives
    got=$(complete_words korvane-cli info n)
    [ -z "$got" ] || { echo "FAIL completion offered a file that is no catalogue: $got"; fail=1; }
fi

# A disk whose names hold control characters and a byte that is not UTF-8, recorded by add
# through a mapped folder: search -0 keeps the exact bytes for a pipe, escapes them for a terminal.
mkdir -p "$work/disk" "$XDG_CONFIG_HOME/Korvane"
touch "$work/disk/$(printf 'bell\a\033[2J\351.txt')"
printf '[Drives]\nK=%s\n' "$work/disk" >"$XDG_CONFIG_HOME/Korvane/Korvane.ini"
"$bin/korvane-cli" create --force "$work/odd.vdb" >/dev/null
check "add a mapped folder" 0 'recorded volume' "$bin/korvane-cli" add "$work/odd.vdb" K
piped=$("$bin/korvane-cli" search "$work/odd.vdb" '*.txt' -0 | od -An -c | tr -s ' \n' ' ')
want=$(printf 'k:\\bell\a\033[2J\351.txt\0' | od -An -c | tr -s ' \n' ' ')
[ "$piped" = "$want" ] || { echo "FAIL search -0 into a pipe: $piped, want $want"; fail=1; }
if command -v script >/dev/null; then
    shown=$(script -qec "'$bin/korvane-cli' search '$work/odd.vdb' '*.txt' -0" /dev/null | od -An -c | tr -s ' \n' ' ')
    want=$(printf 'k:\\\\bell\\x07\\x1b[2J\\xe9.txt\0' | od -An -c | tr -s ' \n' ' ')
    [ "$shown" = "$want" ] || { echo "FAIL search -0 on a terminal: $shown, want $want"; fail=1; }
fi

if [ -n "$mandir" ]; then
    for page in korvane korvane-cli quillon2-call; do
        check "man $page" 0 'EXIT STATUS' env MANWIDTH=80 man -l "$mandir/$page.1"
    done
    check "man korvane-cli names --exit-status" 0 'exit-status' env MANWIDTH=80 man -l "$mandir/korvane-cli.1"
fi
[ "$fail" -eq 0 ] && echo ok
exit "$fail"
