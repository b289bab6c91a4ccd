// The run log: opening and locking it, its day, the record of a command
// line, the take-out of a failed one, and the listing of today's lines.
#include "run_log.h"

#include "log_search.h"
#include "messages.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

constexpr char LINE_END[] = "\r\n";
constexpr int LINE_END_LENGTH = 2;

// The first byte of a line taken back out of the log: no key holds it, so
// no key equals the line any more.
constexpr char TAKEN_OUT = '\0';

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
constexpr int FIRST_PAUSE_MS = 5;
constexpr int LONGEST_PAUSE_MS = 200;

// On a network file system the holder may be a machine that has gone down
// or lost the network with the lock; how it goes depends on the protocol.
constexpr char LOST_HOLDER_NOTE[] =
    "the lock may be held by a machine that is gone: NFSv4 frees it when that machine's lease runs out, "
    "NFSv3 keeps it until that machine starts again or the server's lock manager is told that it is gone";

// The block through which the run log is read; it also holds a whole line
// of the log, line end and the bytes around it included, when a line is
// taken out.
char block[READ_SIZE];
static_assert(READ_SIZE >= KEY_SIZE + 2 * LINE_END_LENGTH, "a log line fits the read block");
static_assert(READ_SIZE >= KEY_SIZE + int(sizeof "not started today: "), "the answer of -s fits the read block");

// A record as it goes to the log: a line end to close an unended last line,
// the key and its line end.
char record[KEY_SIZE + 2 * LINE_END_LENGTH];

// The pause before the next try of a lock that another call holds.
int next_pause(int pause_ms)
{
    return pause_ms * 2 < LONGEST_PAUSE_MS ? pause_ms * 2 : LONGEST_PAUSE_MS;
}

// The end of the log's data: where its first Ctrl-Z stands (the file's end
// when it has none), and whether a line end closes what comes before.
struct data_end {
    file_offset length;
    bool line_ended;
};

// Finds the end of the open file's data. False when the file cannot be read.
bool find_data_end(file_handle file, data_end &end_of_data)
{
    end_of_data = {0, true};
    int got;
    while ((got = file_read(file, block, READ_SIZE)) > 0) {
        const char *end = block + got, *p = block;
        int carriage_returns;
        while ((p = find_line_end(p, end, carriage_returns)) != end && *p != CTRL_Z)
            ++p;
        end_of_data.length += p - block;
        if (p != block)
            end_of_data.line_ended = p[-1] == '\n';
        if (p != end)
            return true;
    }
    return got == 0;
}

// Writes the record of the key at the end of the data: a line end first when
// the last line has none, so that the key is not glued onto it. One write,
// so that a kill leaves the record whole or missing, never a key without its
// line end; a record written in part is cut off again, so the log keeps the
// lines it had. Returns where the key's line begins, or -1.
file_offset write_record(file_handle file, const char *CmdLine, const data_end &end_of_data)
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

