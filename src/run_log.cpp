// The run log: opening and locking it, its day, the record of a command
// line and the take-out of a failed one.
#include "run_log.h"

#include "log_search.h"
#include "messages.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

constexpr char LINE_END[] = "\r\n";
constexpr int LINE_END_LENGTH = 2;

// A call that finds the log locked by another tries again after pauses
// that grow from the first to the longest, says that it waits once it has
// waited LOCK_NOTICE_MS, and gives up after LOCK_GIVE_UP_MS: a holder that
// is stuck, or another user's, must not leave it hanging silently. A test
// build sets shorter figures.
#ifndef KESTO_LOCK_NOTICE_MS
#define KESTO_LOCK_NOTICE_MS 2000
#endif
#ifndef KESTO_LOCK_GIVE_UP_MS
#define KESTO_LOCK_GIVE_UP_MS 60000
#endif
constexpr int LOCK_NOTICE_MS = KESTO_LOCK_NOTICE_MS;
constexpr int LOCK_GIVE_UP_MS = KESTO_LOCK_GIVE_UP_MS;
constexpr int LONGEST_PAUSE_MS = 200;

// The pause before the next try of a lock that another call holds.
int next_pause(int pause_ms)
{
    return pause_ms * 2 < LONGEST_PAUSE_MS ? pause_ms * 2 : LONGEST_PAUSE_MS;
}

// On a network file system the holder may be a machine that has gone down
// or lost the network with the lock; how it goes depends on the protocol.
constexpr char LOST_HOLDER_NOTE[] =
    "the lock may be held by a machine that is gone: NFSv4 frees it when that machine's lease runs out, "
    "NFSv3 keeps it until that machine starts again or the server's lock manager is told that it is gone";

static_assert(READ_SIZE >= KEY_SIZE + 2 * LINE_END_LENGTH, "a log line fits the read block");
static_assert(READ_SIZE >= KEY_SIZE + int(sizeof "not started in the last 5270400m: "),
              "the answer of -s fits the read block");

// A record as it goes to the log: a line end to close an unended last line,
// the key and its line end.
char record[KEY_SIZE + 2 * LINE_END_LENGTH];

// The end of the log's data: where its first Ctrl-Z stands (the file's end
// when it has none), and whether a line end closes what comes before.
struct data_end {
    file_offset length;
    bool line_ended;
};

// Finds the end of the open log's data from its position on. Ends the run
// when the log cannot be read.
data_end find_data_end(run_log &log)
{
    data_end end_of_data = {0, true};
    int got;
    while ((got = file_read(log.HisFile, log_block, READ_SIZE)) > 0) {
        const char *end = log_block + got, *p = log_block;
        int carriage_returns;
        while ((p = find_line_end(p, end, carriage_returns)) != end && *p != CTRL_Z)
            ++p;
        end_of_data.length += p - log_block;
        if (p != log_block)
            end_of_data.line_ended = p[-1] == '\n';
        if (p != end)
            return end_of_data;
    }
    if (got < 0)
        log_failed(log_step::read, log);
    return end_of_data;
}

// Writes the record of the key at the end of the data: a line end first when
// the last line has none, so that the key is not glued onto it. One write,
// so that a kill leaves the record whole or missing, never a key without its
// line end; a record written in part is cut off again, so the log keeps the
// lines it had. Returns where the key's line begins, or -1.
file_offset write_record(log_file &file, const char *CmdLine, const data_end &end_of_data)
{
    char *out = record;
    if (!end_of_data.line_ended)
        out = copy_text(out, LINE_END);
    const file_offset line_start = end_of_data.length + (out - record);
    out = copy_text(copy_text(out, CmdLine), LINE_END);
    if (file_write(file, record, static_cast<int>(out - record)))
        return line_start;
    file_cut(file, end_of_data.length);
    return -1;
}

// Reads up to size bytes at offset into log_block. Returns how many, or -1.
int read_at(log_file &file, file_offset offset, int size)
{
    if (!file_seek(file, offset))
        return -1;
    int length = 0, got = 1;
    while (length < size && (got = file_read(file, log_block + length, size - length)) > 0)
        length += got;
    return got < 0 ? -1 : length;
}

// True when bytes, length of them read from a log, are a line end (when
// after_line_end is set), then the key's record, a line beginning there.
bool holds_record(const char *bytes, int length, bool after_line_end, const char *CmdLine)
{
    if (after_line_end && (length < 1 || *bytes++ != '\n'))
        return false;
    const char *end = bytes + length - (after_line_end ? 1 : 0);
    const char *const parts[] = {CmdLine, LINE_END};
    for (const char *expected : parts)
        for (; *expected != '\0'; ++expected, ++bytes)
            if (bytes == end || *bytes != *expected)
                return false;
    return true;
}

