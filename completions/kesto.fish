# fish completion for kesto: its options, then the command it starts and
# that command's own arguments.

# The options before the word being completed, as the program reads them
# (either case; -s for --status, -h for -?), one a line, and then where that
# word stands: "option" while options may come, "period", "time" or
# "interval" as the value of -p or --period, of --day-start or of -e or
# --every (the word after it, whatever it begins with), "command" just
# after "--", "argument" once the command has
# begun. With --command, the words of the command that has begun instead;
# with --period, the period given, if any.
function __kesto_scan
    set -l options
    set -l place option
    set -l value
    set -l period
    set -l words (commandline -opc)[2..-1]
    for word in $words
        set -e words[1]
        if set -q value[1]
            test $value = period; and set period (string lower -- $word)
            set -e value
            continue
        end
        switch (string lower -- $word)
            case -p --period
                set value period
                set -a options -p
            case '--period=*'
                set period (string lower -- (string replace -r -- '^[^=]*=' '' $word))
                set -a options -p
            case --day-start
                set value time
                set -a options --day-start
            case '--day-start=*'
                set -a options --day-start
            case -e --every
                set value interval
                set -a options -e
            case '--every=*'
                set -a options -e
            case --
                set place command
                set -q words[1]; and set place argument
                break
            case -q --quiet
                set -a options -q
            case -l --list
                set -a options -l
            case -f --force
                set -a options -f
            case -r --retry
                set -a options -r
            case -s --status
                set -a options -s
            case -m --mark
                set -a options -m
            case --forget
                set -a options --forget
            case -h '-\?' --help
                set -a options -h
            case -v --version
                set -a options -v
            case '-*'
            case '*'
                set place argument
                set words $word $words
                break
        end
    end
    switch "$argv[1]"
        case --command
            printf '%s\n' $words
            return
        case --period
            set -q period[1]; and echo $period
            return
    end
    set -q value[1]; and set place $value
    printf '%s\n' $options $place
end

# True while OPTION may come: options may, and none before it cannot go with
# it. An answer about the log goes with no other answer and not with -l, -f
# or -r; a period and a day start go not with an interval; "--" comes only
# where a command may follow.
function __kesto_may_come --argument-names option
    set -l scan (__kesto_scan)
    test "$scan[-1]" = option; or return
    set -e scan[-1]
    set -l conflicts
    switch $option
        case -s -m --forget
            set conflicts -s -m --forget -l -f -r
            set -e conflicts[(contains -i -- $option $conflicts)]
        case -l -f -r
            set conflicts -s -m --forget
        case -p --day-start
            set conflicts -e
        case -e
            set conflicts -p --day-start -e
        case --
            set conflicts -l -h -v
    end
    for word in $scan
        contains -- $word $conflicts; and return 1
    end
    return 0
end

# What /bin/sh runs itself, beside the programs along PATH: the POSIX shell's
# builtins that dash has, and the keywords that begin a command.
set -g __kesto_shell_builtins . : '[' alias bg break cd command continue echo eval exec exit export \
    false fg getopts hash jobs kill printf pwd read readonly return set shift \
    test times trap true type ulimit umask unalias unset wait
set -g __kesto_shell_keywords '!' '{' case for if until while

# The command's name: the programs along PATH and /bin/sh's own words, or,
# for a word with a "/" in it, what fish completes there; then the command's
# own arguments as its own completion gives them. No command after -l, -h or
# -V.
function __kesto_complete_command
    set -l scan (__kesto_scan)
    set -l token (commandline -ct)
    switch $scan[-1]
        case argument
            __fish_complete_subcommand --commandline (__kesto_scan --command) $token
            return
        case option
            string match -q -- '-*' $token; and return
        case period time interval
            return
    end
    contains -- -l $scan; or contains -- -h $scan; or contains -- -v $scan; and return
    if string match -q -- '*/*' $token
        complete -C "$token"
        return
    end
    set -l files $PATH/$token*
    path filter -fx -- $files | path basename | sort -u | string replace -r -- '$' '\tProgram'
    string match -- "$token*" $__kesto_shell_builtins | string replace -r -- '$' '\tBuiltin of /bin/sh'
    string match -- "$token*" $__kesto_shell_keywords | string replace -r -- '$' '\tKeyword of /bin/sh'
end

# kesto's options, one a line.
complete -c kesto -n '__kesto_may_come -q' -s q -l quiet -d 'No banner'
complete -c kesto -n '__kesto_may_come -l' -s l -l list -d "Print today's command lines"
complete -c kesto -n '__kesto_may_come -f' -s f -l force -d 'Start the command even when it was started today'
complete -c kesto -n '__kesto_may_come -r' -s r -l retry -d 'Take a failed command out of the log again'
complete -c kesto -n '__kesto_may_come -s' -s s -l status -d 'Say whether the command was started today'
complete -c kesto -n '__kesto_may_come -m' -s m -l mark -d 'Record the command for today without starting it'
complete -c kesto -n '__kesto_may_come --forget' -l forget -d 'Take the command out of the log'
# The values of -p, --period and --day-start are completed below, as the
# program reads them: not in -pweek, and the option in either case; an
# interval is typed.
complete -c kesto -n '__kesto_may_come -p' -s p -l period -d 'Start the command at most once a day, week or month'
complete -c kesto -n '__kesto_may_come --day-start' -l day-start -d 'When the day begins, HH:MM, instead of midnight'
complete -c kesto -n '__kesto_may_come -e' -s e -l every -d 'Start the command at most once in a rolling interval: 30m 12h 13d 2w'
complete -c kesto -n '__kesto_may_come -h' -s h -s '?' -l help -d 'Print the help'
complete -c kesto -n '__kesto_may_come -v' -s V -l version -d 'Print the version'
complete -c kesto -n '__kesto_may_come --; and string match -q -- "-*" (commandline -ct)' -a '\--' \
    -d 'End of the options: the next word begins the command'

# The periods that may follow -p or --period, each after PREFIX: the one
# given before, since another is refused, or any.
function __kesto_periods --argument-names prefix
    set -l given (__kesto_scan --period)
    for period in day week month
        if not set -q given[1]; or test $period = $given
            echo "$prefix$period"
        end
    end
end

# The period after -p or --period, or in --period=PERIOD; after --day-start
# a time of day is typed.
complete -c kesto -n 'test (__kesto_scan)[-1] = period' -x -a '(__kesto_periods)' -d Period
complete -c kesto -n '__kesto_may_come -p; and string match -qi -- "--period=*" (commandline -ct)' -x \
    -a '(__kesto_periods --period=)' -d Period

# The command, and then its own arguments.
complete -c kesto -x -a '(__kesto_complete_command)'
