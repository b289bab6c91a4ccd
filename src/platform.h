// The services the portable core takes from the machine. Each platform
// implements this header in one file under platform/; nothing else in the
// tree knows which platform it is built for. The capacities of the platform
// (longest key, longest log path, the size of a read) come from its
// platform_config.h.
#pragma once

#include "platform_config.h"

namespace platform {

// A file's last-write date and time, packed as DOS keeps it.
struct ftime {
    unsigned ft_tsec : 5;   // seconds divided by two
    unsigned ft_min : 6;
    unsigned ft_hour : 5;
    unsigned ft_day : 5;    // 1-31
    unsigned ft_month : 4;  // 1-12
    unsigned ft_year : 7;   // years since 1980
};

// DOS file dates hold the years 1980-2107. A host whose clock reaches
// further gives getftime and getdate the year of that window that lies a
// multiple of 128 years away, so that dates_match still compares the days,
// and reports a file date 128 years or more away from today as unreadable.
constexpr int window_year(int year)
{
    return 1980 + ((year - 1980) % 128 + 128) % 128;
}

// A calendar date.
struct date {
    unsigned short da_year;  // the full year
    unsigned char da_day;    // 1-31
    unsigned char da_mon;    // 1-12
};

// Writes text to standard output, line ends in the platform's text form.
// Failures are ignored: a closed standard output must not change what the
// program does.
void con_write(const char *text);

// Writes text to standard error, as con_write does.
void err_write(const char *text);

// Why the last failing service of this header failed, in the platform's own
// words ("Permission denied"); valid until the next call of a service.
const char *failure_reason();

// Copies the value of the environment variable name, with its terminating
// zero, into buffer, which holds size bytes. Returns its length: 0 when the
// variable is unset or empty, -1 (buffer empty) when it does not fit.
int get_environment(const char *name, char *buffer, int size);

// True when path names the same file from any current directory (and, where
// there are drives, on any current drive).
bool is_absolute_path(const char *path);

// An open file. The run log is read and written as raw bytes: its text
// form (line ends, Ctrl-Z) is the program's own, the same on every platform.
using file_handle = int;

// A position in a file, or its length, is a file_offset, as wide as the
// platform's files need (platform_config.h).

enum class open_mode {
    read,    // an existing file, for reading
    create,  // for writing; created when missing, cut to zero length when it exists
    update,  // for reading and writing, from the start; created when missing
};

enum class open_result {
    opened,
    missing,  // read mode only: nothing exists at the path
    failed,   // anything else, a path that is not a regular file included;
              // failure_reason() says why
};

// Takes the exclusive lock that serialises, among all runs using the log at
// path, each step that reads the log and then writes it. mode is
// open_mode::update, which creates the log when it is missing, or
// open_mode::read, which gives missing and creates nothing. The lock is held
// until log_unlock or the end of the process; path must stay as it is until
// then. Fails (with a reason) when the
// log cannot be opened or is not a file the program may use: a regular
// file, and on hosts with several users one of the effective user's own,
// with a single link, not reached through a symbolic link. Where only one
// program runs at a time the lock is only that check.
open_result log_lock(const char *path, open_mode mode);

// Releases the lock taken by log_lock.
void log_unlock();

// Opens the regular file at path, with the checks of log_lock. On opened,
// file is set.
open_result file_open(const char *path, open_mode mode, file_handle &file);

// Reads up to size bytes at the file's position. Returns the number read, 0
// at the end of the file, -1 when the read fails.
int file_read(file_handle file, char *buffer, int size);

// Writes length bytes at the file's position. False unless all were written.
bool file_write(file_handle file, const char *data, int length);

// Makes the file length bytes long and moves its position there. False when
// it cannot.
bool file_cut(file_handle file, file_offset length);

// Moves the file's position to offset, which lies within the file. False
// when it cannot.
bool file_seek(file_handle file, file_offset offset);

// Closes the file. False when data written earlier could not be stored.
bool file_close(file_handle file);

// The last-write date and time of the open file, in local time, its year
// taken into the window of window_year. Returns 0, or -1 when it cannot be
// read or lies 128 years or more away from today.
int getftime(file_handle file, ftime &ft);

// Today's date, local time, its year taken into the window of window_year.
void getdate(date &d);

// Asks that take_out, and all it calls, stay in memory while the command
// runs, since it is to run once the command has ended. Only a platform that
// gives memory back to the command (DOS) does anything.
void keep_take_out();

// Runs the command line key through the command interpreter
// (INTERPRETER_NAME) with the environment and standard streams of this
// program, and waits for it to end. Returns the interpreter's exit status,
// never negative (a status that does not fit an int is given as the largest
// int), or -1 when it could not be started (failure_reason says why).
int spawn_interpreter(const char *key);

// Ends the process with the given exit status.
[[noreturn]] void exit_program(int status);

}  // namespace platform

// The program's own entry, called by the platform's start-up with the words of
// the command line; arglist[0] is the program file's full path (empty where
// the system does not tell it) and a null entry ends the vector.
namespace kesto {
int main(int argc, char *arglist[]);
}