// Takes the line at line_start out of the open log, which was this
// period's at the moment when: cuts it off when it is the last line
// (last), else makes its first byte TAKEN_OUT. Each is one step that a kill
// cannot split, so every other line stays whole; and the log is flushed, so
// that a line taken out stays out through a power cut. False when it
// cannot.
bool take_line_out(run_log &log, file_offset line_start, bool last, const moment &when)
{
    log_file &HisFile = log.HisFile;
    const bool taken =
        last ? file_cut(HisFile, line_start) : file_seek(HisFile, line_start) && file_write(HisFile, &TAKEN_OUT, 1);
    if (!taken)
        return false;
    // Dated by this machine's clock, as a record is.
    file_stamp(HisFile, when);
    return file_flush(HisFile, record_kind::line_taken_out);
}

// Searches the open log from its position on for a line that equals
// CmdLine. True when one does; search says where.
bool search_log(run_log &log, const char *CmdLine, log_search &search)
{
    search_begin(search, CmdLine);
    int got = 0;
    while (!search_done(search) && (got = file_read(log.HisFile, log_block, READ_SIZE)) > 0)
        search_feed(search, log_block, got);
    if (got < 0)
        log_failed(log_step::read, log);
    return search_found(search);
}

// True when the line that search found is the last of the log's data: no
// line end follows it, or nothing but the end of the data.
bool last_line(run_log &log, const log_search &search)
{
    if (!search.found || search.data_ended)
        return true;
    char next;
    const int got = file_seek(log.HisFile, search.line_end) ? file_read(log.HisFile, &next, 1) : -1;
    if (got < 0)
        log_failed(log_step::read, log);
    return got == 0 || next == CTRL_Z;
}

// Makes the missing directories on the way to the log, or ends the run.
void make_log_directories(run_log &log)
{
    if (make_directories(log.HisFile))
        return;
    complain("cannot create the directories of run log ", log.HisFile.path, ": ", failure_reason(), log.hint);
    exit_program(EXIT_TROUBLE);
}

// Refuses the user's own log, which would be made in a directory of
// another user's, and ends the run.
[[noreturn]] void refuse_foreign_directory(const run_log &log)
{
    complain("cannot create the run log ", log.HisFile.path, ": ", failure_reason(),
             " (set KESTO_LOG to a file of your own)");
    exit_program(EXIT_TROUBLE);
}

}  // namespace

char log_block[READ_SIZE];

bool written_on(run_log &log, const date &today)
{
    moment written;
    date day;
    return getftime(log.HisFile, written) && day_at(written, log.day_start, day) && same_period(day, today, log.period);
}

date period_today(const run_log &log, moment &when)
{
    when = read_clock();
    // A clock that cannot be read as a day matches no log's.
    date today = {};
    day_at(when, log.day_start, today);
    return today;
}

[[noreturn]] void log_failed(log_step step, const run_log &log)
{
    static constexpr char doing[][sizeof "cannot empty run log "] = {// by log_step
                                                                     "cannot open run log ", "cannot open run log ",
                                                                     "cannot read run log ", "cannot write run log ",
                                                                     "cannot empty run log "};
    complain(doing[static_cast<int>(step)], log.HisFile.path, ": ", failure_reason(),
             step == log_step::refused ? log.hint : NO_TEXT);
    exit_program(EXIT_TROUBLE);
}

open_result wait_for_lock(run_log &log, open_mode mode)
{
    for (lock_wait wait = {-1, false, FIRST_PAUSE_MS};;) {
        open_result locked = log_lock(log.HisFile, mode);
        if (USER_LOG && locked == open_result::no_directory && log.origin == log_origin::user_state) {
            make_log_directories(log);
            locked = log_lock(log.HisFile, mode);
        }
        if (USER_LOG && locked == open_result::foreign)
            refuse_foreign_directory(log);
        if (locked == open_result::refused || locked == open_result::no_directory)
            log_failed(log_step::refused, log);
        if (locked == open_result::failed)
            log_failed(log_step::open, log);
        if (locked != open_result::busy || !LOCKS_ARE_SHARED)
            return locked;
        if (!wait_once_more(log, wait))
            return open_result::busy;
    }
}

bool wait_once_more(const run_log &log, lock_wait &wait)
{
    // A try may take long itself, a round trip to a file server: the wait
    // is what the clock says, not the sum of the pauses.
    const long long now = steady_milliseconds();
    if (wait.began < 0)
        wait.began = now;
    const long long waited = now - wait.began;
    if (waited >= LOCK_GIVE_UP_MS) {
        complain("gave up waiting for the run log ", log.HisFile.path);
        if (on_network_file_system(log.HisFile))
            complain(LOST_HOLDER_NOTE);
        return false;
    }
    if (!wait.told && waited + wait.pause_ms >= LOCK_NOTICE_MS) {
        complain("waiting for the run log ", log.HisFile.path, ", held by another call");
        wait.told = true;
    }
    pause(wait.pause_ms);
    wait.pause_ms = next_pause(wait.pause_ms);
    return true;
}

