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

// Takes the exclusive lock that serialises the read-decide-record step of
// all runs using the log at path, creating the log when it is missing. It is
// held until log_unlock or the end of the process. Fails (with a reason)
// when the log cannot be opened or is not a regular file. Where only one
// program runs at a time the lock is only that check.
bool log_lock(const char *path);

// Releases the lock taken by log_lock.
void log_unlock();

// An open file. The run log is read and written as raw bytes: its text
// form (line ends, Ctrl-Z) is the program's own, the same on every platform.
using file_handle = int;

// A position in a file, or its length.
using file_offset = long long;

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

// Opens the regular file at path. On opened, file is set.
open_result file_open(const char *path, open_mode mode, file_handle &file);

// Reads up to size bytes at the file's position. Returns the number read, 0
// at the end of the file, -1 when the read fails.
int file_read(file_handle file, char *buffer, int size);

// Writes length bytes at the file's position. False unless all were written.
bool file_write(file_handle file, const char *data, int length);

// Makes the file length bytes long and moves its position there. False when
// it cannot.
bool file_cut(file_handle file, file_offset length);

// Closes the file. False when data written earlier could not be stored.
bool file_close(file_handle file);

// The last-write date and time of the open file, in local time. Returns 0,
// or -1 when it cannot be read or does not fit an ftime (before 1980, after
// 2107).
int getftime(file_handle file, ftime &ft);

// Today's date, local time.
void getdate(date &d);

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
