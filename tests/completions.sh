#!/usr/bin/env bash
# The shell completions as their shells load them: completions.sh SHELL
# COMPLETIONS_DIR KESTO. Each shell completes the lines of one table of
# cases: bash word by word through bash-completion; fish through its own
# `complete -C`; zsh, once compinit has loaded it, typed at on a terminal
# of its own (zpty). Skipped (status 77) where the shell is missing.
set -euo pipefail
shell=${1:?usage: completions.sh bash|zsh|fish COMPLETIONS_DIR KESTO}
source_dir=${2:?}
kesto=$(realpath "${3:?}")

skip() {
    echo "skipped: $*"
    exit 77
}

failures=0
# check NAME OFFERED NOT_OFFERED < the completions, one a line: each word of
# OFFERED (words part at blanks) must be among them, none of NOT_OFFERED.
check() {
    local name=$1 word
    local -a offered not_offered
    local -A got=()
    read -ra offered <<<"$2"
    read -ra not_offered <<<"${3-}"
    while IFS= read -r word; do
        [[ $word ]] && got[$word]=1
    done
    for word in "${offered[@]}"; do
        [[ ${got[$word]-} ]] || { echo "FAIL $name: offers no $word"; failures=$((failures + 1)); }
    done
    for word in "${not_offered[@]}"; do
        if [[ ${got[$word]-} ]]; then
            echo "FAIL $name: offers $word"
            failures=$((failures + 1))
        fi
    done
    echo "checked: $name"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto-completions-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Shells look for a command's completion only once it is found along PATH.
# Beside it a program of the test's own, and a file that is not one.
mkdir "$work/bin"
ln -s "$kesto" "$work/bin/kesto"
printf '#!/bin/sh\n' >"$work/bin/kesto-probe"
chmod +x "$work/bin/kesto-probe"
: >"$work/bin/kesto-plain"
export HOME=$work XDG_CONFIG_HOME=$work/config PATH=$work/bin:$PATH

# The cases, one a line: a name; the line typed before Tab, where a blank
# at the end begins an empty word; the words that must be offered; those
# that must not. Fields part at "|", words at blanks.
options='-q --quiet -l --list -f --force -r --retry -s --status -m --mark --forget -p --period --day-start -e --every -h -? --help -V --version'
answers='-s --status -m --mark --forget'
periods='day week month'
# After "--period=", fish offers the whole word; bash and zsh the part after "=".
case $shell in
fish) periods_after_equals='--period=day --period=week --period=month' ;;
*) periods_after_equals=$periods ;;
esac
shell_own=': [ ulimit times { ! if case while'
not_shell_own='[[ source declare shopt and abbr setopt autoload - function select then'
cases="
the options|kesto -|$options --|echo -
one option|kesto --st|--status|--quiet
-? as a help option|kesto -?|-?|--quiet
the command's name|kesto -q ech|echo|--quiet
the command's own options|kesto -q -r ls --al|--all|--quiet --retry
the command's own options after --|kesto -- ls --al|--all|--quiet
kesto as the command|kesto -f kesto --ver|--version|--quiet
after --, no options of kesto's|kesto -- --qu||--quiet
after --, no second --|kesto -q -- -||-- -q -?
no command after -l|kesto -l ||echo kesto-probe if
no command after -h|kesto -h ||echo kesto-probe if
no command after -?|kesto -? ||echo kesto-probe if
no command after --version|kesto -q --version ||echo kesto-probe if
after -l, the options that go with it|kesto -l -|-q --quiet -h -f -p --period --day-start|$answers --
after -h, the options|kesto -h -|-q -l -s -p --day-start|--
after -V, the options|kesto -V -|-q -p --period --day-start|--
after -s, none that cannot go with it|kesto -s -|-q -h --|-m --mark --forget -l --list -f --force -r --retry
after --mark, none that cannot go with it|kesto -q --mark -|-h --|-s --status --forget -l --list -f --force -r --retry
after --forget, none that cannot go with it|kesto --forget -|-q|-s --status -m --mark -l --list -f --force -r --retry
after -f, no answers|kesto -f -|-q -r|$answers
after -r, no answers|kesto -r -|-q -f|$answers
the commands: programs along PATH and /bin/sh's own|kesto -q |kesto-probe echo $shell_own|kesto-plain $not_shell_own
the . builtin (fish offers it only to a word that begins with a dot)|kesto -q .|.|
the command's name after --|kesto -- kesto-|kesto-probe|kesto-plain
after -p, the periods alone|kesto -p |$periods|echo kesto-probe if -q --
after -p, no options|kesto -p -||-q --quiet -p --period --
no period within -p's word|kesto -p||-pday -pweek -pmonth
after --period, the periods|kesto -l --period w|week|day month
after --period=, the periods|kesto --period=|$periods_after_equals|echo -q
after --day-start, nothing (a time is typed)|kesto --day-start ||$periods echo kesto-probe if
after --day-start, no options|kesto -q --day-start -||-q --quiet -p --
after -p week, -p takes week alone (another period is refused)|kesto -p week -p |week|day month
after -P (options in either case, as the program takes them), the periods|kesto -P |$periods|echo kesto-probe if -q --
after --PERIOD=, the periods|kesto --PERIOD=|$periods_after_equals|echo -q
after -Q, the options|kesto -Q -|-l -s -f -p --day-start --|echo
after -S, none that cannot go with it|kesto -S -|-q -h --|-m --mark --forget -l --list -f --force -r --retry
after --PERIOD=WEEK, -p takes week alone|kesto --PERIOD=WEEK -p |week|day month
after --every, nothing (an interval is typed)|kesto --every ||$periods echo kesto-probe if -q
after -e, no options|kesto -q -e -||-q --quiet -p --
after -e 12h, no period nor day start|kesto -e 12h -|-q -s -f|-p --period --day-start -e --every
after --every=12h, no period nor day start|kesto --every=12h -|-q -l|-p --period --day-start
after -p week, no interval|kesto -p week -|-q -s|-e --every
after --day-start 4:00, no interval|kesto --day-start 4:00 -|-q -f|-e --every
after --period=month, no interval|kesto --period=month -|-q|-e --every
the command after -e 12h|kesto -q -e 12h ech|echo|12h
the command after -p week|kesto -p week ech|echo|week
the command's own options after --period=week and --day-start 4:00|kesto --period=week --day-start 4:00 ls --al|--all|--quiet --period
"

