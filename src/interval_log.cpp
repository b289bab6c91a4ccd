// The interval log of --every: reading its lines, deciding on them, and
// replacing it whole with the lines it is to hold.
#include "interval_log.h"

#include "interval.h"
#include "log_search.h"
#include "messages.h"
#include "period.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

static_assert(READ_SIZE >= MOMENT_LENGTH + 1 + KEY_SIZE + 2, "a line of the interval log fits the read block");

// How many lines of the log a pass of the listing orders: a log holds a
// line per command line, which one pass mostly takes whole.
constexpr int LIST_BATCH = 256;

// A line of the log as it is read, or a piece of one longer than the read
// block: its bytes in log_block, line feed included.
struct log_line {
    const char *text;
    int length;
    file_offset at;  // where it begins in the log
    bool whole;      // all of a line, not a piece
    bool continued;  // a piece after the first of a line
};

// Reads the open log from its start, a line at a time, through log_block:
// a line ends at its line feed, and a Ctrl-Z ends the data, as in the
// daily log.
struct line_reader {
    run_log *log;
    log_file *replacement;  // being written from the log: removed should the log not be read
    int start, end;         // the bytes of log_block not yet handed out
    file_offset offset;     // where log_block begins in the log
    bool ended;             // nothing follows what log_block holds
    bool in_long_line;      // a piece of the current line was handed out
    bool gone;              // the log could not be read, and is no longer at its path
};

// Ends the run as the log could not be read.
[[noreturn]] void read_failed(const line_reader &reader)
{
    if (reader.replacement != nullptr)
        replacement_discard(*reader.replacement);
    log_failed(log_step::read, *reader.log);
}

void begin_reading(line_reader &reader, run_log &log, log_file *replacement = nullptr)
{
    reader = {&log, replacement, 0, 0, 0, false, false, false};
    if (!file_seek(log.HisFile, 0))
        read_failed(reader);
}

// Hands out the bytes of log_block up to stop as the next line, or as a
// piece of one when more of it follows.
void hand_out(line_reader &reader, log_line &line, const char *stop, bool more_follows)
{
    line = {log_block + reader.start, static_cast<int>(stop - (log_block + reader.start)), reader.offset + reader.start,
            !reader.in_long_line && !more_follows, reader.in_long_line};
    reader.in_long_line = more_follows;
    reader.start = static_cast<int>(stop - log_block);
}

// The next line of the log, or piece of a line longer than the block.
// False at the end of the data. Ends the run when the log cannot be read.
bool next_line(line_reader &reader, log_line &line)
{
    for (;;) {
        const char *begin = log_block + reader.start, *end = log_block + reader.end;
        int carriage_returns;
        const char *stop = find_line_end(begin, end, carriage_returns);
        if (stop != end && *stop == CTRL_Z) {
            reader.end = static_cast<int>(stop - log_block);
            reader.ended = true;
        } else if (stop != end) {
            hand_out(reader, line, stop + 1, false);
            return true;
        } else if (reader.ended || (reader.start == 0 && reader.end == READ_SIZE)) {
            if (begin == end)
                return false;
            hand_out(reader, line, end, !reader.ended);
            return true;
        } else {
            // The line begun moves to the front, and more is read behind it.
            const int kept = reader.end - reader.start;
            for (int i = 0; i < kept; ++i)
                log_block[i] = log_block[reader.start + i];
            reader.offset += reader.start;
            reader.start = 0;
            const int got = file_read(reader.log->HisFile, log_block + kept, READ_SIZE - kept);
            // A file server may no longer serve the file that another call
            // has replaced meanwhile: it is not this call's to read.
            if (got < 0 && reader.replacement == nullptr && !log_reopens_same(reader.log->HisFile))
                return !(reader.gone = true);
            if (got < 0)
                read_failed(reader);
            reader.end = kept + got;
            reader.ended = got == 0;
        }
    }
}

// A line of the log read as a moment and a key.
struct entry {
    long long moment;
    const char *key;
    int key_length;
};

// Reads line as a moment, one blank and a key, up to its line feed and the
// carriage returns before it. False when it is none: such a line is kept
// as it is and never matches.
bool read_entry(const log_line &line, entry &read)
{
    int length = line.length;
    if (length > 0 && line.text[length - 1] == '\n')
        --length;
    while (length > 0 && line.text[length - 1] == '\r')
        --length;
    read.key = line.text + MOMENT_LENGTH + 1;
    read.key_length = length - MOMENT_LENGTH - 1;
    if (!line.whole || read.key_length < 1 || read.key_length >= KEY_SIZE || line.text[MOMENT_LENGTH] != ' ' ||
        !moment_of(line.text, read.moment))
        return false;
    // No key holds these: a line with one is no record.
    for (int i = 0; i < read.key_length; ++i)
        if (read.key[i] == '\0' || read.key[i] == '\r')
            return false;
    return true;
}

