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
//   DAY_STARTS           bool: the day may begin at another time than
//                        midnight (--day-start, KESTO_DAY_START); else
//                        local_time need not give the minutes, nor its
//                        offset, and moment_before is never asked for
//   INTERVALS            bool: the clock tells the seconds since 1970 in
//                        UTC (utc_seconds) and a log can be replaced whole
//                        (replacement_open): --every works; else it is an
//                        unknown option, and neither is asked for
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
//   moment               a reading of the clock, as read_clock gives it and
//                        file_stamp gives it to a file
//   log_state            what the layer remembers of the run log's file
//                        (log_file)
// A service below that has nothing to do on a platform may be defined
// there inline, so that the core's calls of it cost nothing.
// And the macro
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

// A calendar date.
struct date {
    unsigned short da_year;  // the full year
    unsigned char da_day;    // 1-31
    unsigned char da_mon;    // 1-12
};

// The date of the year, month and day, in the order of their names.
constexpr date make_date(int year, int month, int day)
{
    return {static_cast<unsigned short>(year), static_cast<unsigned char>(day), static_cast<unsigned char>(month)};
}

// What the local wall clock reads at a moment.
struct wall_clock {
    date day;
    int minute;      // since the day's midnight
    int utc_offset;  // the minutes by which the clock is ahead of UTC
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

// An open file. The run log is read and written as raw bytes: its text
// form (line ends, Ctrl-Z) is the program's own, the same on every platform.
using file_handle = int;

// The run log's file as a call uses it: its path, which the placement of
// the log gives; once log_lock has opened it, its handle; and what the
// layer remembers of it (log_state, platform_config.h): where it was placed,
// how it was found when locked, the directories made for it. Every service
// on the log takes it.
struct log_file {
    const char *path;
    file_handle handle;
    log_state state;
};

// Makes log the log at path, not yet open, before any service takes it.
void log_at(log_file &log, const char *path);

// Where USER_LOG (platform_config.h) is true: puts the path of the run log
// kept among the user's own state files, with its terminating zero, into
// path, which holds size bytes, and makes log the log there, as log_at
// does, remembering where it was placed. Returns its length; 0
// (failure_reason() says why) when the environment names no such place, -1
// when the path does not fit. Only the environment is read: nothing is
// looked up or created.
int user_log_path(log_file &log, char *path, int size);

// Where USER_LOG is true: creates the missing directories on the way to
// the log, each for the user alone where the system keeps permissions;
// existing ones are left as they are. A home directory in which
// user_log_path placed the log is never made, also where XDG_STATE_HOME
// lies in it. False, with failure_reason() set, when one cannot be created.
// Called once log_lock has found them missing, which it says only where it
// would not give foreign.
bool make_directories(log_file &log);

enum class open_mode {
    read,    // an existing log, to look at: a shared lock
    change,  // an existing log, to read and write: an exclusive lock
    update,  // to read and write, created when missing: an exclusive lock
};

enum class open_result {
    opened,
    empty,         // update mode: the log was missing and this call created
                   // it, or it holds nothing, as one that an earlier call
                   // created and could not make durable; its first line is
                   // the log's first (record_kind)
    read_only,     // change and update modes: the log exists but may not be
                   // written; it is open for reading under a shared lock, and
                   // failure_reason() says why it may not be written until a
                   // service fails again
    missing,       // read and change modes: nothing exists at the path
    no_directory,  // update mode: a directory on the way to the path is
                   // missing; failure_reason() says so (where USER_LOG is
                   // false, refused may be given instead)
    foreign,       // update mode, where USER_LOG is true, for the log that
                   // user_log_path placed: the log, or the first directory
                   // made for it, would be made in a directory of another
                   // user's on the way from HOME or XDG_STATE_HOME;
                   // failure_reason() names that directory and its owner
    busy,          // another call holds the lock; nothing is open
    refused,       // the path cannot hold the user's log (its type, owner or
                   // links, a symbolic link, no permission, a read-only file
                   // system, a directory on the way missing where no_directory
                   // is not given): another path would do; failure_reason()
                   // says why
    failed,        // anything else (no descriptors left, an I/O error);
                   // failure_reason() says why
};

// Opens the run log and takes the lock that serialises, among all runs
// using it, each step that reads the log and then writes it, without
// waiting: busy when another run holds it. Every check that can refuse the
// file comes first, so that a log the program may not use is refused at
// once, whoever holds it: a regular file, and on hosts with several users
// one of the effective user's own, with no other link, not reached through
// a symbolic link. On opened, empty and read_only, the log is open: all
// reading and writing of it goes through the services below, and the lock
// is held until log_unlock, file_close or the end of the process. Where
// only one program runs at a time there is no lock and never busy.
open_result log_lock(log_file &log, open_mode mode);

// Releases the lock on the log file; it stays open for reading.
void log_unlock(log_file &log);

// True when the log's path still names the open log file, and not another
// file put in its place, or nothing, since it was locked. A path that
// cannot be looked up for another reason counts as naming it: the caller
// cannot tell.
bool log_still_at(const log_file &log);

// Where the system opens the file at path, an absolute path, by another
// name than its text (Windows, but for \\?\ paths, resolves "." and ".."
// and drops the blanks and dots that end the last name), puts that name in
// path, which holds LOG_PATH_SIZE bytes; else, and when it does not fit,
// leaves path as it is. Nothing is looked up.
void name_as_opened(char *path);

// True when path names a directory: by its text where the system reads it
// so whatever is there (POSIX: a last name that is empty, "." or "..";
// Windows: a separator at its end), else by one look at what it names, a
// symbolic link at its end not followed.
bool is_directory(const char *path);

// Waits about the given number of milliseconds, between tries of a lock
// that another run holds.
void pause(int milliseconds);

// The milliseconds since a moment fixed while the program runs, by a clock
// that only goes forward, whatever is done to the time of day, so that a
// wait for the lock is measured as it lasts, each try included. Only asked
// for where LOCKS_ARE_SHARED is true.
long long steady_milliseconds();

// Reads up to size bytes at the log's position. Returns the number read, 0
// at the end of the file, -1 when the read fails.
int file_read(log_file &log, char *buffer, int size);

// Writes length bytes at the log's position. False unless all were written.
bool file_write(log_file &log, const char *data, int length);

// Makes the log length bytes long and moves its position there. False when
// it cannot.
bool file_cut(log_file &log, file_offset length);

// Moves the log's position to offset, which lies within the file. False
// when it cannot.
bool file_seek(log_file &log, file_offset offset);

// What was last written to the open log, for file_flush to make durable
// what it needs.
enum class record_kind {
    further_line,    // a line added to this period's log
    period_first,    // the first line of a period, in a log that held
                     // another's: its date now says whose period it is
    log_first,       // the first line of a log found empty (log_lock): its
                     // name may not be in its directory for good yet
    line_taken_out,  // a line of this period's taken out again
};

// Makes what was written to the open log durable, so that a power cut after
// it returns cannot take it back: the bytes, and what else a record of that
// kind needs (its date, its name in its directory and the directories made
// for it). False, with failure_reason() set, when the system could not
// store it. Where closing a file stores it, nothing is done.
bool file_flush(log_file &log, record_kind kind);

// Closes the log. False when data written earlier could not be stored.
bool file_close(log_file &log);

// The clock's reading now.
moment read_clock();

// When the open log was last written. False when that cannot be read.
bool getftime(log_file &log, moment &written);

// What the local wall clock read at when, by the time-zone rules of that
// moment. False when the moment cannot be taken as a date of the calendar.
bool local_time(const moment &when, wall_clock &wall);

// The moment the given number of minutes before when; only asked for where
// DAY_STARTS is true.
moment moment_before(const moment &when, int minutes);

// Sets the open log's last-write and last-access times to when, a moment
// read_clock gave, so that the log's day is this machine's even where a file
// server dates each write by its own clock. Failures are ignored: the write
// has dated the file already, by the file system's clock.
void file_stamp(log_file &log, const moment &when);

// The seconds from 1970-01-01 00:00 UTC to when, a reading of read_clock,
// leap seconds not counted, as the system keeps them: the same on every
// machine, whatever its time zone and daylight saving. Only asked for where
// INTERVALS is true.
long long utc_seconds(const moment &when);

// The moment that many seconds after 1970-01-01 00:00 UTC, as local_time
// takes it. Only asked for where INTERVALS is true.
moment moment_of_utc(long long seconds);

// A log replaced whole: its new bytes go into a new file beside it, named
// as the log with "~" after it, which then takes the log's place in one
// step, so that a power cut or a kill leaves the one or the other at its
// path, never a mix. Only asked for where INTERVALS is true.

// Creates the replacement of the open log, which the caller has locked,
// empty, where no other file has its name, as a file server decides it
// (an exclusive create), and locks it as log_lock locks a log; all of it
// is then written with file_write, and replacement_install puts it in
// place. A replacement that a call which did not finish left there, and no
// longer holds, is removed first. opened, with replacement open; busy
// while another call holds the one there, about to put it in place: the
// caller decides again once it has; else refused, no_directory or failed,
// with failure_reason() set.
open_result replacement_open(const log_file &log, log_file &replacement);

// Puts the replacement, written whole, in the place of the log, which the
// caller holds open and locked: makes its bytes durable, lets go of the log
// (a file that is open may not be replaced, or only by moving it aside
// first: Windows, NFS), then puts the replacement in its place and makes
// its name durable. True once done: log is then the replacement, open and
// locked at the log's path; calls that locked the old file meanwhile find
// a replacement under way when they would make their own
// (replacement_open), or the file no longer at the path (log_still_at),
// and those that open the path wait for the replacement's lock. False,
// with failure_reason() set, when it could not be done: the log's path
// holds the old file, or, where only making the new name durable failed,
// the replacement cut to keep bytes (unless keep is -1), so that what
// follows them goes no further than the system's cache; the log may be
// closed by then, and the caller ends.
bool replacement_install(log_file &log, log_file &replacement, file_offset keep);

// Removes the replacement, which is not to be installed, and closes it.
void replacement_discard(log_file &replacement);

// True when an open of the log's path now gives the open log's file, as
// log_still_at tells; but where that look may be answered from this
// machine's cache of names (a client of a file server: NFS), an open by
// name is answered by the server as the name stands now. False where it
// gives another file or nothing, or cannot be made: the caller locks the
// log at its path again, which says why where it cannot. Only asked for
// where INTERVALS is true.
bool log_reopens_same(const log_file &log);

// The mount option under which the open log's locks stay on this machine
// although other machines share its file system, so that calls there do not
// see them ("nolock" on NFS, "nobrl" on SMB), with file_system set to the
// file system's name (three letters: "NFS", "SMB"). Every SMB mount may
// let a call on another machine miss a start, so every one is named: by
// nobrl, else by cache=loose, cache=singleclient or cache=ro, else by its
// cache mode ("cache=strict"). An empty text where locks reach every machine
// that can reach the log, or nothing can be found out.
const char *local_lock_option(const log_file &log, const char *&file_system);

// True when the log lies on a file system shared over a network (NFS),
// where a lock may still be held for a machine that is gone.
bool on_network_file_system(const log_file &log);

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