// Reads up to size bytes at offset into block. Returns how many, or -1.
int read_at(file_handle file, file_offset offset, int size)
{
    if (!file_seek(file, offset))
        return -1;
    int length = 0, got = 1;
    while (length < size && (got = file_read(file, block + length, size - length)) > 0)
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

// Takes the line at line_start out of the open log at DataFile: cuts it
// off when it is the last line (last), else makes its first byte
// TAKEN_OUT. Each is one step that a kill cannot split, so every other line
// stays whole; and the log is flushed, so that a line taken out stays out
// through a power cut. False when it cannot.
bool take_line_out(file_handle HisFile, const char *DataFile, file_offset line_start, bool last)
{
    const bool taken =
        last ? file_cut(HisFile, line_start) : file_seek(HisFile, line_start) && file_write(HisFile, &TAKEN_OUT, 1);
    if (!taken)
        return false;
    // Dated by this machine's clock, read after the write, as a record is.
    date now;
    getdate(now);
    file_stamp(HisFile);
    // The log was today's: its date stays the day's.
    return !FLUSH_NEEDED || file_flush(DataFile, HisFile, flush_scope::data);
}

// Opens the existing log at DataFile under the lock for mode, as
// wait_for_lock does, and ends the run when it gave up waiting. Called, not
// copied into its three callers: the DOS program must stay within 8 KB.
[[gnu::noinline]] open_result lock_existing(const char *DataFile, open_mode mode, const char *hint,
                                            file_handle &HisFile)
{
    const open_result locked = wait_for_lock(DataFile, mode, hint, HisFile);
    if (locked == open_result::busy)
        exit_program(EXIT_TROUBLE);
    return locked;
}

// True when the open log was last written today.
bool written_today(file_handle HisFile)
{
    date today;
    getdate(today);
    return written_on(HisFile, today);
}

// Searches the open log from its position on for a line that equals
// CmdLine. True when one does; search says where.
bool search_log(file_handle HisFile, const char *DataFile, const char *CmdLine, log_search &search)
{
    search_begin(search, CmdLine);
    int got = 0;
    while (!search_done(search) && (got = file_read(HisFile, block, READ_SIZE)) > 0)
        search_feed(search, block, got);
    if (got < 0)
        log_failed(log_step::read, DataFile);
    return search_found(search);
}

// True when the line that search found is the last of the log's data: no
// line end follows it, or nothing but the end of the data.
bool last_line(file_handle HisFile, const char *DataFile, const log_search &search)
{
    if (!search.found || search.data_ended)
        return true;
    char next;
    const int got = file_seek(HisFile, search.line_end) ? file_read(HisFile, &next, 1) : -1;
    if (got < 0)
        log_failed(log_step::read, DataFile);
    return got == 0 || next == CTRL_Z;
}

// Prints the lines of log data fed to it, block by block, in the log's text
// form, each without its last blank; taken-out and empty lines are left
// out.
struct line_printer {
    char text[128];
    int length;
    bool in_line;   // a byte of the current line has been seen
    bool skipping;  // the current line was taken out
    bool ended;     // a Ctrl-Z has been seen
};

void print_pending(line_printer &printer)
{
    printer.text[printer.length] = '\0';
    con_write(printer.text);
    printer.length = 0;
}

void end_printed_line(line_printer &printer)
{
    if (printer.in_line && !printer.skipping) {
        // The blank that ends every key is not the command line's: the last
        // byte is still pending, since the text goes out only when the next
        // one comes.
        if (printer.length > 0 && printer.text[printer.length - 1] == ' ')
            --printer.length;
        print_pending(printer);
        con_write("\n");
    }
    printer.in_line = printer.skipping = false;
}

void print_bytes(line_printer &printer, const char *data, int length)
{
    for (const char *p = data; p < data + length && !printer.ended; ++p) {
        if (*p == '\n' || *p == CTRL_Z) {
            end_printed_line(printer);
            printer.ended = *p == CTRL_Z;
            continue;
        }
        if (*p == '\r')
            continue;
        if (!printer.in_line)
            printer.skipping = *p == TAKEN_OUT;
        printer.in_line = true;
        if (printer.skipping || *p == '\0')  // a zero byte inside a line cannot go out as text
            continue;
        if (printer.length == sizeof printer.text - 1)
            print_pending(printer);
        printer.text[printer.length++] = *p;
    }
}

// Prints the lines of the first length bytes of the open run log at
// DataFile, one per line.
void print_log(file_handle HisFile, const char *DataFile, file_offset length)
{
    if (!file_seek(HisFile, 0))
        log_failed(log_step::read, DataFile);
    line_printer printer = {};
    int got = 0;
    while (length > 0 && (got = file_read(HisFile, block, length < READ_SIZE ? int(length) : READ_SIZE)) > 0) {
        print_bytes(printer, block, got);
        length -= got;
    }
    if (got < 0)
        log_failed(log_step::read, DataFile);
    end_printed_line(printer);
}

// Makes the missing directories on the way to the log, or ends the run.
void make_log_directories(const char *DataFile)
{
    if (make_directories(DataFile))
        return;
    complain("cannot create the directories of run log ", DataFile, ": ", failure_reason());
    exit_program(EXIT_TROUBLE);
}

}  // namespace

int dates_match(const ftime &ft, const date &d)
{
    return d.da_mon == ft.ft_month && d.da_day == ft.ft_day && d.da_year == ft.ft_year + 1980;
}

bool same_day(const date &a, const date &b)
{
    return a.da_year == b.da_year && a.da_mon == b.da_mon && a.da_day == b.da_day;
}

bool written_on(file_handle HisFile, const date &today)
{
    ftime ft;
    return getftime(HisFile, ft) == 0 && dates_match(ft, today) == 1;
}

[[noreturn]] void log_failed(log_step step, const char *DataFile, const char *hint)
{
    static constexpr char doing[][sizeof "cannot empty run log "] = {// by log_step
                                                                     "cannot open run log ", "cannot read run log ",
                                                                     "cannot write run log ", "cannot empty run log "};
    complain(doing[static_cast<int>(step)], DataFile, ": ", failure_reason(), hint);
    exit_program(EXIT_TROUBLE);
}

open_result wait_for_lock(const char *DataFile, open_mode mode, const char *hint, file_handle &HisFile,
                          bool create_directories)
{
    int waited = 0;
    for (int pause_ms = FIRST_PAUSE_MS;; pause_ms = next_pause(pause_ms)) {
        open_result locked = log_lock(DataFile, mode, HisFile);
        if (USER_LOG && locked == open_result::no_directory && create_directories) {
            make_log_directories(DataFile);
            locked = log_lock(DataFile, mode, HisFile);
        }
        if (locked == open_result::refused || locked == open_result::no_directory)
            log_failed(log_step::open, DataFile, hint);
        if (locked == open_result::failed)
            log_failed(log_step::open, DataFile);
        if (locked != open_result::busy || !LOCKS_ARE_SHARED)
            return locked;
        if (waited >= LOCK_GIVE_UP_MS) {
            complain("gave up waiting for the run log ", DataFile);
            if (on_network_file_system(DataFile))
                complain(LOST_HOLDER_NOTE);
            return open_result::busy;
        }
        if (waited < LOCK_NOTICE_MS && waited + pause_ms >= LOCK_NOTICE_MS)
            complain("waiting for the run log ", DataFile, ", held by another call");
        pause(pause_ms);
        waited += pause_ms;
    }
}