// True when the entry's key is CmdLine, length characters, a-z compared
// as A-Z.
bool is_key(const entry &read, const char *CmdLine, int length)
{
    if (read.key_length != length)
        return false;
    for (int i = 0; i < length; ++i)
        if (upcase(read.key[i]) != upcase(CmdLine[i]))
            return false;
    return true;
}

// What the log says of a command line at a moment.
struct key_lines {
    long long latest;  // its latest start that counts then, -1 when none
    bool any;          // it has a line
    bool holds;        // one of its lines holds the moment looked for
    bool gone;         // the log was replaced while it was read: it says nothing
};

// Reads the open log for the lines of CmdLine at the moment now.
key_lines lines_of(run_log &log, const char *CmdLine, long long now, long long looked_for)
{
    key_lines found = {-1, false, false, false};
    const int length = text_length(CmdLine);
    line_reader reader;
    begin_reading(reader, log);
    log_line line;
    entry read;
    while (next_line(reader, line)) {
        if (!read_entry(line, read) || !is_key(read, CmdLine, length))
            continue;
        found.any = true;
        found.holds = found.holds || read.moment == looked_for;
        if (counts_at(read.moment, now) && read.moment > found.latest)
            found.latest = read.moment;
    }
    found.gone = reader.gone;
    return found;
}

// The bytes of a replacement, gathered in a block of their own and written
// a block at a time.
struct replacement_writer {
    log_file &file;
    int used;
    bool failed;      // a write failed; nothing more is written
    bool line_ended;  // what was put so far ends with a line feed, or is nothing
};
char write_block[READ_SIZE];

void write_out(replacement_writer &writer)
{
    if (!writer.failed && writer.used > 0)
        writer.failed = !file_write(writer.file, write_block, writer.used);
    writer.used = 0;
}

void put(replacement_writer &writer, const char *data, int length)
{
    if (length == 0)
        return;
    if (writer.used + length > READ_SIZE)
        write_out(writer);
    for (int i = 0; i < length; ++i)
        write_block[writer.used + i] = data[i];
    writer.used += length;
    writer.line_ended = data[length - 1] == '\n';
}

// Puts the line of CmdLine that says it started at the moment.
void put_record(replacement_writer &writer, const char *CmdLine, long long moment)
{
    char line[MOMENT_LENGTH + 1];
    moment_text(moment, line);
    line[MOMENT_LENGTH] = ' ';
    if (!writer.line_ended)  // a last line without its line end is not glued onto
        put(writer, "\r\n", 2);
    put(writer, line, sizeof line);
    put(writer, CmdLine, text_length(CmdLine));
    put(writer, "\r\n", 2);
}

// Writes the lines of the open log to the replacement, but those of
// CmdLine and those taken out in the daily log's way, and then, unless
// added is -1, CmdLine's line that says it started then; kept, the length
// of what comes before that line. False when a write failed.
bool write_lines(run_log &log, log_file &replacement, const char *CmdLine, long long added, file_offset &kept)
{
    replacement_writer writer = {replacement, 0, false, true};
    kept = 0;
    const int length = text_length(CmdLine);
    line_reader reader;
    begin_reading(reader, log, &replacement);
    log_line line;
    entry read;
    for (bool kept_line = true; next_line(reader, line);) {
        // A piece after the first of a line goes as the first went.
        if (!line.continued)
            kept_line = line.text[0] != TAKEN_OUT && !(read_entry(line, read) && is_key(read, CmdLine, length));
        if (kept_line) {
            put(writer, line.text, line.length);
            kept += line.length;
        }
    }
    if (added >= 0)
        put_record(writer, CmdLine, added);
    write_out(writer);
    return !writer.failed;
}

// What came of a try to replace the log.
enum class replace_try {
    replaced,  // the log is the replacement, open and locked
    again,     // another call's replacement is on its way, or has taken the
               // log's place: the log is closed, to be decided on again
};

