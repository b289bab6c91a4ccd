#!/usr/bin/env bash
# The shell completions as their shells load them: completions.sh SHELL
# COMPLETIONS_DIR KESTO. bash's is driven word by word through
# bash-completion; fish's through its own `complete -C`; zsh's is loaded
# and parsed by compinit. Skipped (status 77) where the shell is missing.
set -euo pipefail
shell=${1:?usage: completions.sh bash|zsh|fish COMPLETIONS_DIR KESTO}
source_dir=${2:?}
kesto=$(realpath "${3:?}")

skip() {
    echo "skipped: $*"
    exit 77
}

failures=0
# check NAME OFFERED... -- NOT_OFFERED... < the completions, one a line
check() {
    local name=$1 got word
    shift
    got=$(cat)
    while (($# > 0)) && [[ $1 != -- ]]; do
        grep -qxF -- "$1" <<<"$got" || { echo "FAIL $name: offers no $1"; failures=$((failures + 1)); }
        shift
    done
    (($# > 0)) && shift
    for word; do
        if grep -qxF -- "$word" <<<"$got"; then
            echo "FAIL $name: offers $word"
            failures=$((failures + 1))
        fi
    done
    echo "checked: $name"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto-completions-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Shells look for a command's completion only once it is found along PATH.
mkdir "$work/bin"
ln -s "$kesto" "$work/bin/kesto"
export HOME=$work XDG_CONFIG_HOME=$work/config PATH=$work/bin:$PATH

options=(-q --quiet -l --list -f --force -r --retry -s --status -m --mark --forget -h --help -V --version)

case $shell in
bash)
    loader=/usr/share/bash-completion/bash_completion
    [[ -f $loader ]] || skip "$loader is missing (Debian package bash-completion)"
    # Completes the words, the last one being completed, as bash does on Tab.
    complete_words() {
        bash -c 'source "$1" && source "$2" && shift 2 &&
                 COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" && COMP_POINT=${#COMP_LINE} &&
                 _kesto 2>/dev/null; printf "%s\n" "${COMPREPLY[@]}"' \
            _ "$loader" "$source_dir/kesto.bash" "$@"
    }
    check "the options" "${options[@]}" -- echo < <(complete_words kesto -)
    check "one option" --status -- --quiet < <(complete_words kesto --st)
    check "the command's name" echo -- --quiet < <(complete_words kesto -q ech)
    check "the command's own options" --all -- --quiet --retry < <(complete_words kesto -q -r ls --al)
    check "kesto as the command" --version -- --quiet < <(complete_words kesto -f kesto --ver)
    check "after --, no options of kesto's" -- --quiet < <(complete_words kesto -- --qu)
    ;;
zsh)
    command -v zsh >/dev/null || skip "zsh is missing (Debian package zsh)"
    cp "$source_dir/_kesto" "$work/"
    check "compinit loads it for kesto" _kesto < <(zsh -fc 'fpath=("$1" $fpath) &&
        autoload -Uz compinit && compinit -u -d "$1/zcompdump" && print -r -- $_comps[kesto] && autoload +X _kesto' \
        _ "$work" 2>&1)
    ;;
fish)
    command -v fish >/dev/null || skip "fish is missing (Debian package fish)"
    fish --no-execute "$source_dir/kesto.fish"
    mkdir -p "$work/share/fish/vendor_completions.d"
    cp "$source_dir/kesto.fish" "$work/share/fish/vendor_completions.d/"
    complete_words() {
        KESTO_LINE="$*" XDG_DATA_DIRS=$work/share:/usr/share fish -c 'complete -C "$KESTO_LINE"' | cut -f1
    }
    check "the options" "${options[@]}" -- echo < <(complete_words kesto -)
    check "one option" --status -- --quiet < <(complete_words kesto --st)
    check "the command's name" echo -- --quiet < <(complete_words kesto -q ech)
    check "the command's own options" --all -- --quiet --retry < <(complete_words kesto -q -r ls --al)
    ;;
*)
    echo "unknown shell $shell" >&2
    exit 2
    ;;
esac
((failures == 0))