# check_cases: every case of the table, its line completed by
# complete_line LINE, which prints what the shell offers, one a line.
check_cases() {
    local name typed offered not_offered got
    while IFS='|' read -r name typed offered not_offered; do
        [[ $name ]] || continue
        if got=$(complete_line "$typed"); then
            check "$name" "$offered" "$not_offered" <<<"$got"
        else
            echo "FAIL $name: $shell did not complete it"
            failures=$((failures + 1))
        fi
    done <<<"$cases"
}

case $shell in
bash)
    loader=/usr/share/bash-completion/bash_completion
    [[ -f $loader ]] || skip "$loader is missing (Debian package bash-completion)"
    # Completes the line's last word, as bash does on Tab: its words part
    # at blanks, and "=" and ":" are words of their own.
    complete_line() {
        local -a words
        local line=${1//=/ = }
        read -ra words <<<"${line//:/ : }"
        [[ $1 == *" " ]] && words+=("")
        bash -c 'source "$1" && source "$2" && COMP_LINE=$3 && shift 3 &&
                 COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_POINT=${#COMP_LINE} &&
                 _kesto 2>/dev/null; printf "%s\n" "${COMPREPLY[@]}"' \
            _ "$loader" "$source_dir/kesto.bash" "$1" "${words[@]}"
    }
    check_cases
    ;;
zsh)
    command -v zsh >/dev/null || skip "zsh is missing (Debian package zsh)"
    cp "$source_dir/_kesto" "$work/"
    check "compinit loads it for kesto" _kesto < <(zsh -fc 'fpath=("$1" $fpath) &&
        autoload -Uz compinit && compinit -u -d "$1/zcompdump" && print -r -- $_comps[kesto] && autoload +X _kesto' \
        _ "$work" 2>&1)
    zsh -fc 'zmodload zsh/zpty' || skip "zsh has no zsh/zpty module"
    # typist.zsh DIR types each line it reads, and Tab, into an interactive
    # zsh on a terminal of its own, completing with DIR/_kesto; compadd,
    # wrapped, writes each word it offers to DIR/offered. It prints them,
    # one a line, and "<typed>" after them.
    cat >"$work/typist.zsh" <<'EOF'
zmodload zsh/zpty
zpty -b typist zsh -f -i
zpty -w typist "fpath=(${(q)1} \$fpath) offered=${(q)1}/offered"
zpty -w typist 'autoload -Uz compinit && compinit -u -d $fpath[1]/zcompdump'
# Tab only completes: no list, no menu to answer.
zpty -w typist 'unsetopt auto_list list_ambiguous'
# The words that compadd adds, unquoted; not when it only tries them (-O, -A, -D).
zpty -w typist 'compadd() {
    local -a added
    if (( ${${@[1,(i)(-|--)]}[(I)-[^-]#[OAD]*]} )); then builtin compadd "$@"; return; fi
    builtin compadd -A added "$@"
    print -rl -- "${(@Q)added}" >>$offered
    builtin compadd "$@"
}'
# Tab, and then a mark on the terminal that it is done (written in two
# pieces, so that the echo of this line is no such mark).
zpty -w typist '_typist_tab() { zle complete-word; print -r "<tab-""done>" >/dev/tty; }'
zpty -w typist 'zle -N _typist_tab && bindkey "^I" _typist_tab'
while IFS= read -r line; do
    : >$1/offered
    zpty -w -n typist "$line"$'\t'
    zpty -r typist typed '*<tab-done>*'
    # The line emptied for the next one.
    zpty -w -n typist $'\C-u'
    print -r -- "$(<$1/offered)"
    print -r -- "<typed>"
done
zpty -d typist
EOF
    coproc typist { exec zsh -f "$work/typist.zsh" "$work"; }
    complete_line() {
        local word
        printf '%s\n' "$1" >&"${typist[1]}"
        while IFS= read -r -t 20 word <&"${typist[0]}"; do
            [[ $word == "<typed>" ]] && return
            printf '%s\n' "$word"
        done
        return 1
    }
    check_cases
    kill "$typist_PID" 2>/dev/null || true
    wait "$typist_PID" 2>/dev/null || true
    ;;
fish)
    command -v fish >/dev/null || skip "fish is missing (Debian package fish)"
    fish --no-execute "$source_dir/kesto.fish"
    mkdir -p "$work/share/fish/vendor_completions.d"
    cp "$source_dir/kesto.fish" "$work/share/fish/vendor_completions.d/"
    complete_line() {
        KESTO_LINE=$1 XDG_DATA_DIRS=$work/share:/usr/share fish -c 'complete -C "$KESTO_LINE"' | cut -f1
    }
    check_cases
    ;;
*)
    echo "unknown shell $shell" >&2
    exit 2
    ;;
esac
((failures == 0))
