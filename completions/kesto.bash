# bash completion for kesto: its options, then the command it starts and
# that command's own arguments.

# kesto's options, one a line in each list.
_kesto_options='
-q --quiet
-l --list
-f --force
-r --retry
-s --status
-m --mark
--forget
-h --help
-V --version
--
'

_kesto()
{
    local cur prev words cword
    _init_completion || return

    # The first word that does not begin with "-", or the one after "--",
    # begins the command.
    local i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --)
            ((i++))
            break
            ;;
        -*) ;;
        *) break ;;
        esac
    done
    if ((i == cword)) && [[ $cur == -* && ${words[i - 1]} != -- ]]; then
        COMPREPLY=($(compgen -W "$_kesto_options" -- "$cur"))
        return
    fi
    _command_offset "$i"
}
complete -F _kesto kesto