void warn_of_local_locks(file_handle HisFile, const char *DataFile)
{
    if (!LOCKS_ARE_SHARED)  // no lock to reach anywhere
        return;
    const char *option = local_lock_option(HisFile);
    if (*option != '\0')
        complain("the run log ", DataFile, " is on NFS mounted with locks local to this machine (", option,
                 "): calls on other machines may start the command too");
}

void close_log(file_handle HisFile, const char *DataFile)
{
    if (!file_close(HisFile))
        log_failed(log_step::write, DataFile);
}

void new_file(file_handle HisFile, const char *DataFile)
{
    if (!file_cut(HisFile, 0))
        log_failed(log_step::empty, DataFile);
}

int not_ran_today(const char *CmdLine, file_handle HisFile, const char *DataFile)
{
    log_search search;
    return search_log(HisFile, DataFile, CmdLine, search) ? 0 : 1;
}

file_offset append_file(file_handle HisFile, const char *DataFile, const char *CmdLine)
{
    // What follows a Ctrl-Z is never read: the key goes in its place.
    data_end end_of_data;
    if (!file_seek(HisFile, 0) || !find_data_end(HisFile, end_of_data))
        log_failed(log_step::read, DataFile);
    const file_offset line_start =
        file_cut(HisFile, end_of_data.length) ? write_record(HisFile, CmdLine, end_of_data) : -1;
    if (line_start < 0)
        log_failed(log_step::write, DataFile);
    return line_start;
}

void commit_record(file_handle HisFile, const char *DataFile, file_offset line_start, flush_scope scope)
{
    if (file_flush(DataFile, HisFile, scope))
        return;
    // Left in the system's cache, the record could still reach the disk
    // for a command that never started.
    file_cut(HisFile, line_start);
    log_failed(log_step::write, DataFile);
}

void take_out(const char *DataFile, const char *CmdLine, file_offset line_start, const date &recorded_on)
{
    file_handle HisFile;
    switch (wait_for_lock(DataFile, open_mode::change, NO_TEXT, HisFile)) {
    case open_result::missing:
        return;
    case open_result::busy:
        complain("the command line stays recorded as started today");
        exit_program(EXIT_TROUBLE);
    case open_result::read_only:
        log_failed(log_step::write, DataFile);
    default:
        break;
    }
    date today;
    getdate(today);
    if (!same_day(today, recorded_on) || !written_on(HisFile, today)) {
        file_close(HisFile);
        return;
    }
    // The record, the line end before it, and one byte more if any follows.
    const bool after_line_end = line_start > 0;
    const int wanted = after_line_end + text_length(CmdLine) + LINE_END_LENGTH + 1;
    const int got = read_at(HisFile, line_start - after_line_end, wanted);
    if (got < 0)
        log_failed(log_step::read, DataFile);
    const bool last = got < wanted;
    if (holds_record(block, got, after_line_end, CmdLine) && !take_line_out(HisFile, DataFile, line_start, last))
        log_failed(log_step::write, DataFile);
    close_log(HisFile, DataFile);
}

bool ran_today(const char *DataFile, const char *hint, const char *CmdLine)
{
    file_handle HisFile;
    if (lock_existing(DataFile, open_mode::read, hint, HisFile) == open_result::missing)
        return false;
    // The lock goes with the process, which ends once it has answered.
    return written_today(HisFile) && not_ran_today(CmdLine, HisFile, DataFile) == 0;
}

void say_ran(bool ran, const char *CmdLine)
{
    // One write, from the read block, whose memory the search has used
    // already.
    const char *const answer = "not started today: ";
    char *end = copy_text(copy_text(block, answer + (ran ? sizeof "not" : 0)), CmdLine);
    end[-1] = '\n';  // in place of the blank that ends the key
    con_write(block);
}

bool forget(const char *DataFile, const char *hint, const char *CmdLine)
{
    file_handle HisFile;
    const open_result locked = lock_existing(DataFile, open_mode::change, hint, HisFile);
    if (locked == open_result::missing)
        return false;
    log_search search;
    const bool found = written_today(HisFile) && search_log(HisFile, DataFile, CmdLine, search);
    if (found && (locked == open_result::read_only ||
                  !take_line_out(HisFile, DataFile, search.line_start, last_line(HisFile, DataFile, search))))
        log_failed(log_step::write, DataFile);
    close_log(HisFile, DataFile);
    return found;
}

void list_today(const char *DataFile, const char *hint)
{
    file_handle HisFile;
    if (lock_existing(DataFile, open_mode::read, hint, HisFile) == open_result::missing)
        return;
    // How much to print is taken under the lock, and printed after it: a
    // reader that stops reading (a paused pager) must not hold back every
    // other call.
    data_end end_of_data = {0, true};
    if (written_today(HisFile) && !find_data_end(HisFile, end_of_data))
        log_failed(log_step::read, DataFile);
    log_unlock(HisFile);
    print_log(HisFile, DataFile, end_of_data.length);
    file_close(HisFile);
}

}  // namespace kesto