// Called, not copied into its callers: the DOS program has little room
// (KESTO_DOS_SIZE_LIMIT, cmake/dos.cmake).
[[gnu::noinline]] open_result lock_log(run_log &log, open_mode mode)
{
    const open_result locked = wait_for_lock(log, mode);
    if (locked == open_result::busy)
        exit_program(EXIT_TROUBLE);
    return locked;
}

bool written_today(run_log &log, moment &when)
{
    return written_on(log, period_today(log, when));
}

void warn_of_local_locks(const run_log &log)
{
    if (!LOCKS_ARE_SHARED)  // no lock to reach anywhere
        return;
    const char *file_system = NO_TEXT;
    const char *option = local_lock_option(log.HisFile, file_system);
    if (*option == '\0')
        return;
    static char on_file_system[sizeof " is on NFS mounted with locks local to this machine ("];
    copy_text(copy_text(copy_text(on_file_system, " is on "), file_system),
              " mounted with locks local to this machine (");
    complain("the run log ", log.HisFile.path, on_file_system, option,
             "): calls on other machines may start the command too");
}

void close_log(run_log &log)
{
    if (!file_close(log.HisFile))
        log_failed(log_step::write, log);
}

bool close_decided(run_log &log, bool recorded)
{
    const bool decided_on_the_log = !recorded || log_still_at(log.HisFile);
    close_log(log);
    return decided_on_the_log;
}

void new_file(run_log &log)
{
    if (!file_cut(log.HisFile, 0))
        log_failed(log_step::empty, log);
}

int not_ran_today(const char *CmdLine, run_log &log)
{
    log_search search;
    return search_log(log, CmdLine, search) ? 0 : 1;
}

file_offset append_file(run_log &log, const char *CmdLine)
{
    // What follows a Ctrl-Z is never read: the key goes in its place.
    if (!file_seek(log.HisFile, 0))
        log_failed(log_step::read, log);
    const data_end end_of_data = find_data_end(log);
    const file_offset line_start =
        file_cut(log.HisFile, end_of_data.length) ? write_record(log.HisFile, CmdLine, end_of_data) : -1;
    if (line_start < 0)
        log_failed(log_step::write, log);
    return line_start;
}

file_offset data_length(run_log &log)
{
    return find_data_end(log).length;
}

void commit_record(run_log &log, file_offset line_start, record_kind kind, const moment &when)
{
    file_stamp(log.HisFile, when);
    if (file_flush(log.HisFile, kind))
        return;
    // Left in the system's cache, the record could still reach the disk
    // for a command that never started.
    file_cut(log.HisFile, line_start);
    log_failed(log_step::write, log);
}

void take_out(const run_log &log, const char *CmdLine, file_offset line_start, const date &recorded_on)
{
    // Refused now, after the command, the log's path has nothing to advise.
    run_log recorded = log;
    recorded.hint = NO_TEXT;
    switch (wait_for_lock(recorded, open_mode::change)) {
    case open_result::missing:
        return;
    case open_result::busy:
        complain("the command line stays recorded as started ", facts_of(log.period).words);
        exit_program(EXIT_TROUBLE);
    case open_result::read_only:
        log_failed(log_step::write, recorded);
    default:
        break;
    }
    moment now;
    const date today = period_today(recorded, now);
    if (!same_period(today, recorded_on, log.period) || !written_on(recorded, today)) {
        file_close(recorded.HisFile);
        return;
    }
    // The record, the line end before it, and one byte more if any follows.
    const bool after_line_end = line_start > 0;
    const int wanted = after_line_end + text_length(CmdLine) + LINE_END_LENGTH + 1;
    const int got = read_at(recorded.HisFile, line_start - after_line_end, wanted);
    if (got < 0)
        log_failed(log_step::read, recorded);
    const bool last = got < wanted;
    if (holds_record(log_block, got, after_line_end, CmdLine) && !take_line_out(recorded, line_start, last, now))
        log_failed(log_step::write, recorded);
    close_log(recorded);
}

bool ran_today(run_log &log, const char *CmdLine)
{
    if (lock_log(log, open_mode::read) == open_result::missing)
        return false;
    // The lock goes with the process, which ends once it has answered.
    moment now;
    return written_today(log, now) && not_ran_today(CmdLine, log) == 0;
}

void say_ran(const char *words, bool ran, const char *CmdLine)
{
    // One write, from the read block, whose memory the search has used
    // already.
    char *end = copy_text(log_block, ran ? "started " : "not started ");
    end = copy_text(end, words);
    end = copy_text(end, ": ");
    end = copy_text(end, CmdLine);
    end[-1] = '\n';  // in place of the blank that ends the key
    con_write(log_block);
}

bool forget(run_log &log, const char *CmdLine)
{
    const open_result locked = lock_log(log, open_mode::change);
    if (locked == open_result::missing)
        return false;
    log_search search;
    moment now;
    const bool found = written_today(log, now) && search_log(log, CmdLine, search);
    if (found &&
        (locked == open_result::read_only || !take_line_out(log, search.line_start, last_line(log, search), now)))
        log_failed(log_step::write, log);
    close_log(log);
    return found;
}

}  // namespace kesto
