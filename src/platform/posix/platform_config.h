// Capacities and choices of the POSIX host build.
#pragma once

namespace platform {

// The longest command key is 32,767 characters; the buffer holds its
// terminating zero too.
constexpr int KEY_SIZE = 32768;

// A log path, and the directory part of the program's path, may be as long
// as the host lets a path be (PATH_MAX, terminator included).
constexpr int LOG_PATH_SIZE = 4096;
constexpr int DIR_SIZE = 4096;

// The run log is read in blocks of this many bytes.
constexpr int READ_SIZE = 65536;

// The log is searched a machine word at a time: a long log's skip takes a
// fraction of the time.
constexpr bool SEARCH_BY_WORDS = true;

// A message line is written in one piece up to this length, so that calls
// sharing a terminal do not mix their lines; a longer one in several.
constexpr int MESSAGE_SIZE = LOG_PATH_SIZE + 256;

// Closing a file leaves what was written to it in the system's cache,
// which a power cut loses: the log is flushed before the command starts.
constexpr bool FLUSH_NEEDED = true;

// Other runs may hold the log's lock, and a call waits for it.
constexpr bool LOCKS_ARE_SHARED = true;

// File names are case-sensitive here: upper-casing the directory part would
// name another directory, so only the log's own name is upper-cased.
constexpr bool FOLD_DIRECTORY_CASE = false;

// The command interpreter, by its fixed path: never looked up along PATH or
// in the current directory.
constexpr char INTERPRETER_NAME[] = "/bin/sh";

// The statuses with which the interpreter says that it found no command to
// run, or could not run it.
constexpr bool command_not_run(int status)
{
    return status == 127 || status == 126;
}

// The help is this host's own, and points to the manual page.
constexpr bool HELP_IS_USAGE_SCREEN = false;
constexpr char MANUAL[] = "man kesto";

// A program file that cannot be found is an error: taking the current
// directory instead would make one run log per directory.
constexpr bool REQUIRE_PROGRAM_PATH = true;

// Built with the CMake option KESTO_USER_LOG, the run log is each user's
// own among their state files (user_log_path) where KESTO_LOG is not set,
// for a copy installed for every user; without it, it lies beside the
// program file.
#ifndef KESTO_USER_LOG
#define KESTO_USER_LOG 0
#endif
constexpr bool USER_LOG = KESTO_USER_LOG != 0;

// A position in a file, or its length: files may be larger than 2 GB.
using file_offset = long long;

}  // namespace platform