// Replaces the open log by its lines but CmdLine's, and, unless added is
// -1, CmdLine's line that says it started then. Ends the run when it
// cannot, the log left with its lines.
replace_try replace_log(run_log &log, const char *CmdLine, long long added)
{
    log_file replacement;
    switch (replacement_open(log.HisFile, replacement)) {
    case open_result::opened:
        break;
    case open_result::busy:
        file_close(log.HisFile);
        return replace_try::again;
    default:
        log_failed(log_step::write, log);
    }
    // Holding the replacement's name, this call alone may put it in place;
    // the log decided on must still stand at the path, looked at anew: a
    // file server's client may answer a look at a name from its cache.
    if (!log_reopens_same(log.HisFile)) {
        replacement_discard(replacement);
        file_close(log.HisFile);
        return replace_try::again;
    }
    file_offset kept;
    if (!write_lines(log, replacement, CmdLine, added, kept)) {
        replacement_discard(replacement);
        log_failed(log_step::write, log);
    }
    // Should its name not be stored, the line added, which the disk may not
    // hold, is taken back out of the system's cache too: the command does
    // not start.
    if (!replacement_install(log.HisFile, replacement, added >= 0 ? kept : -1))
        log_failed(log_step::write, log);
    return replace_try::replaced;
}

// Locks the interval log at its path for mode, as wait_for_lock does: busy
// when it gave up waiting. A call that locked a file that another has since
// replaced locks the one at the path instead.
open_result lock_at_path(run_log &log, open_mode mode)
{
    for (;;) {
        const open_result locked = wait_for_lock(log, mode);
        if (locked == open_result::missing || locked == open_result::busy || log_still_at(log.HisFile))
            return locked;
        file_close(log.HisFile);
    }
}

// The moment now, by this machine's clock.
long long utc_now()
{
    return utc_seconds(read_clock());
}

// Locks the interval log as lock_at_path does, and reads what it says of
// CmdLine, found, at now, the clock's reading under the lock: of several
// calls at once, the first decides and the others find its record. A log
// replaced while it was read is locked and read again.
open_result lock_and_read(run_log &log, open_mode mode, const char *CmdLine, long long looked_for, long long &now,
                          key_lines &found)
{
    for (;;) {
        const open_result locked = lock_at_path(log, mode);
        if (locked == open_result::missing || locked == open_result::busy)
            return locked;
        now = utc_now();
        found = lines_of(log, CmdLine, now, looked_for);
        if (!found.gone)
            return locked;
        file_close(log.HisFile);
    }
}

// As lock_and_read, and ends the run when it gave up waiting.
open_result read_or_end(run_log &log, open_mode mode, const char *CmdLine, long long &now, key_lines &found)
{
    const open_result locked = lock_and_read(log, mode, CmdLine, -1, now, found);
    if (locked == open_result::busy)
        exit_program(EXIT_TROUBLE);
    return locked;
}

// A line of the listing: its moment, and where it lies in the log.
struct listed {
    long long moment;
    file_offset at;
    int length;
};
listed batch[LIST_BATCH];

// True when a comes before b in the listing: the newer first, and of one
// moment the one earlier in the log.
bool listed_before(const listed &a, const listed &b)
{
    return a.moment > b.moment || (a.moment == b.moment && a.at < b.at);
}

// Puts next into the batch of count lines, in the listing's order, at its
// place; the last falls out when the batch is full.
void take_into_batch(const listed &next, int &count)
{
    int at = count;
    while (at > 0 && listed_before(next, batch[at - 1]))
        --at;
    if (at == LIST_BATCH)
        return;
    if (count < LIST_BATCH)
        ++count;
    for (int i = count - 1; i > at; --i)
        batch[i] = batch[i - 1];
    batch[at] = next;
}

// Prints the listed line, in place in log_block: its moment, 21 characters
// with the blank after it, makes way for the local date and time, 18 with
// two blanks.
void print_listed(run_log &log, const listed &line)
{
    int got = file_seek(log.HisFile, line.at) ? 0 : -1;
    for (int more = 1; got >= 0 && got < line.length && more > 0;)
        got = (more = file_read(log.HisFile, log_block + got, line.length - got)) < 0 ? -1 : got + more;
    entry read;
    if (got < 0 || !read_entry({log_block, got, line.at, true, false}, read))
        log_failed(log_step::read, log);
    char *out = log_block + (MOMENT_LENGTH + 1 - LISTED_LENGTH - 2);
    listed_time(read.moment, out);
    out[LISTED_LENGTH] = out[LISTED_LENGTH + 1] = ' ';
    // As typed: without the blank that ends every key.
    char *end = log_block + MOMENT_LENGTH + 1 + read.key_length;
    if (end[-1] == ' ')
        --end;
    end[0] = '\n';
    end[1] = '\0';
    con_write(out);
}

}  // namespace

