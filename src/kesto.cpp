// KESTO: starts a command line at most once per calendar day.
//
// The run log, KESTO.LOG beside the program file, lists the command lines
// started on the day the log was last written. A call whose command line is
// in today's log only prints the banner; any other call records its command
// line and starts it through the command interpreter.
#include "kesto.h"

#include "cmdline.h"
#include "platform.h"

namespace kesto {

using namespace platform;

namespace {

// Exit statuses. Under --retry the command's own status is KESTO's.
constexpr int EXIT_DONE = 0;        // started, skipped as already run today, or help shown
constexpr int EXIT_NO_COMMAND = 1;  // no command line was given, or an option KESTO does not know
constexpr int EXIT_TROUBLE = 2;     // KESTO itself failed; the message says what

// The version line and an empty line, written at once: one system call.
constexpr char BANNER[] = "KESTO 1.0 - starts a command line at most once a day\n\n";

constexpr char CTRL_Z = 26;   // ends the data of a text file
constexpr char LINE_END[] = "\r\n";
constexpr int LINE_END_LENGTH = 2;

// The first byte of a line taken back out of the log: no key holds it, so
// no key equals the line any more.
constexpr char TAKEN_OUT = '\0';

// The options, as bits.
constexpr int QUIET = 1;    // no banner
constexpr int LIST = 2;     // print today's command lines
constexpr int FORCE = 4;    // start the command even when it ran today
constexpr int RETRY = 8;    // take the line out again when the command fails
constexpr int HELP = 16;    // the usage screen and the options
constexpr int SHOW_VERSION = 32;
constexpr int WITHOUT_COMMAND = LIST | HELP | SHOW_VERSION;

struct option_name {
    const char *name;
    int option;
};
constexpr option_name OPTION_NAMES[] = {
    {"-q", QUIET},         {"--quiet", QUIET}, {"-l", LIST},  {"--list", LIST},
    {"-f", FORCE},         {"--force", FORCE}, {"-r", RETRY}, {"--retry", RETRY},
    {"-h", HELP},          {"-?", HELP},       {"--help", HELP},
    {"-v", SHOW_VERSION},  {"--version", SHOW_VERSION},
};

constexpr char OPTIONS_HINT[] = " (kesto --help lists the options)";
constexpr char OWN_LOG_HINT[] = " (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)";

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

// The block through which the run log is read; it also holds a whole line
// of the log, line end and the bytes around it included, when a line is
// taken out.
char block[READ_SIZE];
static_assert(READ_SIZE >= KEY_SIZE + 2 * LINE_END_LENGTH, "a log line fits the read block");

// A record as it goes to the log: a line end to close an unended last line,
// the key and its line end.
char record[KEY_SIZE + 2 * LINE_END_LENGTH];

// Writes one line of complaint to standard error, in one piece where it is
// at most MESSAGE_SIZE - 1 long: calls that run at the same time may share
// a terminal.
void complain(const char *first, const char *second = "", const char *third = "", const char *fourth = "",
              const char *fifth = "", const char *sixth = "")
{
    const char *parts[] = {"KESTO: ", first, second, third, fourth, fifth, sixth, "\n"};
    char line[MESSAGE_SIZE];
    int length = 0;
    for (const char *part : parts) {
        for (; *part != '\0'; ++part) {
            if (length == MESSAGE_SIZE - 1) {
                line[length] = '\0';
                err_write(line);
                length = 0;
            }
            line[length++] = *part;
        }
    }
    line[length] = '\0';
    err_write(line);
}

// Reports that the run log could not be used, and ends the run: starting the
// command without a record would start it again on every call.
[[noreturn]] void log_failed(const char *doing, const char *DataFile, const char *hint = "")
{
    complain(doing, DataFile, ": ", failure_reason(), hint);
    exit_program(EXIT_TROUBLE);
}

// The decimal digits of n, in buffer.
const char *decimal(unsigned n, char (&buffer)[12])
{
    char *digits = buffer + sizeof buffer - 1;
    *digits = '\0';
    do
        *--digits = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    return digits;
}

// Copies text, with its terminating zero, to out. Returns where that zero
// stands, for the next text to follow.
char *copy_text(char *out, const char *text)
{
    while ((*out = *text++) != '\0')
        ++out;
    return out;
}

// True when text equals word, a-z compared as A-Z.
bool same_text(const char *text, const char *word)
{
    for (; *text != '\0' && upcase(*text) == upcase(*word); ++text, ++word) {
    }
    return *text == *word;
}

// Where the first byte of text that no log line can hold (a line end, a
// carriage return, a Ctrl-Z) stands, or its terminating zero.
const char *unrecordable(const char *text)
{
    while (*text != '\0' && *text != '\n' && *text != '\r' && *text != CTRL_Z)
        ++text;
    return text;
}

// Machine words, to look at several bytes in one step.
using word = unsigned long;
constexpr int WORD_SIZE = sizeof(word);
constexpr word LOW_BITS = ~word(0) / 255;  // 0x01 in every byte
constexpr word HIGH_BITS = LOW_BITS * 128;  // 0x80 in every byte

word load(const char *p)
{
    word w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

// Where, in memory order, the first byte of a nonzero w with a bit set lies.
int first_set_byte(word w)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return __builtin_ctzl(w) / 8;
    else
        return __builtin_clzl(w) / 8;
}

// The high bit of every byte of w below limit (at most 128); a borrow may
// also mark some bytes more significant than the least significant of them.
constexpr word bytes_below(word w, unsigned char limit)
{
    return (w - LOW_BITS * limit) & ~w & HIGH_BITS;
}

// The first line end or Ctrl-Z in [p, end), or end; carriage_returns counts
// the carriage returns on the way. A word without a control byte is passed
// over in one step, so a log line takes a few steps.
const char *find_line_end(const char *p, const char *end, int &carriage_returns)
{
    carriage_returns = 0;
    while (end - p >= WORD_SIZE) {
        const word controls = bytes_below(load(p), CTRL_Z + 1);
        if (controls == 0) {
            p += WORD_SIZE;
            continue;
        }
        p += first_set_byte(controls);
        if (*p == '\n' || *p == CTRL_Z)
            return p;
        if (*p == '\r') {
            ++carriage_returns;
            if (p + 1 < end && p[1] == '\n')  // the usual line end, taken in one step
                return p + 1;
        }
        ++p;  // a tab, a carriage return, or a byte marked only by a borrow
    }
    for (; p < end; ++p) {
        if (*p == '\n' || *p == CTRL_Z)
            return p;
        carriage_returns += *p == '\r';
    }
    return end;
}

// True when the line [p, end), as long as the key once its carriage returns
// are dropped, equals it. Whole words first: bytes equal as they stand hold
// no carriage return, and most lines differ as they stand.
bool same_line(const char *p, const char *end, const char *key, int key_length)
{
    for (int left = key_length; left >= WORD_SIZE; left -= WORD_SIZE, p += WORD_SIZE, key += WORD_SIZE) {
        const word differ = load(p) ^ load(key);
        if (differ != 0) {
            const int at = first_set_byte(differ);
            if (p[at] != '\r' && upcase(p[at]) != upcase(key[at]))
                return false;
            break;
        }
    }
    for (; p < end; ++p) {
        if (*p == '\r')
            continue;
        if (*key == '\0' || upcase(*key) != upcase(*p))
            return false;
        ++key;
    }
    return *key == '\0';
}

// Takes, a byte at a time, the part in [p, end) of a line that began in an
// earlier block or does not end in this one. Returns where the next line
// begins, or end.
const char *feed_piece(log_search &search, const char *p, const char *end)
{
    for (; p < end; ++p) {
        if (*p == '\n' || *p == CTRL_Z) {
            search.found = search.rest != nullptr && *search.rest == '\0';
            search.data_ended = *p == CTRL_Z;
            search.rest = search.key;
            return p + 1;
        }
        if (*p != '\r') {
            const bool same = search.rest != nullptr && *search.rest != '\0' && upcase(*search.rest) == upcase(*p);
            search.rest = same ? search.rest + 1 : nullptr;
        }
    }
    return end;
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

// True when the open run log was last written on the day today. A log
// whose date cannot be read counts as another day's.
bool written_on(file_handle HisFile, const date &today)
{
    ftime ft;
    return getftime(HisFile, ft) == 0 && dates_match(ft, today) == 1;
}

bool same_day(const date &a, const date &b)
{
    return a.da_year == b.da_year && a.da_mon == b.da_mon && a.da_day == b.da_day;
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

// Prints the lines of log data fed to it, block by block, in the log's text
// form; taken-out and empty lines are left out.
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
        printer.text[printer.length++] = *p;
        if (printer.length == sizeof printer.text - 1)
            print_pending(printer);
    }
}

// Prints the lines of the first length bytes of the open run log at
// DataFile, one per line.
void print_log(file_handle HisFile, const char *DataFile, file_offset length)
{
    if (!file_seek(HisFile, 0))
        log_failed("cannot read run log ", DataFile);
    line_printer printer = {};
    int got = 0;
    while (length > 0 && (got = file_read(HisFile, block, length < READ_SIZE ? int(length) : READ_SIZE)) > 0) {
        print_bytes(printer, block, got);
        length -= got;
    }
    if (got < 0)
        log_failed("cannot read run log ", DataFile);
    end_printed_line(printer);
}

// Opens the run log at DataFile and takes its lock for mode, waiting while
// another call holds it. Returns opened, read_only, missing, or busy when it
// gave up waiting (and said so); ends the run, with a message, when the log
// cannot be used. hint is what a refusal of the path tells the user to do.
open_result wait_for_lock(const char *DataFile, open_mode mode, const char *hint, file_handle &HisFile)
{
    int waited = 0;
    for (int pause_ms = FIRST_PAUSE_MS;; pause_ms = pause_ms * 2 < LONGEST_PAUSE_MS ? pause_ms * 2 : LONGEST_PAUSE_MS) {
        const open_result locked = log_lock(DataFile, mode, HisFile);
        switch (locked) {
        case open_result::refused:
            log_failed("cannot open run log ", DataFile, hint);
        case open_result::failed:
            log_failed("cannot open run log ", DataFile);
        case open_result::busy:
            break;
        default:
            return locked;
        }
        if (waited >= LOCK_GIVE_UP_MS) {
            complain("gave up waiting for the run log ", DataFile);
            return open_result::busy;
        }
        if (waited < LOCK_NOTICE_MS && waited + pause_ms >= LOCK_NOTICE_MS)
            complain("waiting for the run log ", DataFile, ", held by another call");
        pause(pause_ms);
        waited += pause_ms;
    }
}

// Closes the run log, with the lock. Ends the run when data written to it
// could not be stored.
void close_log(file_handle HisFile, const char *DataFile)
{
    if (!file_close(HisFile))
        log_failed("cannot write run log ", DataFile);
}

}  // namespace

void syntax()
{
    con_write("Description : Orvanel allows you to run applictions only once per day.\n\n");
    con_write("Syntax : KESTO  progname param1 param2 param3 ...\n\n");
    con_write("Example : The following example would run 'chkdsk /f' once per day :\n\n");
    con_write("                            KESTO.EXE  chkdsk /f\n\n");
    con_write("Special Note #1 : KESTO will work with .EXE, .COM, .BAT or any internal\n");
    con_write("                  DOS commands.\n");
    con_write("Special Note #2 : KESTO is not case sensitive, meaning 'CHKDSK' and 'chkdsk'\n");
    con_write("                  are equivelant.\n");
    con_write("Special Note #3 : 'CHKDSK /F' and 'CHKDSK /V'. Commands with separate\n");
    con_write("                  paramaters are treated as separate applications.\n");
    con_write("Special Note #4 : You need not specify the location of 'CHKDSK.EXE' if it is\n");
    con_write("                  in your DOS path.\n\n");
    con_write("-= For more information read the included file README.DOC =-\n");
}

int dates_match(const ftime &ft, const date &d)
{
    return d.da_mon == ft.ft_month && d.da_day == ft.ft_day && d.da_year == ft.ft_year + 1980;
}

void search_begin(log_search &search, const char *CmdLine)
{
    search.key = CmdLine;
    search.rest = CmdLine;
    search.key_length = text_length(CmdLine);
    search.found = false;
    // A key that no line can hold is never found: nothing need be read.
    search.data_ended = *unrecordable(CmdLine) != '\0';
}

void search_feed(log_search &search, const char *data, int length)
{
    const char *p = data;
    const char *end = data + length;
    if (search.rest != search.key)
        p = feed_piece(search, p, end);
    // Whole lines: only one as long as the key, carriage returns dropped,
    // can equal it.
    while (p < end && !search_done(search)) {
        int carriage_returns;
        const char *line_end = find_line_end(p, end, carriage_returns);
        if (line_end == end) {
            feed_piece(search, p, end);
            return;
        }
        search.found = line_end - p - carriage_returns == search.key_length &&
                       same_line(p, line_end, search.key, search.key_length);
        search.data_ended = *line_end == CTRL_Z;
        p = line_end + 1;
    }
}

bool search_done(const log_search &search)
{
    return search.found || search.data_ended;
}

bool search_found(const log_search &search)
{
    // A last line without a line end counts like any other.
    return search.found || (search.rest != nullptr && *search.rest == '\0');
}

void new_file(file_handle HisFile, const char *DataFile)
{
    if (!file_cut(HisFile, 0))
        log_failed("cannot empty run log ", DataFile);
}

int not_ran_today(const char *CmdLine, file_handle HisFile, const char *DataFile)
{
    log_search search;
    search_begin(search, CmdLine);
    int got = 0;
    while (!search_done(search) && (got = file_read(HisFile, block, READ_SIZE)) > 0)
        search_feed(search, block, got);
    if (got < 0)
        log_failed("cannot read run log ", DataFile);
    return search_found(search) ? 0 : 1;
}

file_offset append_file(file_handle HisFile, const char *DataFile, const char *CmdLine)
{
    // What follows a Ctrl-Z is never read: the key goes in its place.
    data_end end_of_data;
    if (!file_seek(HisFile, 0) || !find_data_end(HisFile, end_of_data))
        log_failed("cannot read run log ", DataFile);
    const file_offset line_start =
        file_cut(HisFile, end_of_data.length) ? write_record(HisFile, CmdLine, end_of_data) : -1;
    if (line_start < 0)
        log_failed("cannot write run log ", DataFile);
    return line_start;
}

void take_out(const char *DataFile, const char *CmdLine, file_offset line_start, const date &recorded_on)
{
    file_handle HisFile;
    switch (wait_for_lock(DataFile, open_mode::change, "", HisFile)) {
    case open_result::missing:
        return;
    case open_result::busy:
        complain("the command line stays recorded as started today");
        exit_program(EXIT_TROUBLE);
    case open_result::read_only:
        log_failed("cannot write run log ", DataFile);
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
        log_failed("cannot read run log ", DataFile);
    bool done = true;
    if (holds_record(block, got, after_line_end, CmdLine)) {
        const bool last = got < wanted;
        done = last ? file_cut(HisFile, line_start)
                    : file_seek(HisFile, line_start) && file_write(HisFile, &TAKEN_OUT, 1);
    }
    if (!done)
        log_failed("cannot write run log ", DataFile);
    close_log(HisFile, DataFile);
}

void list_today(const char *DataFile, const char *hint)
{
    file_handle HisFile;
    switch (wait_for_lock(DataFile, open_mode::read, hint, HisFile)) {
    case open_result::missing:
        return;
    case open_result::busy:
        exit_program(EXIT_TROUBLE);
    default:
        break;
    }
    date today;
    getdate(today);
    // How much to print is taken under the lock, and printed after it: a
    // reader that stops reading (a paused pager) must not hold back every
    // other call.
    data_end end_of_data = {0, true};
    if (written_on(HisFile, today) && !find_data_end(HisFile, end_of_data))
        log_failed("cannot read run log ", DataFile);
    log_unlock(HisFile);
    print_log(HisFile, DataFile, end_of_data.length);
    file_close(HisFile);
}

namespace {

// The option that word names, 0 when it names none.
int option_of(const char *typed)
{
    for (const option_name &known : OPTION_NAMES)
        if (same_text(typed, known.name))
            return known.option;
    return 0;
}

// What the leading words of arglist that begin with "-" ask for.
struct option_words {
    int options;
    const char *without_command;  // the first word, as typed, of an option that takes no command
    int command;                  // the index of the command's first word
};

// Reads the options. False, with a message, on a word that names none.
bool read_options(char *arglist[], option_words &words)
{
    words = {0, nullptr, 1};
    for (; arglist[words.command] != nullptr && arglist[words.command][0] == '-'; ++words.command) {
        const char *typed = arglist[words.command];
        if (same_text(typed, "--")) {
            ++words.command;
            break;
        }
        const int option = option_of(typed);
        if (option == 0) {
            complain("unknown option ", typed, OPTIONS_HINT);
            return false;
        }
        if ((option & WITHOUT_COMMAND) != 0 && words.without_command == nullptr)
            words.without_command = typed;
        words.options |= option;
    }
    return true;
}

// The usage screen followed by the options.
void help()
{
    syntax();
    con_write("\nOptions, before the command:\n"
              "  -q --quiet    no banner          -l --list     today's command lines\n"
              "  -f --force    run even if run    -r --retry    run again until it\n"
              "                today                            succeeds, pass its status\n"
              "  -V --version  the version        -h -? --help  this screen\n"
              "  --            end of options\n"
              "KESTO_LOG=path  the run log instead of KESTO.LOG beside the program\n");
}

// Puts the path of the run log in dbase_filename (LOG_PATH_SIZE bytes): the
// file KESTO_LOG names, else KESTO.LOG beside the program file. hint is what
// a failure to open it tells the user to do. False, with a message, when
// there is no log to use.
bool find_log(char *dbase_filename, const char *program, const char *&hint)
{
    char limit[12];
    const int length = get_environment("KESTO_LOG", dbase_filename, LOG_PATH_SIZE);
    hint = "";
    if (length < 0) {
        complain("cannot use KESTO_LOG: longer than ", decimal(LOG_PATH_SIZE - 1, limit), " characters");
        return false;
    }
    if (length > 0) {
        if (is_absolute_path(dbase_filename))
            return true;
        complain("cannot use KESTO_LOG=", dbase_filename, ": not an absolute path");
        return false;
    }
    hint = OWN_LOG_HINT;
    copy_text(dbase_filename, "KESTO");
    if (program[0] == '\0' && REQUIRE_PROGRAM_PATH) {
        complain("cannot find the program file, beside which the run log lies (set KESTO_LOG to a file of your own)");
        return false;
    }
    if (find_dbase(dbase_filename, "LOG", program))
        return true;
    complain("cannot place the run log beside ", program, ": its path would be longer than ",
             decimal(LOG_PATH_SIZE - 1, limit), " characters (set KESTO_LOG to a shorter path)");
    return false;
}

// Builds the command key of the words after command[0]. Null, with a
// message, when the log cannot hold it.
const char *command_key(char *command[])
{
    const char *cml = cmdl2str(command);
    if (cml == nullptr) {
        char length[12], limit[12];
        complain("cannot record a command line of ", decimal(static_cast<unsigned>(key_length(command)), length),
                 " characters: the limit is ", decimal(KEY_SIZE - 1, limit));
        return nullptr;
    }
    // Such a command line could never be found in the log again, and would
    // start on every call.
    if (*unrecordable(cml) != '\0') {
        complain("cannot record a command line holding a line end, a carriage return or a Ctrl-Z");
        return nullptr;
    }
    return cml;
}

// Records the key as the one line of a new day's log.
file_offset record_first_of_day(file_handle HisFile, const char *DataFile, const char *cml)
{
    new_file(HisFile, DataFile);
    return append_file(HisFile, DataFile, cml);
}

// The run decision, on the log open and locked: records the key unless
// today's log holds it already. True when the command is to start: its key
// was recorded, at recorded_at, or force asks for it; recorded_at is -1
// when this call recorded nothing. today is the day decided on.
bool decide(file_handle HisFile, bool writable, const char *cml, const char *DataFile, bool force,
            file_offset &recorded_at, date &today)
{
    // The day is read under the lock: a call that waited for it across
    // midnight decides for the new day.
    getdate(today);
    recorded_at = -1;
    const bool todays = written_on(HisFile, today);
    if (todays && not_ran_today(cml, HisFile, DataFile) == 0)
        return force;
    if (!writable)
        log_failed(todays ? "cannot write run log " : "cannot empty run log ", DataFile);
    recorded_at = todays ? append_file(HisFile, DataFile, cml) : record_first_of_day(HisFile, DataFile, cml);
    // Should midnight have passed since the decision, the log now holds
    // yesterday's lines under today's date: this call is the new day's
    // first.
    date now;
    getdate(now);
    if (!same_day(now, today)) {
        today = now;
        recorded_at = record_first_of_day(HisFile, DataFile, cml);
    }
    return true;
}

// The run decision: records the key in the log at DataFile unless today's
// log holds it already, as decide does. Should the log have been replaced
// while this call held its lock, another call may have locked the new one:
// the decision is made again on that.
bool record_unless_ran(const char *cml, const char *DataFile, const char *hint, bool force,
                       file_offset &recorded_at, date &today)
{
    for (;;) {
        // Lock first, then read: of several calls at once, only one may find
        // the key missing and start the command.
        file_handle HisFile;
        const open_result locked = wait_for_lock(DataFile, open_mode::update, hint, HisFile);
        if (locked == open_result::busy)
            exit_program(EXIT_TROUBLE);
        if (!decide(HisFile, locked == open_result::opened, cml, DataFile, force, recorded_at, today))
            return false;  // the lock goes with the process
        const bool recorded_here = recorded_at < 0 || log_still_at(DataFile, HisFile);
        close_log(HisFile, DataFile);
        if (recorded_here)
            return true;
    }
}

}  // namespace

int main(int, char *arglist[])
{
    option_words words;
    if (!read_options(arglist, words))
        return EXIT_NO_COMMAND;
    const int options = words.options;
    // cmdl2str and the usage checks take the command's words from the
    // second entry on, as they take the program's arguments.
    char **command = arglist + words.command - 1;
    const char *first = command[1];
    const bool has_command = first != nullptr && first[0] != '\0';
    if (words.without_command != nullptr && has_command) {
        complain(words.without_command, " takes no command", OPTIONS_HINT);
        return EXIT_NO_COMMAND;
    }
    if ((options & SHOW_VERSION) != 0 && (options & HELP) == 0) {
        char version[sizeof BANNER];
        copy_text(version, BANNER)[-1] = '\0';  // the banner's first line alone
        con_write(version);
        return EXIT_DONE;
    }

    // The list is the whole output of --list, so that it can be read by
    // other programs.
    if ((options & (QUIET | LIST)) == 0)
        con_write(BANNER);
    if ((options & HELP) != 0) {
        help();
        return EXIT_DONE;
    }
    if ((options & LIST) == 0) {
        if (!has_command) {
            con_write("No Arguments Specified!\n\n");
            syntax();
            exit_program(EXIT_NO_COMMAND);
        }
        if (same_text(first, "/?")) {
            syntax();
            exit_program(EXIT_DONE);
        }
    }

    const char *cml = nullptr;
    if ((options & LIST) == 0 && (cml = command_key(command)) == nullptr)
        return EXIT_TROUBLE;
    char dbase_filename[LOG_PATH_SIZE];
    const char *hint;
    if (!find_log(dbase_filename, arglist[0], hint))
        return EXIT_TROUBLE;
    if ((options & LIST) != 0) {
        list_today(dbase_filename, hint);
        return EXIT_DONE;
    }

    date today;
    file_offset recorded_at;
    if (!record_unless_ran(cml, dbase_filename, hint, (options & FORCE) != 0, recorded_at, today))
        return EXIT_DONE;

    const bool retry = (options & RETRY) != 0;
    if (retry)
        await_take_out();
    const int status = spawn_interpreter(cml);
    if (status < 0)
        complain("cannot start ", INTERPRETER_NAME, ": ", failure_reason());
    if (retry && status != 0 && recorded_at >= 0)
        take_out(dbase_filename, cml, recorded_at, today);
    if (status < 0)
        return EXIT_TROUBLE;
    return retry ? status : EXIT_DONE;
}

}  // namespace kesto
