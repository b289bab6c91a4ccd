// Capacities and choices of the Windows build. Text inside the program is
// UTF-8; the services convert it to and from the system's UTF-16.
#pragma once

namespace platform {

// CreateProcess takes a command line of at most 32,767 characters with its
// terminating zero, and the interpreter's line wraps the key in
// `cmd.exe /S /C "` and `"`: 16 characters. The key is counted in UTF-8 bytes,
// each of which stands for at most one UTF-16 character, so a key that fits
// here always fits the interpreter's line.
constexpr int KEY_SIZE = 32767 - 16;

// The longest path the system can name (32,767 characters and a terminator).
// Paths beyond MAX_PATH work where the system allows long paths, and fail
// with the system's own reason where it does not.
constexpr int LOG_PATH_SIZE = 32768;
constexpr int DIR_SIZE = 32768;

// The run log is read in blocks of this many bytes.
constexpr int READ_SIZE = 65536;

// The log is searched a machine word at a time: a long log's skip takes a
// fraction of the time.
constexpr bool SEARCH_BY_WORDS = true;

// A message line is written in one piece up to this length, so that calls
// sharing a console do not mix their lines; a longer one in several.
constexpr int MESSAGE_SIZE = 4096;

// Closing a file leaves what was written to it in the system's cache,
// which a power cut loses: the log is flushed before the command starts.
constexpr bool FLUSH_NEEDED = true;

// Other runs may hold the log's lock, and a call waits for it.
constexpr bool LOCKS_ARE_SHARED = true;

// File names are not case-sensitive here: the whole log path is upper-cased.
constexpr bool FOLD_DIRECTORY_CASE = true;

// The command interpreter, taken from the system directory: never from the
// current directory or along PATH.
constexpr char INTERPRETER_NAME[] = "cmd.exe";

// The status with which the interpreter says that it knows no such command
// or program.
constexpr bool command_not_run(int status)
{
    return status == 9009;
}

// The help is this host's own, and points to the README.
constexpr bool HELP_IS_USAGE_SCREEN = false;
constexpr char MANUAL[] = "README.md, which comes with kesto.exe";

// The system always tells the program's path; should it fail to, the run
// log is the one in the current directory, as on DOS.
constexpr bool REQUIRE_PROGRAM_PATH = false;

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

// A reading of the clock, as file_stamp gives it to a file: a FILETIME's 100-nanosecond count.
using moment = unsigned long long;

}  // namespace platform