bool record_unless_started(run_log &log, const char *CmdLine, bool force, interval_call &every)
{
    every.recorded = -1;
    for (lock_wait wait = {-1, false, FIRST_PAUSE_MS};;) {
        long long now = 0;
        key_lines found = {};
        const open_result locked = read_or_end(log, open_mode::update, CmdLine, now, found);
        if (!force && found.latest >= 0 && started_within(found.latest, now, every.seconds))
            return false;  // the lock goes with the process
        // The moment must be one that the log can hold.
        char stamp[MOMENT_LENGTH];
        if (!moment_text(now, stamp)) {
            complain("cannot record a start by this machine's clock: it reads a time before 1970 or after 9999");
            exit_program(EXIT_TROUBLE);
        }
        if (locked == open_result::read_only)
            log_failed(log_step::write, log);
        warn_of_local_locks(log);
        if (replace_log(log, CmdLine, now) == replace_try::again) {
            if (!wait_once_more(log, wait))
                exit_program(EXIT_TROUBLE);
            continue;
        }
        every.recorded = now;
        every.replaced = found.latest;
        close_log(log);
        return true;
    }
}

bool started_in_interval(run_log &log, const char *CmdLine, const interval_call &every)
{
    long long now = 0;
    key_lines found = {};
    if (read_or_end(log, open_mode::read, CmdLine, now, found) == open_result::missing)
        return false;
    return found.latest >= 0 && started_within(found.latest, now, every.seconds);
}

bool forget_interval(run_log &log, const char *CmdLine)
{
    for (lock_wait wait = {-1, false, FIRST_PAUSE_MS};;) {
        long long now = 0;
        key_lines found = {};
        const open_result locked = read_or_end(log, open_mode::change, CmdLine, now, found);
        if (locked == open_result::missing || !found.any)
            return false;
        if (locked == open_result::read_only)
            log_failed(log_step::write, log);
        if (replace_log(log, CmdLine, -1) == replace_try::replaced) {
            close_log(log);
            return true;
        }
        if (!wait_once_more(log, wait))
            exit_program(EXIT_TROUBLE);
    }
}

void list_interval(run_log &log)
{
    const open_result locked = lock_at_path(log, open_mode::read);
    if (locked == open_result::busy)
        exit_program(EXIT_TROUBLE);
    if (locked == open_result::missing)
        return;
    // A log replaced whole never changes once it is in place: it is read
    // after the lock is let go, so that a reader that stops reading (a
    // paused pager) holds no other call back. (Where a file open elsewhere
    // cannot be replaced, a record waits for it, up to its bound.)
    log_unlock(log.HisFile);
    listed bound = {};
    for (bool bounded = false;; bounded = true) {
        int count = 0;
        line_reader reader;
        begin_reading(reader, log);
        log_line line;
        entry read;
        while (next_line(reader, line))
            if (read_entry(line, read) && (!bounded || listed_before(bound, {read.moment, line.at, line.length})))
                take_into_batch({read.moment, line.at, line.length}, count);
        for (int i = 0; i < count; ++i)
            print_listed(log, batch[i]);
        if (count < LIST_BATCH)
            break;
        bound = batch[count - 1];
    }
    file_close(log.HisFile);
}

void take_out_interval(const run_log &log, const char *CmdLine, const interval_call &every)
{
    // Refused now, after the command, the log's path has nothing to advise.
    run_log recorded = log;
    recorded.hint = NO_TEXT;
    for (lock_wait wait = {-1, false, FIRST_PAUSE_MS};;) {
        long long now = 0;
        key_lines found = {};
        open_result locked = lock_and_read(recorded, open_mode::change, CmdLine, every.recorded, now, found);
        if (locked == open_result::missing || (locked != open_result::busy && !found.holds))
            return;
        if (locked == open_result::read_only)
            log_failed(log_step::write, recorded);
        if (locked != open_result::busy && replace_log(recorded, CmdLine, every.replaced) == replace_try::replaced) {
            close_log(recorded);
            return;
        }
        if (locked == open_result::busy || !wait_once_more(recorded, wait)) {
            complain("the command line stays recorded as started ", interval_words(every.text));
            exit_program(EXIT_TROUBLE);
        }
    }
}

}  // namespace kesto
