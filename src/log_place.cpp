// Where the run log lies.
#include "log_place.h"

#include "cmdline.h"
#include "messages.h"
#include "platform.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

constexpr char OWN_LOG_HINT[] = " (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)";
constexpr char USER_LOG_HINT[] = " (set KESTO_LOG to another file of your own)";

// Puts the path of the user's own run log, among their state files, in
// dbase_filename (LOG_PATH_SIZE bytes). False, with a message, when there is
// none.
bool find_user_log(char *dbase_filename, run_log &log)
{
    char limit[12];
    const int length = user_log_path(log.HisFile, dbase_filename, LOG_PATH_SIZE);
    if (length > 0)
        return true;
    if (length == 0)
        complain("cannot place the run log: ", failure_reason(), " (set KESTO_LOG to a file of your own)");
    else
        complain("cannot place the run log among your state files: its path would be longer than ",
                 decimal(LOG_PATH_SIZE - 1, limit), " characters (set KESTO_LOG to a shorter path)");
    return false;
}

// Puts the path of the run log in dbase_filename (LOG_PATH_SIZE bytes), and
// makes log the log at that path: the file KESTO_LOG names, else the user's
// own where USER_LOG is built in, else KESTO.LOG beside the program file.
// False, with a message, when there is no log to use.
bool find_log(char *dbase_filename, const char *program, run_log &log)
{
    char limit[12];
    const int length = get_environment("KESTO_LOG", dbase_filename, LOG_PATH_SIZE);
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
    if (USER_LOG) {
        log.hint = USER_LOG_HINT;
        log.origin = log_origin::user_state;
        return find_user_log(dbase_filename, log);
    }
    log.hint = OWN_LOG_HINT;
    log.origin = log_origin::beside_program;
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

// Turns the daily log's path, in path, into that of the log beside it
// whose extension is own (a dot and two capitals), as period_log_path
// tells. Copied into both its callers, so that where there is no interval
// log (DOS) the period's is made as it was.
[[gnu::always_inline]] inline bool log_path_with_extension(char *path, const char *own, bool &shares_extension)
{
    // The extension begins at the last dot of the last name, but for a dot
    // that begins the name.
    char *name = path, *dot = nullptr, *end = path;
    for (; *end != '\0'; ++end) {
        if (is_separator(*end)) {
            name = end + 1;
            dot = nullptr;
        } else if (*end == '.' && end != name) {
            dot = end;
        }
    }
    if (dot != nullptr && same_text(dot, own)) {
        shares_extension = true;
        return false;
    }
    bool lower = false;
    for (const char *letter = dot != nullptr ? dot : name; letter < end; ++letter)
        lower = lower || (*letter >= 'a' && *letter <= 'z');
    char *extension = dot != nullptr ? dot : end;
    if (extension - path + 4 > LOG_PATH_SIZE)
        return false;
    for (int at = 0; at < 4; ++at)  // the terminator too
        extension[at] = lower && own[at] > '.' ? static_cast<char>(own[at] - 'A' + 'a') : own[at];
    return true;
}

// Makes the daily log's path in dbase_filename that of the call's period,
// made from the name by which the system opens the daily log, so that the
// two never share a file. A directory at the daily path holds neither log:
// the path stays, to be refused as the daily call refuses it. False, with a
// message, when it cannot be.
bool find_period_log(char *dbase_filename, period p)
{
    if (p == period::day || is_directory(dbase_filename))
        return true;
    name_as_opened(dbase_filename);
    bool shares_extension;
    if (period_log_path(dbase_filename, p, shares_extension))
        return true;
    char limit[12];
    if (shares_extension)
        complain("cannot place the run log of ", facts_of(p).words, " beside ", dbase_filename,
                 ": its extension is that log's (set KESTO_LOG to another)");
    else
        complain("cannot place the run log of ", facts_of(p).words, ": its path would be longer than ",
                 decimal(LOG_PATH_SIZE - 1, limit), " characters (set KESTO_LOG to a shorter path)");
    return false;
}

}  // namespace

bool place_interval_log(char *dbase_filename)
{
    if (is_directory(dbase_filename))
        return true;
    name_as_opened(dbase_filename);
    bool shares_extension = false;
    if (log_path_with_extension(dbase_filename, INTERVAL_LOG_FACTS.extension, shares_extension))
        return true;
    char limit[12];
    if (shares_extension)
        complain("cannot place the interval log beside ", dbase_filename,
                 ": its extension is that log's (set KESTO_LOG to another)");
    else
        complain("cannot place the interval log: its path would be longer than ", decimal(LOG_PATH_SIZE - 1, limit),
                 " characters (set KESTO_LOG to a shorter path)");
    return false;
}

bool place_log(char *dbase_filename, const char *program, run_log &log)
{
    log.hint = NO_TEXT;
    log.origin = log_origin::named;
    log_at(log.HisFile, dbase_filename);
    return find_log(dbase_filename, program, log) && find_period_log(dbase_filename, log.period);
}

bool period_log_path(char *path, period p, bool &shares_extension)
{
    shares_extension = false;
    return p == period::day || log_path_with_extension(path, facts_of(p).extension, shares_extension);
}

}  // namespace kesto
