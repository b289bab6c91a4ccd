// The POSIX host build's values of the names platform.h lists.
#pragma once

namespace platform {

// A command key of up to 32,767 characters.
constexpr int KEY_SIZE = 32768;

// As long as the host lets a path be (PATH_MAX).
constexpr int LOG_PATH_SIZE = 4096;
constexpr int DIR_SIZE = 4096;

constexpr int READ_SIZE = 65536;

// A long log's skip takes a fraction of the time.
constexpr bool SEARCH_BY_WORDS = true;

// A whole line, the longest path in it, in one piece: calls sharing a
// terminal do not mix their lines.
constexpr int MESSAGE_SIZE = LOG_PATH_SIZE + 256;

constexpr bool LOCKS_ARE_SHARED = true;

// File names are case-sensitive here: upper-casing the directory part would
// name another directory.
constexpr bool FOLD_DIRECTORY_CASE = false;

constexpr bool DAY_STARTS = true;

// time() counts UTC seconds, and rename() replaces a log in one step.
constexpr bool INTERVALS = true;

// By its fixed path: never looked up along PATH or in the current
// directory.
constexpr char INTERPRETER_NAME[] = "/bin/sh";

// The shell found no command to run (127), or could not run it (126).
constexpr bool command_not_run(int status)
{
    return status == 127 || status == 126;
}

// The help is this host's own, and points to the manual page.
constexpr bool HELP_IS_USAGE_SCREEN = false;
constexpr char MANUAL[] = "man kesto";

// Taking the current directory instead would make one run log per
// directory.
constexpr bool REQUIRE_PROGRAM_PATH = true;

// XDG_STATE_HOME, or ~/.local/state.
constexpr bool USER_LOG = KESTO_USER_LOG != 0;

// Files may be larger than 2 GB.
using file_offset = long long;

// Seconds since 1970, as time_t holds them.
using moment = long long;

// What the POSIX layer remembers of the run log.
struct log_state {
    // Where user_log_path placed it: under XDG_STATE_HOME's text, or HOME's;
    // null for a log placed otherwise.
    const char *placed_under;
    // The file as the lock found it: its device, number and last-write
    // time, current until something is written to it.
    unsigned long long device, inode;
    long long written;
    bool status_current;
    // Something has been read from it since it was locked.
    bool read_from;
    // The directories that make_directories made on the way to it: the
    // name of each stands in its parent, which the log's first record makes
    // durable too.
    int directories_made;
};

// A reading of the clock is the seconds since 1970 in UTC.
inline long long utc_seconds(const moment &when)
{
    return when;
}
inline moment moment_of_utc(long long seconds)
{
    return seconds;
}
inline moment moment_before(const moment &when, int minutes)
{
    return when - minutes * 60LL;
}

// The system opens a path as its text reads.
inline void name_as_opened(char *) { }

}  // namespace platform

// Nothing is given back while the command runs: inlined where it helps.
#define KESTO_TRANSIENT
