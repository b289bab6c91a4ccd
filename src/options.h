// The options KESTO takes before the command, and the texts it shows: the
// banner, the usage screen and the help.
#pragma once

#include "period.h"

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
inline constexpr int STATUS = 64;       // say whether the command line was started today
inline constexpr int MARK = 128;        // record the command line without starting it
inline constexpr int FORGET = 256;      // take today's line of the command line out
inline constexpr int PERIOD = 512;      // -p PERIOD: once a week or a month instead of a day
inline constexpr int DAY_START = 1024;  // --day-start HH:MM: the day begins then, not at midnight
// -e DURATION: at most once in a rolling interval instead of a period; 0
// where the clock tells no UTC, which makes --every an unknown option and
// leaves out all that it would do.
inline constexpr int EVERY = platform::INTERVALS ? 2048 : 0;
inline constexpr int WITHOUT_COMMAND = LIST | HELP | SHOW_VERSION;

// The options that answer about the log instead of starting the command:
// they print no banner.
inline constexpr int ANSWERS = STATUS | MARK | FORGET;

// What the leading words of arglist that begin with "-" ask for.
struct option_words {
    int options;
    const char *without_command;  // the first word, as typed, of an option that takes no command
    int command;                  // the index of the command's first word
    kesto::period period;         // -p's, a day without it
    // The text as typed of --day-start or of --every, which never go
    // together; null without either.
    union {
        const char *day_start;
        const char *every;
    };
};

// Reads the options. False, with a message, on a word that names none, one
// that cannot go with an option before it, or a period, a day start or an
// interval that is none or another than one given before.
bool read_options(char *arglist[], option_words &words);

// Prints the usage screen.
void syntax();

// The help of this host: on DOS the usage screen followed by the options;
// elsewhere a usage line and the options, KESTO_LOG and the exit statuses.
// Either names the run log at log_path, or says that there is none when it
// is null (the message before it says why); and the day start, day_start
// minutes after midnight, where it is not midnight, or the text of one that
// is not a time of day when day_start is -1.
void help(const char *log_path, int day_start, const char *day_start_text);

// The form of a day start, as messages name it.
inline constexpr char DAY_START_FORM[] = "H:MM or HH:MM (hours 0-23, minutes 00-59)";

}  // namespace kesto
