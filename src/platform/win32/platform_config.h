// The Windows build's values of the names platform.h lists. Text inside the
// program is UTF-8; the services convert it to and from the system's UTF-16.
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

constexpr int READ_SIZE = 65536;

// A long log's skip takes a fraction of the time.
constexpr bool SEARCH_BY_WORDS = true;

// A whole line in one piece: calls sharing a console do not mix their
// lines.
constexpr int MESSAGE_SIZE = 4096;

constexpr bool LOCKS_ARE_SHARED = true;

// File names are not case-sensitive here.
constexpr bool FOLD_DIRECTORY_CASE = true;

constexpr bool DAY_STARTS = true;

// GetSystemTimeAsFileTime gives UTC, and MoveFileEx replaces a log.
constexpr bool INTERVALS = true;

// Taken from the system directory: never from the current directory or
// along PATH.
constexpr char INTERPRETER_NAME[] = "cmd.exe";

// cmd knows no such command or program.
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

// LOCALAPPDATA.
constexpr bool USER_LOG = KESTO_USER_LOG != 0;

// Files may be larger than 2 GB.
using file_offset = long long;

// A FILETIME's count of 100 nanoseconds since 1601.
using moment = unsigned long long;

// Windows keeps all that it needs of an open log with its handle.
struct log_state { };

}  // namespace platform

// Nothing is given back while the command runs: inlined where it helps.
#define KESTO_TRANSIENT
