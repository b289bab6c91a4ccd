// The options KESTO takes before the command, and the texts it shows: the
// banner, the usage screen and the help.
#pragma once

namespace kesto {

// The version line and an empty line, written at once: one system call.
inline constexpr char BANNER[] = "KESTO 1.0 - starts a command line at most once a day\n\n";

// What a refusal of an option tells the user to do.
inline constexpr char OPTIONS_HINT[] = " (kesto --help lists the options)";

// The options, as bits.
inline constexpr int QUIET = 1;  // no banner
inline constexpr int LIST = 2;   // print today's command lines
inline constexpr int FORCE = 4;  // start the command even when it ran today
inline constexpr int RETRY = 8;  // take the line out again when the command fails
inline constexpr int HELP = 16;  // the help of this host
inline constexpr int SHOW_VERSION = 32;
inline constexpr int STATUS = 64;   // say whether the command line was started today
inline constexpr int MARK = 128;    // record the command line without starting it
inline constexpr int FORGET = 256;  // take today's line of the command line out
inline constexpr int WITHOUT_COMMAND = LIST | HELP | SHOW_VERSION;

// The options that answer about the log instead of starting the command:
// they print no banner.
inline constexpr int ANSWERS = STATUS | MARK | FORGET;

// What the leading words of arglist that begin with "-" ask for.
struct option_words {
    int options;
    const char *without_command;  // the first word, as typed, of an option that takes no command
    int command;                  // the index of the command's first word
};

// Reads the options. False, with a message, on a word that names none, or
// one that cannot go with an option before it.
bool read_options(char *arglist[], option_words &words);

// Prints the usage screen.
void syntax();

// The help of this host: on DOS the usage screen followed by the options;
// elsewhere a usage line and the options, KESTO_LOG and the exit statuses.
// Either names the run log at log_path, or says that there is none when it
// is null (the message before it says why).
void help(const char *log_path);

}  // namespace kesto
