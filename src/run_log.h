// The run log: opening and locking it, its day, the record of a command
// line, the take-out of a failed one, and the listing of today's lines.
#pragma once

#include "messages.h"
#include "platform.h"

namespace kesto {

// 1 when the file date ft and the date d name the same day, else 0; the time
// of day is not looked at.
int dates_match(const platform::ftime &ft, const platform::date &d);

bool same_day(const platform::date &a, const platform::date &b);

// True when the open run log was last written on the day today. A log
// whose date cannot be read counts as another day's.
bool written_on(platform::file_handle HisFile, const platform::date &today);

// What was being done with the run log when it failed.
enum class log_step { open, read, write, empty };

// Reports that the run log could not be used, and ends the run: starting the
// command without a record would start it again on every call.
[[noreturn]] void log_failed(log_step step, const char *DataFile, const char *hint = NO_TEXT);

// Opens the run log at DataFile and takes its lock for mode, waiting while
// another call holds it. Returns opened, read_only, missing, or busy when it
// gave up waiting (and said so); ends the run, with a message, when the log
// cannot be used. hint is what a refusal of the path tells the user to do.
// With create_directories, a log that cannot be created because directories
// on its way are missing is created once they have been made.
platform::open_result wait_for_lock(const char *DataFile, platform::open_mode mode, const char *hint,
                                    platform::file_handle &HisFile, bool create_directories = false);

// Says so when the open run log's lock does not reach the other machines
// that share its file system: their calls may start the command too.
void warn_of_local_locks(platform::file_handle HisFile, const char *DataFile);

// Closes the run log, with the lock. Ends the run when data written to it
// could not be stored.
void close_log(platform::file_handle HisFile, const char *DataFile);

// new_file, not_ran_today and append_file work on the run log open and
// locked as HisFile; DataFile, its path, is what their message names when
// one fails and ends the run.

// Empties the log.
void new_file(platform::file_handle HisFile, const char *DataFile);

// 0 when a line of the log, from its position on, equals CmdLine
// (a-z compared as A-Z, every line compared whole), 1 when none does.
int not_ran_today(const char *CmdLine, platform::file_handle HisFile, const char *DataFile);

// Adds CmdLine as the last line of the log, after a line end when
// its last line has none. Returns where its line begins.
platform::file_offset append_file(platform::file_handle HisFile, const char *DataFile, const char *CmdLine);

// Makes the record that this run wrote at line_start durable to scope
// before the command starts, so that a power cut cannot leave the command
// started and its record gone. When it cannot, takes the record back out
// and ends the run as a failed write does: the command does not start.
void commit_record(platform::file_handle HisFile, const char *DataFile, platform::file_offset line_start,
                   platform::flush_scope scope);

// Takes the line that this run recorded at line_start on the day
// recorded_on out of the log at DataFile again, under the lock, so that the
// next call starts the command again. Nothing is taken out when the log is
// missing, no longer that day's, or holds something else there. When the
// lock cannot be had in time, says that the line stays and ends the run.
void take_out(const char *DataFile, const char *CmdLine, platform::file_offset line_start,
              const platform::date &recorded_on);

// True when the log at DataFile is today's and holds CmdLine, as a run
// would find it; looked at under a shared lock, which this call keeps, with
// the log open, until the process ends. hint is what a refusal of its path
// tells the user to do.
bool ran_today(const char *DataFile, const char *hint, const char *CmdLine);

// Says on standard output whether CmdLine ran today, as ran_today found:
// "started today: " or "not started today: " and the command line as typed
// (the key without its closing blank).
void say_ran(bool ran, const char *CmdLine);

// Takes the line of today's log at DataFile that a run of CmdLine would
// find out of it, by take_out's cut or zero byte, so that the next call
// starts it. False when there was none, or no log, which is not created.
bool forget(const char *DataFile, const char *hint, const char *CmdLine);

// Prints the command lines of the log at DataFile when it is today's, as
// they were when the lock was taken, each as typed: without the one blank
// that ends every key. Nothing when it is missing or another day's. hint is what a refusal of its path tells the user
// to do.
void list_today(const char *DataFile, const char *hint);

}  // namespace kesto
