// The services the portable core takes from the machine. Each platform
// implements this header in its folder under platform/; nothing else in the
// tree knows which platform it is built for.
//
// Each platform's platform_config.h defines, in namespace platform, these
// names, with the reasons for its values:
//   KEY_SIZE             int: the longest command key and its terminator
//   LOG_PATH_SIZE        int: the longest log path and its terminator
//   DIR_SIZE             int: the longest directory part of the program's
//                        path and its terminator
//   READ_SIZE            int: the block in which the run log is read; it
//                        holds a whole line of the log
//   SEARCH_BY_WORDS      bool: the log is searched a machine word at a time,
//                        else a byte at a time
//   MESSAGE_SIZE         int: a message line is written in one piece up to
//                        this length, a longer one in several
//   LOCKS_ARE_SHARED     bool: other runs may hold the log's lock, and a call
//                        waits for it; else one program runs at a time
//   FLUSH_NEEDED         bool: a closed file may still lie in the system's
//                        cache, which a power cut loses: the log is flushed
//                        (file_flush) before the command starts
//   DAY_STARTS           bool: the day may begin at another time than
//                        midnight (--day-start, KESTO_DAY_START); else
//                        getdate need not give the minutes
//   FOLD_DIRECTORY_CASE  bool: the whole log path is upper-cased, not only
//                        the log's own name
//   INTERPRETER_NAME     char[]: the command interpreter spawn_interpreter
//                        runs, as messages name it
//   command_not_run      constexpr bool (int status): the interpreter's
//                        status says that it found no command to run
//   HELP_IS_USAGE_SCREEN bool: the help is the usage screen and the options
//   MANUAL               char[]: where the help points for more
//   REQUIRE_PROGRAM_PATH bool: a program file that cannot be found is an
//                        error, else the log lies in the current directory
//   USER_LOG             bool: where KESTO_LOG is not set, the log is the
//                        user's own among their state files (user_log_path),
//                        not the one beside the program file; built in with
//                        KESTO_USER_LOG where the platform has such a place
//   file_offset          a signed integer type: a position in a file, or its
//                        length
//   moment               a reading of the clock, as file_stamp gives it to a
//                        file
// and the macro
//   KESTO_TRANSIENT      marks the function of the core that runs only
//                        before the command: where main stays in memory
//                        while the command runs and the rest is given back
//                        (DOS), it must not be inlined into main
#pragma once

// Set by the build (the CMake option KESTO_USER_LOG) for a copy installed
// for every user.
#ifndef KESTO_USER_LOG
#define KESTO_USER_LOG 0
#endif

#include "platform_config.h"

