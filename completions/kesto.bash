# bash completion for kesto: its options, then the command it starts and
# that command's own arguments.

# kesto's options by what they go with: an answer about the log goes with no
# other answer and not with -l, -f or -r; -l, -h and -V take no command; a
# period and a day start do not go with an interval. -p, --period,
# --day-start, -e and --every take a value, the next word or, in the long
# form, after "=".
_kesto_answers=(-s --status -m --mark --forget)
_kesto_run_choices=(-l --list -f --force -r --retry)
_kesto_days=(-p --period --day-start)
_kesto_interval=(-e --every)
_kesto_others=(-q --quiet -h '-?' --help -V --version)

# What /bin/sh runs itself, beside the programs along PATH: the POSIX
# shell's builtins that dash has, and the keywords that begin a command.
_kesto_shell_words=(
    . : '[' alias bg break cd command continue echo eval exec exit export
    false fg getopts hash jobs kill printf pwd read readonly return set shift
    test times trap true type ulimit umask unalias unset wait
    '!' '{' case for if until while
)

# COMPREPLY+= the words among $@ that begin with $cur.
_kesto_add_matching()
{
    local word
    for word; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
    done
}

# The command's name: the programs along PATH and /bin/sh's own words; a
# word with a "/" in it, the executable files and directories it leads to.
_kesto_command_names()
{
    if [[ $cur == */* ]]; then
        compopt -o filenames
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -c -- "$cur"))
        return
    fi
    local -a dirs
    local -A programs
    local dir file globbing
    globbing=$(shopt -p nullglob failglob)
    shopt -s nullglob
    shopt -u failglob
    IFS=: read -ra dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        for file in "${dir:-.}/$cur"*; do
            [[ -f $file && -x $file ]] && programs[${file##*/}]=1
        done
    done
    eval "$globbing"
    for file in "${_kesto_shell_words[@]}"; do
        [[ $file == "$cur"* ]] && programs[$file]=1
    done
    COMPREPLY=("${!programs[@]}")
}

# _command_offset's argument for the command at words[$1]: bash parts
# COMP_WORDS at "=" and ":" too (--period=week, 04:00), which words keeps
# whole.
_kesto_comp_words_offset()
{
    local before joined='' j=0
    printf -v before %s "${words[@]:0:$1}"
    while ((${#joined} < ${#before} && j < ${#COMP_WORDS[@]})); do
        joined+=${COMP_WORDS[j++]}
    done
    echo "$j"
}

_kesto()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    # The first word that does not begin with "-", or the one after "--",
    # begins the command; the word after -p, --period, --day-start, -e or
    # --every is its value, whatever it begins with. The options before it,
    # as the program reads them (either case): an answer, if any; whether
    # -l, -f or -r came; whether an option that takes no command came; the
    # period given; whether a period or a day start came, or an interval;
    # the option whose value is being typed.
    local i answer='' run_choice='' without_command='' period='' days='' interval='' value_of=''
    for ((i = 1; i < cword; i++)); do
        case ${words[i],,} in
        --)
            ((i++))
            break
            ;;
        -p | --period | --day-start | -e | --every)
            if ((++i < cword)); then
                case ${words[i - 1],,} in
                -e | --every) interval=1 ;;
                --day-start) days=1 ;;
                *) days=1 period=${words[i],,} ;;
                esac
                continue
            fi
            value_of=${words[i - 1],,}
            break
            ;;
        --period=*)
            days=1
            period=${words[i]#*=}
            period=${period,,}
            ;;
        --day-start=*) days=1 ;;
        --every=*) interval=1 ;;
        -s | --status | -m | --mark | --forget) answer=${words[i],,} ;;
        -f | --force | -r | --retry) run_choice=1 ;;
        -l | --list) run_choice=1 without_command=1 ;;
        -h | '-?' | --help | -v | --version) without_command=1 ;;
        -*) ;;
        *) break ;;
        esac
    done
    if ((i < cword)); then
        _command_offset "$(_kesto_comp_words_offset "$i")"
        return
    fi
    COMPREPLY=()
    # --period=VALUE: prev and cur, the two sides of "=".
    if [[ $split == true && ${words[i - 1]} != -- ]]; then
        value_of=${prev,,}
    fi
    if [[ $value_of ]]; then
        # A period: the one given before, since another is refused, or any;
        # a time of day and an interval are typed.
        if [[ $value_of == @(-p|--period) ]]; then
            local each
            for each in day week month; do
                [[ ! $period || $each == "$period" ]] && _kesto_add_matching "$each"
            done
        fi
    elif [[ $cur == -* && ${words[i - 1]} != -- ]]; then
        _kesto_add_matching "${_kesto_others[@]}"
        [[ $interval ]] || _kesto_add_matching "${_kesto_days[@]}"
        [[ $days || $interval ]] || _kesto_add_matching "${_kesto_interval[@]}"
        if [[ ! $answer ]]; then
            [[ $run_choice ]] || _kesto_add_matching "${_kesto_answers[@]}"
            _kesto_add_matching "${_kesto_run_choices[@]}"
        else
            # The answer already given, in either of its names.
            case $answer in
            -s | --status) _kesto_add_matching -s --status ;;
            -m | --mark) _kesto_add_matching -m --mark ;;
            *) _kesto_add_matching --forget ;;
            esac
        fi
        [[ $without_command ]] || _kesto_add_matching --
    elif [[ ! $without_command ]]; then
        _kesto_command_names
        # What bash puts in place is the part after a ":".
        __ltrim_colon_completions "$cur"
    fi
}
complete -F _kesto kesto
