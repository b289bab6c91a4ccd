// The services the portable core takes from the machine. Each platform
// implements this header in one file under platform/; nothing else in the
// tree knows which platform it is built for. The capacities of the platform
// (longest key, longest log path) come from its platform_config.h.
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

// An open text file; at most one is open at a time, so the platform may keep
// its buffers in one place.
using text_file = int;

enum class open_mode {
    read,    // the file must exist
    create,  // created when missing, cut to zero length when it exists
    append,  // created when missing; any data from the first Ctrl-Z on is cut
             // off first, so what is appended is read back later
};

enum class open_result {
    opened,
    missing,  // read mode only: nothing exists at the path
    failed,   // anything else; failure_reason() says why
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

// Opens the text file at path. On opened, file is set.
open_result text_open(const char *path, open_mode mode, text_file &file);

// Reads the next piece of a line, as fgets does: at most size - 1 characters,
// stopping after a line end, which is kept as '\n', and a terminating zero.
// Carriage returns are dropped and a Ctrl-Z ends the data. Returns the
// number of characters stored, 0 at the end of the data, -1 when the read
// fails.
int text_gets(text_file file, char *buffer, int size);

// Writes text and a line end (carriage return, line feed). False when the
// data could not be written.
bool text_puts(text_file file, const char *text);

// Closes the file. False when data written earlier could not be stored.
bool text_close(text_file file);

// The last-write date and time of the open file, in local time. Returns 0,
// or -1 when it cannot be read or does not fit an ftime (before 1980, after
// 2107).
int getftime(text_file file, ftime &ft);

// Today's date, local time.
void getdate(date &d);

// Runs the command line key through the command interpreter
// (INTERPRETER_NAME) with the environment and standard streams of this
// program, and waits for it to end. Returns the interpreter's exit status,
// or -1 when it could not be started (failure_reason says why).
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
