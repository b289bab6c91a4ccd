// The listing of today's command lines: the log's lines in its text form,
// each as it was typed.
#include "log_listing.h"

#include "log_search.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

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

// Prints the lines of the first length bytes of the open run log, one per
// line.
void print_log(run_log &log, file_offset length)
{
    if (!file_seek(log.HisFile, 0))
        log_failed(log_step::read, log);
    line_printer printer = {};
    int got = 0;
    while (length > 0 && (got = file_read(log.HisFile, log_block, length < READ_SIZE ? int(length) : READ_SIZE)) > 0) {
        print_bytes(printer, log_block, got);
        length -= got;
    }
    if (got < 0)
        log_failed(log_step::read, log);
    end_printed_line(printer);
}

}  // namespace

void list_today(run_log &log)
{
    if (lock_log(log, open_mode::read) == open_result::missing)
        return;
    // How much to print is taken under the lock, and printed after it: a
    // reader that stops reading (a paused pager) must not hold back every
    // other call.
    moment now;
    const file_offset length = written_today(log, now) ? data_length(log) : 0;
    log_unlock(log.HisFile);
    print_log(log, length);
    file_close(log.HisFile);
}

}  // namespace kesto
