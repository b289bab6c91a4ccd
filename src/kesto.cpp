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

// Exit statuses.
constexpr int EXIT_DONE = 0;        // started, skipped as already run today, or help shown
constexpr int EXIT_NO_COMMAND = 1;  // no command line was given
constexpr int EXIT_TROUBLE = 2;     // KESTO itself failed; the message says what

constexpr char BANNER[] = "KESTO 1.0 - starts a command line at most once a day\n\n";

constexpr char CTRL_Z = 26;   // ends the data of a text file
constexpr char LINE_END[] = "\r\n";

// The block through which the run log is read.
char block[READ_SIZE];

// Writes one line of complaint to standard error.
void complain(const char *first, const char *second = "", const char *third = "", const char *fourth = "")
{
    err_write("KESTO: ");
    err_write(first);
    err_write(second);
    err_write(third);
    err_write(fourth);
    err_write("\n");
}

// Reports that the run log could not be used, and ends the run: starting the
// command without a record would start it again on every call.
[[noreturn]] void log_failed(const char *doing, const char *DataFile)
{
    complain(doing, DataFile, ": ", failure_reason());
    exit_program(EXIT_TROUBLE);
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

// How many bytes of the open file come before its first Ctrl-Z (all of them
// when it has none). False when the file cannot be read.
bool data_length(file_handle file, file_offset &length)
{
    length = 0;
    int got;
    while ((got = file_read(file, block, READ_SIZE)) > 0) {
        const char *end = block + got, *p = block;
        int carriage_returns;
        while ((p = find_line_end(p, end, carriage_returns)) != end && *p != CTRL_Z)
            ++p;
        length += p - block;
        if (p != end)
            return true;
    }
    return got == 0;
}

// Writes the key and a line end at data_end; a line written in part is cut
// off again, so the log keeps the lines it had.
bool write_line(file_handle file, const char *CmdLine, file_offset data_end)
{
    int length = 0;
    while (CmdLine[length] != '\0')
        ++length;
    if (file_write(file, CmdLine, length) && file_write(file, LINE_END, 2))
        return true;
    file_cut(file, data_end);
    return false;
}

// True when the run log at DataFile opens and was last written today. A log
// whose date cannot be read counts as another day's.
bool written_today(const char *DataFile)
{
    file_handle HisFile;
    switch (file_open(DataFile, open_mode::read, HisFile)) {
    case open_result::missing:
        return false;
    case open_result::failed:
        log_failed("cannot read run log ", DataFile);
    case open_result::opened:
        break;
    }
    ftime ft;
    date d;
    const bool dated = getftime(HisFile, ft) == 0;
    getdate(d);
    file_close(HisFile);
    return dated && dates_match(ft, d) == 1;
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
    search.key_length = 0;
    while (CmdLine[search.key_length] != '\0')
        ++search.key_length;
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

void new_file(const char *DataFile)
{
    file_handle HisFile;
    if (file_open(DataFile, open_mode::create, HisFile) != open_result::opened || !file_close(HisFile))
        log_failed("cannot empty run log ", DataFile);
}

int not_ran_today(const char *CmdLine, const char *DataFile)
{
    file_handle HisFile;
    if (file_open(DataFile, open_mode::read, HisFile) != open_result::opened)
        log_failed("cannot read run log ", DataFile);
    log_search search;
    search_begin(search, CmdLine);
    int got = 0;
    while (!search_done(search) && (got = file_read(HisFile, block, READ_SIZE)) > 0)
        search_feed(search, block, got);
    if (got < 0)
        log_failed("cannot read run log ", DataFile);
    file_close(HisFile);
    return search_found(search) ? 0 : 1;
}

void append_file(const char *DataFile, const char *CmdLine)
{
    file_handle HisFile;
    if (file_open(DataFile, open_mode::update, HisFile) != open_result::opened)
        log_failed("cannot write run log ", DataFile);
    // What follows a Ctrl-Z is never read: the key goes in its place.
    file_offset data_end;
    if (!data_length(HisFile, data_end))
        log_failed("cannot read run log ", DataFile);
    const bool written = file_cut(HisFile, data_end) && write_line(HisFile, CmdLine, data_end);
    if (!file_close(HisFile) || !written)
        log_failed("cannot write run log ", DataFile);
}

int main(int, char *arglist[])
{
    con_write(BANNER);
    const char *first = arglist[1];
    if (first == nullptr || first[0] == '\0') {
        con_write("No Arguments Specified!\n\n");
        syntax();
        exit_program(EXIT_NO_COMMAND);
    }
    if (same_text(first, "/?")) {
        syntax();
        exit_program(EXIT_DONE);
    }

    const char *cml = cmdl2str(arglist);
    if (cml == nullptr) {
        complain("command line too long for the run log");
        return EXIT_TROUBLE;
    }
    // Such a command line could never be found in the log again, and would
    // start on every call.
    if (*unrecordable(cml) != '\0') {
        complain("a line end, carriage return or Ctrl-Z in the command line cannot go in the run log");
        return EXIT_TROUBLE;
    }
    char dbase_filename[LOG_PATH_SIZE] = "KESTO";
    if (!find_dbase(dbase_filename, "LOG", arglist[0])) {
        complain("path of the run log too long beside ", arglist[0]);
        return EXIT_TROUBLE;
    }

    // Lock first, then read: of several calls at once, only one may find the
    // key missing and start the command.
    if (log_lock(dbase_filename, open_mode::update) != open_result::opened)
        log_failed("cannot open run log ", dbase_filename);
    if (written_today(dbase_filename)) {
        if (not_ran_today(cml, dbase_filename) == 0)
            return EXIT_DONE;
    } else {
        new_file(dbase_filename);
    }
    append_file(dbase_filename, cml);
    log_unlock();

    if (spawn_interpreter(cml) < 0) {
        complain("cannot start ", INTERPRETER_NAME, ": ", failure_reason());
        return EXIT_TROUBLE;
    }
    return EXIT_DONE;
}

}  // namespace kesto
