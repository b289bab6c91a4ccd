# fish completion for kesto: its options, then the command it starts and
# that command's own arguments.

# True while the command line has no command yet: every word after
# "kesto" begins with "-", and none is "--".
function __kesto_before_command
    for word in (commandline -opc)[2..-1]
        switch $word
            case -- --
                return 1
            case '-*'
            case '*'
                return 1
        end
    end
end

# kesto's options, one a line.
complete -c kesto -n __kesto_before_command -s q -l quiet -d 'No banner'
complete -c kesto -n __kesto_before_command -s l -l list -d "Print today's command lines"
complete -c kesto -n __kesto_before_command -s f -l force -d 'Start the command even when it was started today'
complete -c kesto -n __kesto_before_command -s r -l retry -d 'Take a failed command out of the log again'
complete -c kesto -n __kesto_before_command -s s -l status -d 'Say whether the command was started today'
complete -c kesto -n __kesto_before_command -s m -l mark -d 'Record the command for today without starting it'
complete -c kesto -n __kesto_before_command -l forget -d 'Take the command out of the log'
complete -c kesto -n __kesto_before_command -s h -l help -d 'Print the help'
complete -c kesto -n __kesto_before_command -s V -l version -d 'Print the version'

# The command, and then its own arguments as its own completion gives them.
complete -c kesto -x -a '(__fish_complete_subcommand)'
