// The DOS build's values of the names platform.h lists.
#pragma once

namespace platform {

// A command tail holds at most 126 characters: " /C " and a key of at most
// 122 (the terminator makes 123). A longer key is refused before it is
// recorded, since COMMAND.COM could never be given it.
constexpr int KEY_SIZE = 123;

// DOS names a file by at most 79 characters; a directory, its drive left
// out, by at most 65 with the closing backslash.
constexpr int LOG_PATH_SIZE = 80;
constexpr int DIR_SIZE = 66;

// Half a sector, which holds the longest line; under -R the block stays in
// memory while the command runs, for the take-out, so it is kept small.
constexpr int READ_SIZE = 256;

// By bytes: a DOS log is short, and the 32-bit steps of a search by machine
// words cost more program than they save time.
constexpr bool SEARCH_BY_WORDS = false;

// Small pieces: one program runs at a time, so no other can mix its lines
// in, and they are built on the stack, which is small here.
constexpr int MESSAGE_SIZE = 40;

// One program runs at a time.
constexpr bool LOCKS_ARE_SHARED = false;

// File names are not case-sensitive.
constexpr bool FOLD_DIRECTORY_CASE = true;

// The day begins at midnight: a day start would not fit the program's size
// (README.DOC says so). -P works.
constexpr bool DAY_STARTS = false;

// DOS keeps the local time alone, with no zone to take it to UTC from, and
// an interval would not fit the program's size: --every is no option here
// (README.DOC says so).
constexpr bool INTERVALS = false;

// Looked for in the current directory, then along PATH.
constexpr char INTERPRETER_NAME[] = "COMMAND.COM";

// COMMAND.COM ends with a status of its own choosing, the same for a command
// it cannot find as for one that ran: none says that nothing ran.
constexpr bool command_not_run(int)
{
    return false;
}

// The help is the usage screen, as DOS users know it, with the options after
// it; README.DOC is the manual.
constexpr bool HELP_IS_USAGE_SCREEN = true;
constexpr char MANUAL[] = "README.DOC";

// DOS before 3.0 does not tell the program's path: the run log is then the
// one in the current directory.
constexpr bool REQUIRE_PROGRAM_PATH = false;

// DOS has one user: the run log lies beside the program file.
constexpr bool USER_LOG = false;

// A DOS file has at most 2 GB, and 32-bit numbers keep the code small.
using file_offset = long;

// A day is all DOS's clock is read for (DAY_STARTS is false), and DOS dates
// a file by that clock when it is closed: file_stamp has nothing to give it.
struct date;
using moment = date;

// One program runs at a time, and DOS keeps nothing more of a file than its
// handle.
struct log_state { };

// The services on the log that have nothing to do here, given inline, so
// that nothing is done to call them.
struct log_file;
enum class record_kind;

// Nothing holds the log's lock but this program, and nothing else can move
// the log while it runs.
inline void log_unlock(log_file &) { }
inline bool log_still_at(const log_file &)
{
    return true;
}

// DOS writes a file's buffers and its directory entry when it is closed,
// and the log is closed before the command starts.
inline bool file_flush(log_file &, record_kind)
{
    return true;
}

// DOS dates a file written to when it is closed, by its own clock: the
// clock read_clock reads. Only one program runs at a time, so there is
// neither another machine's clock nor another's lock to mind.
inline void file_stamp(log_file &, const moment &) { }

// DOS cuts a name to 8.3 and pads it with blanks, so that blanks typed at
// its end (COMMAND.COM's SET keeps them) are not part of it; they are kept
// here, for the program's size: a KESTO_LOG of a period's extension so
// typed escapes the refusal. "." and ".." after a file's name, which DOS
// takes for the file, give a period's log that it cannot open.
inline void name_as_opened(char *) { }

}  // namespace platform

// Given back to DOS, with the rest of the transient part (dos.ld), before
// the command starts.
#define KESTO_TRANSIENT [[gnu::noinline]]
