// The options KESTO takes before the command, and the texts it shows: the
// banner, the usage screen and the help.
#pragma once

namespace kesto {

// The version line and an empty line, written at once: one system call.
inline constexpr char BANNER[] = "KESTO 1.0 - starts a command line at most once a day\n\n";

// What a refusal of an option tells the user to do.
inline constexpr char OPTIONS_HINT[] = " (kesto --help lists the options)";

// The options, as bits.
inline constexpr int QUIET = 1;    // no banner
inline constexpr int LIST = 2;     // print today's command lines
inline constexpr int FORCE = 4;    // start the command even when it ran today
inline constexpr int RETRY = 8;    // take the line out again when the command fails
inline constexpr int HELP = 16;    // the usage screen and the options
inline constexpr int SHOW_VERSION = 32;
inline constexpr int WITHOUT_COMMAND = LIST | HELP | SHOW_VERSION;

// What the leading words of arglist that begin with "-" ask for.
struct option_words {
    int options;
    const char *without_command;  // the first word, as typed, of an option that takes no command
    int command;                  // the index of the command's first word
};

// Reads the options. False, with a message, on a word that names none.
bool read_options(char *arglist[], option_words &words);

// Prints the usage screen.
void syntax();

// The usage screen followed by the options.
void help();

}  // namespace kesto
