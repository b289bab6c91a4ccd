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
namespace {

using namespace platform;

// Exit statuses.
constexpr int EXIT_DONE = 0;        // started, skipped as already run today, or help shown
constexpr int EXIT_NO_COMMAND = 1;  // no command line was given
constexpr int EXIT_TROUBLE = 2;     // KESTO itself failed; the message says what

constexpr char BANNER[] = "KESTO 1.0 - starts a command line at most once a day\n\n";

// The line buffer of the log search: pieces of longer lines are compared
// one after the other, so a line of any length is compared whole.
constexpr int LINE_SIZE = 255;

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

// Matches a piece of a log line (length bytes) against the start of the rest
// of the key still to be matched. Returns what remains of the key after the
// piece, or null when they differ.
const char *match_piece(const char *rest, const char *piece, int length)
{
    for (int i = 0; i < length; ++i, ++rest)
        if (*rest == '\0' || upcase(*rest) != upcase(piece[i]))
            return nullptr;
    return rest;
}

// True when the run log at DataFile opens and was last written today. A log
// whose date cannot be read counts as another day's.
bool written_today(const char *DataFile)
{
    text_file HisFile;
    switch (text_open(DataFile, open_mode::read, HisFile)) {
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
    text_close(HisFile);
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

void new_file(const char *DataFile)
{
    text_file HisFile;
    if (text_open(DataFile, open_mode::create, HisFile) != open_result::opened || !text_close(HisFile))
        log_failed("cannot empty run log ", DataFile);
}

int not_ran_today(const char *CmdLine, const char *DataFile)
{
    text_file HisFile;
    if (text_open(DataFile, open_mode::read, HisFile) != open_result::opened)
        log_failed("cannot read run log ", DataFile);

    char aline[LINE_SIZE];
    const char *rest = CmdLine;  // what the current line has still to match; null once it differs
    bool in_line = false;        // part of the current line has been read
    bool found = false;
    int length = 0;
    while (!found && (length = text_gets(HisFile, aline, LINE_SIZE)) > 0) {
        const bool line_ends = aline[length - 1] == '\n';
        if (rest != nullptr)
            rest = match_piece(rest, aline, line_ends ? length - 1 : length);
        in_line = !line_ends;
        if (line_ends) {
            found = rest != nullptr && *rest == '\0';
            rest = CmdLine;
        }
    }
    if (length < 0)
        log_failed("cannot read run log ", DataFile);
    text_close(HisFile);
    if (in_line && rest != nullptr && *rest == '\0')  // a last line without a line end
        found = true;
    return found ? 0 : 1;
}

void append_file(const char *DataFile, const char *CmdLine)
{
    text_file HisFile;
    if (text_open(DataFile, open_mode::append, HisFile) != open_result::opened)
        log_failed("cannot write run log ", DataFile);
    const bool written = text_puts(HisFile, CmdLine);
    if (!text_close(HisFile) || !written)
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
    char dbase_filename[LOG_PATH_SIZE] = "KESTO";
    if (!find_dbase(dbase_filename, "LOG", arglist[0])) {
        complain("path of the run log too long beside ", arglist[0]);
        return EXIT_TROUBLE;
    }

    // Lock first, then read: of several calls at once, only one may find the
    // key missing and start the command.
    if (!log_lock(dbase_filename))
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
