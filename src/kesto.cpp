// KESTO: starts a command line at most once per calendar day.
//
// The run log, KESTO.LOG beside the program file, lists the command lines
// started on the day the log was last written. A call whose command line is
// in today's log only prints the banner; any other call records its command
// line and starts it through the command interpreter. This file holds the
// entry and the run decision; the run log, its search, the options and the
// command key each have a file of their own.
#include "cmdline.h"
#include "log_search.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "run_log.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

constexpr char OWN_LOG_HINT[] = " (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)";
constexpr char USER_LOG_HINT[] = " (set KESTO_LOG to another file of your own)";

// Puts the path of the user's own run log, among their state files, in
// dbase_filename (LOG_PATH_SIZE bytes). False, with a message, when there is
// none.
bool find_user_log(char *dbase_filename)
{
    char limit[12];
    const int length = user_log_path(dbase_filename, LOG_PATH_SIZE);
    if (length > 0)
        return true;
    if (length == 0)
        complain("cannot place the run log: ", failure_reason(), " (set KESTO_LOG to a file of your own)");
    else
        complain("cannot place the run log among your state files: its path would be longer than ",
                 decimal(LOG_PATH_SIZE - 1, limit), " characters (set KESTO_LOG to a shorter path)");
    return false;
}

// Puts the path of the run log in dbase_filename (LOG_PATH_SIZE bytes): the
// file KESTO_LOG names, else the user's own where USER_LOG is built in, else
// KESTO.LOG beside the program file. hint is what a failure to open it tells
// the user to do. False, with a message, when there is no log to use.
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
    if (USER_LOG) {
        hint = USER_LOG_HINT;
        return find_user_log(dbase_filename);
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

// The run decision, on the log open and locked as locked said: records the
// key unless today's log holds it already. True when the command is to
// start: its key was recorded, at recorded_at, or force asks for it;
// recorded_at is -1 when this call recorded nothing. today is the day
// decided on.
bool decide(file_handle HisFile, open_result locked, const char *cml, const char *DataFile, bool force,
            file_offset &recorded_at, date &today)
{
    // The day is read under the lock: a call that waited for it across
    // midnight decides for the new day.
    getdate(today);
    recorded_at = -1;
    const bool todays = written_on(HisFile, today);
    if (todays && not_ran_today(cml, HisFile, DataFile) == 0)
        return force;
    if (locked == open_result::read_only)
        log_failed(todays ? log_step::write : log_step::empty, DataFile);
    warn_of_local_locks(HisFile, DataFile);
    recorded_at = todays ? append_file(HisFile, DataFile, cml) : record_first_of_day(HisFile, DataFile, cml);
    // Should midnight have passed since the decision, the log may now hold
    // yesterday's lines under the new day's date: this call is the new
    // day's first.
    bool dated_anew = !todays;
    date now;
    getdate(now);
    if (!same_day(now, today)) {
        today = now;
        dated_anew = true;
        recorded_at = record_first_of_day(HisFile, DataFile, cml);
    }
    // Dated by the clock that decided the day, not by a file server's.
    file_stamp(HisFile);
    if (FLUSH_NEEDED)
        commit_record(HisFile, DataFile, recorded_at,
                      locked == open_result::created ? flush_scope::entry
                      : dated_anew                   ? flush_scope::date
                                                     : flush_scope::data);
    return true;
}

// The run decision: records the key in the log at DataFile unless today's
// log holds it already, as decide does. Should the log have been replaced
// while this call held its lock, another call may have locked the new one:
// the decision is made again on that.
bool record_unless_ran(const char *cml, const char *DataFile, const char *hint, bool force, file_offset &recorded_at,
                       date &today)
{
    for (;;) {
        // Lock first, then read: of several calls at once, only one may find
        // the key missing and start the command. Only the user's own log
        // among their state files gets its missing directories made.
        file_handle HisFile;
        const open_result locked =
            wait_for_lock(DataFile, open_mode::update, hint, HisFile, USER_LOG && hint == USER_LOG_HINT);
        if (locked == open_result::busy)
            exit_program(EXIT_TROUBLE);
        if (!decide(HisFile, locked, cml, DataFile, force, recorded_at, today))
            return false;  // the lock goes with the process
        const bool decided_on_the_log = recorded_at < 0 || log_still_at(DataFile, HisFile);
        close_log(HisFile, DataFile);
        if (decided_on_the_log)
            return true;
    }
}

// What is decided before the command starts, and what its end needs.
struct run_plan {
    const char *cml;
    char dbase_filename[LOG_PATH_SIZE];
    file_offset recorded_at;  // -1 when this call recorded nothing
    date today;               // the day the record counts for
};

// Everything before the command starts: the options, the banner, the usage
// screen and the help, the answers about the log, and the run decision.
// Returns the exit status when the command is not to start, else -1 with
// the plan filled in.
int before_command(char *arglist[], int &options, run_plan &plan)
{
    option_words words;
    if (!read_options(arglist, words))
        return EXIT_NO_COMMAND;
    options = words.options;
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

    const char *hint;
    // The list and the answers are the whole output of their calls, so that
    // other programs can read them.
    const bool usage = (options & (LIST | HELP)) == 0 && (!has_command || same_text(first, "/?"));
    const bool answers = (options & ANSWERS) != 0 && (options & HELP) == 0 && !usage;
    if ((options & (QUIET | LIST)) == 0 && !answers)
        con_write(BANNER);
    if (usage) {
        if (!has_command) {
            con_write("No Arguments Specified!\n\n");
            syntax();
            exit_program(EXIT_NO_COMMAND);
        }
        syntax();
        exit_program(EXIT_DONE);
    }

    if ((options & (LIST | HELP)) == 0 && (plan.cml = command_key(command)) == nullptr)
        return EXIT_TROUBLE;
    const bool log_found = find_log(plan.dbase_filename, arglist[0], hint);
    if ((options & HELP) != 0) {
        help(log_found ? plan.dbase_filename : nullptr);
        return EXIT_DONE;
    }
    if (!log_found)
        return EXIT_TROUBLE;
    if ((options & LIST) != 0) {
        list_today(plan.dbase_filename, hint);
        return EXIT_DONE;
    }
    if ((options & STATUS) != 0) {
        const bool started = ran_today(plan.dbase_filename, hint, plan.cml);
        if ((options & QUIET) == 0)
            say_ran(started, plan.cml);
        return started ? EXIT_DONE : EXIT_NOT_STARTED;
    }
    if ((options & FORGET) != 0)
        return forget(plan.dbase_filename, hint, plan.cml) ? EXIT_DONE : EXIT_NOT_STARTED;
    // -m records as a run does, and starts nothing.
    const bool recorded =
        record_unless_ran(plan.cml, plan.dbase_filename, hint, (options & FORCE) != 0, plan.recorded_at, plan.today);
    return recorded && (options & MARK) == 0 ? -1 : EXIT_DONE;
}

// Says that the shell found no command to run, or could not run it: the
// line stays recorded, and the call would otherwise look like a success.
void say_not_run(const char *cml, int status)
{
    static char word[KEY_SIZE];
    char *end = word;
    while (*cml != ' ')
        *end++ = *cml++;
    *end = '\0';
    char number[12];
    complain(word, ": not found or not runnable by the shell (status ", decimal(static_cast<unsigned>(status), number),
             "); it counts as started today (kesto -f runs it again)");
}

}  // namespace

int main(int, char *arglist[])
{
    int options;
    run_plan plan;
    const int done = before_command(arglist, options, plan);
    if (done >= 0)
        return done;

    const bool retry = (options & RETRY) != 0;
    if (retry)
        await_take_out();
    const int status = spawn_interpreter(plan.cml);
    if (status < 0)
        complain("cannot start ", INTERPRETER_NAME, ": ", failure_reason());
    if (retry && status != 0 && plan.recorded_at >= 0)
        take_out(plan.dbase_filename, plan.cml, plan.recorded_at, plan.today);
    if (status < 0)
        return EXIT_TROUBLE;
    if (!retry && command_not_run(status))
        say_not_run(plan.cml, status);
    return retry ? status : EXIT_DONE;
}

}  // namespace kesto
