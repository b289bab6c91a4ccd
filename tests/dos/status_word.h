// The exit status that the command tail of a COMMAND.COM of the tests' own
// names: its last word.
#pragma once

// The value of word when it is a decimal number below 256, else 0.
inline int status_named(const char *word)
{
    int value = 0;
    for (; *word >= '0' && *word <= '9'; ++word)
        value = value * 10 + (*word - '0');
    return *word == '\0' && value < 256 ? value : 0;
}

// The status that the last of the argument vector's argc words names (the
// first is the program's own path), 0 when there is none.
inline int status_named(int argc, char *arglist[])
{
    return argc > 1 ? status_named(arglist[argc - 1]) : 0;
}
