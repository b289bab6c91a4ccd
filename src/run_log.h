// The run log: opening and locking it, its day, the record of a command
// line and the take-out of a failed one.
#pragma once

#include "messages.h"
#include "period.h"
#include "platform.h"

namespace kesto {

// How the run log's path was found.
enum class log_origin {
    named,           // KESTO_LOG
    user_state,      // among the user's own state files (USER_LOG)
    beside_program,  // KESTO.LOG beside the program file
};

// The run log as a call uses it: its file, which carries its path, so that
// what goes wrong with the log is said naming it.
struct run_log {
    platform::log_file HisFile;
    const char *hint;  // what a refusal of the path tells the user to do
    log_origin origin;
    kesto::period period;  // that a command line starts at most once in
    int day_start;         // minutes after midnight at which its days begin
};

// The first byte of a line taken back out of the log: no key holds it, so
// no key equals the line any more.
inline constexpr char TAKEN_OUT = '\0';

// The block through which the run log is read, by one reader at a time; it
// also holds a whole line of the log, line end and the bytes around it
// included, when a line is taken out.
extern char log_block[platform::READ_SIZE];

// True when the open run log was last written in the log's period that
// holds the day today (as period_today gives it). A log whose date cannot
// be read counts as another period's.
bool written_on(run_log &log, const platform::date &today);

// The day that the clock's reading belongs to by the log's day start; when
// is its moment.
platform::date period_today(const run_log &log, platform::moment &when);

// What was being done with the run log when it failed.
enum class log_step {
    open,
    refused,  // opening it, refused where another path would do: the hint says which
    read,
    write,
    empty,
};

// Reports that the run log could not be used, and ends the run: starting the
// command without a record would start it again on every call.
[[noreturn]] void log_failed(log_step step, const run_log &log);

// The waiting of a call for the lock of the log, which another call holds,
// or for a replacement of the log that another is putting in place: it
// tries again after pauses that grow from the first, FIRST_PAUSE_MS.
inline constexpr int FIRST_PAUSE_MS = 5;
struct lock_wait {
    long long began;  // when a try first found the log held, -1 before
    bool told;        // the call has said that it waits
    int pause_ms;     // the pause before the next try
};

// Pauses before the next try, having said that the call waits once it has
// waited a while (2 seconds). False, having said that it gives up (and, on
// NFS, that a machine that is gone may hold the lock), once it has waited
// too long (60 seconds; less in a test build): the caller ends.
bool wait_once_more(const run_log &log, lock_wait &wait);

// Opens the run log and takes its lock for mode, waiting while another
// call holds it. Returns opened, created, read_only, missing, or busy when
// it gave up waiting (and said so); ends the run, with a message, when the
// log cannot be used. The user's own log among their state files is created
// once the directories missing on its way have been made.
platform::open_result wait_for_lock(run_log &log, platform::open_mode mode);

// Opens the log under the lock for mode, as wait_for_lock does, and ends
// the run when it gave up waiting: opened, empty, read_only or missing.
platform::open_result lock_log(run_log &log, platform::open_mode mode);

// True when the open log was last written in the period of now; when is
// the moment of that now.
bool written_today(run_log &log, platform::moment &when);

// Says so when the open run log's lock does not reach the other machines
// that share its file system: their calls may start the command too.
void warn_of_local_locks(const run_log &log);

// Closes the run log, with the lock. Ends the run when data written to it
// could not be stored.
void close_log(run_log &log);

// Closes the run log on which a run decision was made, as close_log does.
// False when the decision recorded a line (recorded) and the log's path no
// longer names the file it was recorded in: another call may have locked
// the file put in its place, and the decision is to be made again on that.
bool close_decided(run_log &log, bool recorded);

// new_file, not_ran_today and append_file work on the run log open and
// locked; when one fails, it ends the run with a message.

// Empties the log.
void new_file(run_log &log);

// 0 when a line of the log, from its position on, equals CmdLine
// (a-z compared as A-Z, every line compared whole), 1 when none does.
int not_ran_today(const char *CmdLine, run_log &log);

// Adds CmdLine as the last line of the log, after a line end when its last
// line has none. Returns where its line begins.
platform::file_offset append_file(run_log &log, const char *CmdLine);

// The length of the data of the open log: up to its first Ctrl-Z, the
// file's end when it has none. Ends the run when the log cannot be read.
platform::file_offset data_length(run_log &log);

// Dates the record of kind that this run wrote at line_start by when, the
// clock's reading that decided its period (not a file server's), and makes
// it durable before the command starts, so that a power cut cannot leave
// the command started and its record gone. When it cannot, takes the
// record back out and ends the run as a failed write does: the command does
// not start.
void commit_record(run_log &log, platform::file_offset line_start, platform::record_kind kind,
                   const platform::moment &when);

// Takes the line that this run recorded at line_start on the day
// recorded_on out of the log again, under the lock, so that the next call
// starts the command again. Nothing is taken out when the log is missing,
// no longer that day's, or holds something else there. When the lock
// cannot be had in time, says that the line stays and ends the run.
void take_out(const run_log &log, const char *CmdLine, platform::file_offset line_start,
              const platform::date &recorded_on);

// True when the log is today's and holds CmdLine, as a run would find it;
// looked at under a shared lock, which this call keeps, with the log open,
// until the process ends.
bool ran_today(run_log &log, const char *CmdLine);

// Says on standard output whether CmdLine ran in the time that words name,
// as ran_today found for a period: "started today: " or "not started
// today: " ("this week", "in the last 12h") and the command line as typed
// (the key without its closing blank).
void say_ran(const char *words, bool ran, const char *CmdLine);

// Takes the line of today's log that a run of CmdLine would find out of it,
// by take_out's cut or zero byte, so that the next call starts it. False
// when there was none, or no log, which is not created.
bool forget(run_log &log, const char *CmdLine);

}  // namespace kesto