namespace platform {

// A file's last-write date and time, packed as DOS keeps it.
struct ftime {
    unsigned ft_tsec : 5;  // seconds divided by two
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
// A failure does not stop the program: a closed standard output must not
// keep a command from starting. output_written tells of it.
void con_write(const char *text);

// How the writes of con_write since the program started went.
enum class output_state {
    written,      // all of every text, or nothing was written
    reader_gone,  // a reader that went away (a pipe closed) took no more
    failed,       // a write failed or fell short; failure_reason() says why
};
output_state output_written();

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

// Where USER_LOG (platform_config.h) is true: puts the path of the run log
// kept among the user's own state files, with its terminating zero, into
// path, which holds size bytes. Returns its length; 0 (failure_reason() says
// why) when the environment names no such place, -1 when the path does not
// fit. Only the environment is read: nothing is looked up or created.
int user_log_path(char *path, int size);

// Where USER_LOG is true: creates the missing directories on the way to
// the file at the absolute path, each for the user alone where the system
// keeps permissions; existing ones are left as they are. A home directory
// under which user_log_path placed the log is never made. False, with
// failure_reason() set, when one cannot be created.
bool make_directories(const char *path);

// An open file. The run log is read and written as raw bytes: its text
// form (line ends, Ctrl-Z) is the program's own, the same on every platform.
using file_handle = int;

enum class open_mode {
    read,    // an existing log, to look at: a shared lock
    change,  // an existing log, to read and write: an exclusive lock
    update,  // to read and write, created when missing: an exclusive lock
};

enum class open_result {
    opened,
    created,       // update mode, where a new file's name must be made durable
                   // on its own (file_flush): the log was missing and this call
                   // created it; else such a log is opened
    read_only,     // change and update modes: the log exists but may not be
                   // written; it is open for reading under a shared lock, and
                   // failure_reason() says why it may not be written until a
                   // service fails again
    missing,       // read and change modes: nothing exists at the path
    no_directory,  // update mode: a directory on the way to the path is
                   // missing; failure_reason() says so (where USER_LOG is
                   // false, refused may be given instead)
    busy,          // another call holds the lock; nothing is open
    refused,       // the path cannot hold the user's log (its type, owner or
                   // links, a symbolic link, no permission, a read-only file
                   // system, a directory on the way missing where no_directory
                   // is not given): another path would do; failure_reason()
                   // says why
    failed,        // anything else (no descriptors left, an I/O error);
                   // failure_reason() says why
};

// Opens the run log at path and takes the lock that serialises, among all
// runs using it, each step that reads the log and then writes it, without
// waiting: busy when another run holds it. Every check that can refuse the
// file comes first, so that a log the program may not use is refused at
// once, whoever holds it: a regular file, and on hosts with several users
// one of the effective user's own, with a single link, not reached through
// a symbolic link. On opened, created and read_only, file is set: all reading and
// writing of the log goes through it, and the lock is held until
// log_unlock, file_close or the end of the process. Where only one program
// runs at a time there is no lock and never busy.
open_result log_lock(const char *path, open_mode mode, file_handle &file);

// Releases the lock on the log file; it stays open for reading.
void log_unlock(file_handle file);

// True when path still names the open log file, and not another file put
// in its place, or nothing, since it was locked. A path that cannot be
// looked up for another reason counts as naming it: the caller cannot tell.
bool log_still_at(const char *path, file_handle file);

// Waits about the given number of milliseconds, between tries of a lock
// that another run holds.
void pause(int milliseconds);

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

// How much of what was written to the open log file_flush makes durable.
enum class flush_scope {
    data,   // the bytes and the length: the log's date was today's already
    date,   // and the last-write date, which says whose day the log is
    entry,  // and, for a log that log_lock created, its name in its
            // directory and the directories make_directories made for it
};

// Makes what was written to the open log at path durable to scope, so that
// a power cut after it returns cannot take it back. False, with
// failure_reason() set, when the system could not store it. Where
// FLUSH_NEEDED (platform_config.h) is false, closing the file stores it,
// and nothing is done.
bool file_flush(const char *path, file_handle file, flush_scope scope);

// Closes the file. False when data written earlier could not be stored.
bool file_close(file_handle file);

// The last-write date and time of the open file, in local time, its year
// taken into the window of window_year. Returns 0, or -1 when it cannot be
// read or lies 128 years or more away from today.
int getftime(file_handle file, ftime &ft);

// Today's date, local time, its year taken into the window of window_year,
// and the minutes since its midnight, by the local wall clock. Returns the
// moment of the clock's reading that gave them.
moment getdate(date &d, int &minute_of_day);

// Today's date alone, as getdate gives it.
inline moment getdate(date &d)
{
    int minute_of_day;
    return getdate(d, minute_of_day);
}

// Sets the open file's last-write and last-access times to when, a moment
// getdate gave, so that the log's day is this machine's even where a file
// server dates each write by its own clock. Failures are ignored: the write
// has dated the file already, by the file system's clock.
void file_stamp(file_handle file, const moment &when);

// The mount option under which the open log's locks stay on this machine
// although other machines share its file system, so that calls there do not
// see them ("nolock" on NFS, "nobrl" on SMB), with file_system set to the
// file system's name (three letters: "NFS", "SMB"); an empty text where
// locks reach every machine that can reach the log, or nothing can be found
// out.
const char *local_lock_option(file_handle file, const char *&file_system);

// True when path lies on a file system shared over a network (NFS), where a
// lock may still be held for a machine that is gone.
bool on_network_file_system(const char *path);

// Says that take_out is to run once the command has ended, whatever ends
// it: take_out and all it calls stay in memory while the command runs
// (where memory is given back to the command: DOS), and a hang-up or a
// request to terminate that reaches this program while the command runs is
// passed on to the command instead of ending this program (POSIX; the
// console's close, log-off and shut-down events on Windows).
void await_take_out();

// Runs the command key CmdLine through the command interpreter
// (INTERPRETER_NAME) with the environment and standard streams of this
// program, and waits for it to end. Returns the interpreter's exit status,
// never negative (a status that does not fit an int is given as the largest
// int), or -1 when it could not be started (failure_reason says why).
int spawn_interpreter(const char *CmdLine);

// Ends the process with the given exit status.
[[noreturn]] void exit_program(int status);

}  // namespace platform

// The program's own entry, called by the platform's start-up with the words of
// the command line; arglist[0] is the program file's full path (empty where
// the system does not tell it) and a null entry ends the vector.
namespace kesto {
int main(int argc, char *arglist[]);
}
