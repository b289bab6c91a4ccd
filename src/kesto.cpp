// KESTO: starts a command line at most once per calendar day.
//
// The run log, KESTO.LOG beside the program file, lists the command lines
// started on the day the log was last written. A call whose command line is
// in today's log only prints the banner; any other call records its command
// line and starts it through the command interpreter. With -p, the period
// is a week or a month instead of a day, with a log of its own; a day may
// begin at another hour than midnight; with --every, a command line starts
// at most once in a rolling interval, kept in an interval log of its own.
// This file holds the entry, the call's modes and the run decision; the run
// log, its place, its search and its listing, the periods, the interval and
// its log, the options and the command key each have a file of their own.
//
// The names: CmdLine is the command key (the command's words, each followed
// by one blank), as the log records it and the interpreter is given it;
// dbase_filename is the buffer that holds the run log's path, DataFile
// (place_log puts it there, find_dbase beside the program), which a run_log's
// file, HisFile, carries with the log's handle while it is open;
// read_clock gives now and getftime the log's last write, day_at the day
// each belongs to, and dates_match tells whether those are one day
// (same_period, for a week or a month).
#include "cmdline.h"
#include "interval.h"
#include "interval_log.h"
#include "log_place.h"
#include "log_listing.h"
#include "log_search.h"
#include "messages.h"
#include "options.h"
#include "period.h"
#include "platform.h"
#include "run_log.h"
#include "text.h"

namespace kesto {

using namespace platform;

namespace {

// What the steps before the command give where the command is to start:
// no exit status, but the plan to carry out.
constexpr int START_COMMAND = -1;

// What a call is to do, by its options and the command's first word.
enum class call_mode { version, no_command, usage, help, list, status, forget, mark, run };

// A call, as its words give it.
struct call {
    call_mode mode;
    int options;
    char **command;  // the command's words, from command[1] on, as cmdl2str takes them
    kesto::period period;
    const char *day_start;  // --day-start's text, null without it
};

// What is decided before the command starts, and what its end needs.
struct run_plan {
    bool retry;  // -r: a failed command's line is taken out again
    const char *CmdLine;
    char dbase_filename[LOG_PATH_SIZE];
    run_log log;
    file_offset recorded_at;  // -1 when this call recorded nothing
    date today;               // the day the record counts for
};

// With --every, the call's interval and what its run recorded, for its end:
// beside the call and the plan, not in them, so that where there is no
// interval (DOS, where EVERY is 0) nothing of it is built, and their room
// on the stack stays as it was. Its text is null without --every.
interval_call every;

// True when the call names --every; never where there is no interval.
bool names_interval(const call &c)
{
    return (c.options & EVERY) != 0;
}

// True when this call named --every, as the plan's end needs to know.
bool plans_interval()
{
    return EVERY != 0 && every.text != nullptr;
}

call_mode mode_of(int options, const char *first)
{
    if ((options & SHOW_VERSION) != 0 && (options & HELP) == 0)
        return call_mode::version;
    if ((options & HELP) != 0)
        return call_mode::help;
    if ((options & LIST) != 0)
        return call_mode::list;
    if (first == nullptr || first[0] == '\0')
        return call_mode::no_command;
    if (same_text(first, "/?"))
        return call_mode::usage;
    if ((options & STATUS) != 0)
        return call_mode::status;
    if ((options & FORGET) != 0)
        return call_mode::forget;
    return (options & MARK) != 0 ? call_mode::mark : call_mode::run;
}

// The minutes after midnight at which the day begins: by --day-start, else
// by KESTO_DAY_START where it is set and not empty, else midnight. -1, with
// a message naming the source and the form, when the text given is not a
// time of day; text is then that text.
int find_day_start(const call &c, const char *&text)
{
    static char variable[16];
    text = c.day_start;
    if (!DAY_STARTS)
        return 0;
    if (text == nullptr) {
        const int length = get_environment("KESTO_DAY_START", variable, sizeof variable);
        if (length == 0)
            return 0;
        text = length > 0 ? variable : "(a longer text)";
    }
    const int day_start = day_start_of(text);
    if (day_start < 0)
        complain(c.day_start != nullptr ? "--day-start " : "KESTO_DAY_START=", text, " is not a time of day as ",
                 DAY_START_FORM);
    return day_start;
}

// Reads the options and the command's words. False, with a message, when
// they cannot go together, or --day-start's value is not a time of day and
// no help is asked for, which names it.
bool read_call(char *arglist[], call &c)
{
    option_words words;
    if (!read_options(arglist, words))
        return false;
    // cmdl2str and the usage checks take the command's words from the
    // second entry on, as they take the program's arguments.
    c.command = arglist + words.command - 1;
    const char *first = c.command[1];
    if (words.without_command != nullptr && first != nullptr && first[0] != '\0') {
        complain(words.without_command, " takes no command", OPTIONS_HINT);
        return false;
    }
    c.options = words.options;
    c.mode = mode_of(words.options, first);
    c.period = words.period;
    c.day_start = names_interval(c) ? nullptr : words.day_start;  // the text they share is the interval's
    if (names_interval(c))
        every = {words.every, interval_of(words.every), -1, -1};
    const char *day_start_text;
    return c.day_start == nullptr || c.mode == call_mode::help || find_day_start(c, day_start_text) >= 0;
}

// The status of a call whose output is its whole point, which would have
// been status: a write of it that failed is a failure; a reader that went
// away wanted no more.
int output_status(int status)
{
    if (output_written() != output_state::failed)
        return status;
    complain("cannot write standard output: ", failure_reason());
    return EXIT_TROUBLE;
}

int show_version()
{
    char version[sizeof BANNER];
    copy_text(version, BANNER)[-1] = '\0';  // the banner's first line alone
    con_write(version);
    return output_status(EXIT_DONE);
}

// The banner, unless the call asks for quiet, or its output is a list or an
// answer that other programs read.
void say_banner(const call &c)
{
    const bool answers = c.mode == call_mode::status || c.mode == call_mode::forget || c.mode == call_mode::mark;
    if ((c.options & (QUIET | LIST)) == 0 && !answers)
        con_write(BANNER);
}

[[noreturn]] void show_usage(const call &c)
{
    say_banner(c);
    if (c.mode == call_mode::no_command) {
        con_write("No Arguments Specified!\n\n");
        syntax();
        exit_program(EXIT_NO_COMMAND);
    }
    syntax();
    exit_program(output_status(EXIT_DONE));
}

// Builds the command key of the words after command[0]. Null, with a
// message, when the log cannot hold it.
const char *command_key(char *command[])
{
    const char *CmdLine = cmdl2str(command);
    if (CmdLine == nullptr) {
        char length[12], limit[12];
        complain("cannot record a command line of ", decimal(static_cast<unsigned>(key_length(command)), length),
                 " characters: the limit is ", decimal(KEY_SIZE - 1, limit));
        return nullptr;
    }
    // Such a command line could never be found in the log again, and would
    // start on every call.
    if (*unrecordable(CmdLine) != '\0') {
        complain("cannot record a command line holding a line end, a carriage return or a Ctrl-Z");
        return nullptr;
    }
    return CmdLine;
}

// -s: says whether the command line was started in the time that words
// name (started, as the log found), unless quiet.
int answer_status(bool started, const char *words, const char *CmdLine, bool quiet)
{
    if (!quiet)
        say_ran(words, started, CmdLine);
    return output_status(started ? EXIT_DONE : EXIT_NOT_STARTED);
}

// Records the key as the one line of a new day's log.
file_offset record_first_of_day(run_log &log, const char *CmdLine)
{
    new_file(log);
    return append_file(log, CmdLine);
}

// The run decision, on the log open and locked as locked said: records the
// key unless today's log holds it already. True when the command is to
// start: its key was recorded, at recorded_at, or force asks for it;
// recorded_at is -1 when this call recorded nothing. today is the day
// decided on.
bool decide(run_log &log, open_result locked, const char *CmdLine, bool force, file_offset &recorded_at, date &today)
{
    // The day is read under the lock: a call that waited for it across
    // midnight decides for the new day.
    moment decided_at;
    today = period_today(log, decided_at);
    recorded_at = -1;
    const bool todays = written_on(log, today);
    if (todays && not_ran_today(CmdLine, log) == 0)
        return force;
    if (locked == open_result::read_only)
        log_failed(todays ? log_step::write : log_step::empty, log);
    warn_of_local_locks(log);
    recorded_at = todays ? append_file(log, CmdLine) : record_first_of_day(log, CmdLine);
    // Should the period have turned since the decision, the log may now
    // hold the last one's lines under the new one's date: this call is the
    // new period's first.
    bool first_of_period = !todays;
    moment recorded_moment;
    const date now = period_today(log, recorded_moment);
    if (!same_period(now, today, log.period)) {
        today = now;
        first_of_period = true;
        recorded_at = record_first_of_day(log, CmdLine);
    }
    commit_record(log, recorded_at,
                  locked == open_result::empty ? record_kind::log_first
                  : first_of_period            ? record_kind::period_first
                                               : record_kind::further_line,
                  recorded_moment);
    return true;
}

// The run decision: records the key in the log unless today's log holds it
// already, as decide does. Should the log have been replaced while this
// call held its lock, another call may have locked the new one: the
// decision is made again on that.
bool record_unless_ran(run_plan &plan, bool force)
{
    for (;;) {
        // Lock first, then read: of several calls at once, only one may find
        // the key missing and start the command.
        const open_result locked = lock_log(plan.log, open_mode::update);
        if (!decide(plan.log, locked, plan.CmdLine, force, plan.recorded_at, plan.today))
            return false;  // the lock goes with the process
        if (close_decided(plan.log, plan.recorded_at >= 0))
            return true;
    }
}

// The steps of a call with --every on the interval log, once it is placed:
// the list, the answers, and the run decision, as use_log takes them on a
// period's log. Returns the exit status when the command is not to start,
// else START_COMMAND with the plan filled in.
int use_interval_log(const call &c, run_plan &plan)
{
    switch (c.mode) {
    case call_mode::list:
        list_interval(plan.log);
        return output_status(EXIT_DONE);
    case call_mode::status:
        return answer_status(started_in_interval(plan.log, plan.CmdLine, every), interval_words(every.text),
                             plan.CmdLine, (c.options & QUIET) != 0);
    case call_mode::forget:
        return forget_interval(plan.log, plan.CmdLine) ? EXIT_DONE : EXIT_NOT_STARTED;
    default:  // a run, and -m, which records as a run does and starts nothing
        plan.retry = (c.options & RETRY) != 0;
        return record_unless_started(plan.log, plan.CmdLine, (c.options & FORCE) != 0, every) &&
                       c.mode == call_mode::run
                   ? START_COMMAND
                   : EXIT_DONE;
    }
}

// The steps of a call that uses the run log: the help, which names it, the
// list, the answers, and the run decision. Returns the exit status when the
// command is not to start, else START_COMMAND with the plan filled in.
int use_log(const call &c, const char *program, run_plan &plan)
{
    say_banner(c);
    if (c.mode != call_mode::help && c.mode != call_mode::list && (plan.CmdLine = command_key(c.command)) == nullptr)
        return EXIT_TROUBLE;
    const char *day_start_text;
    // A call with --every counts no days: KESTO_DAY_START is not read.
    const int day_start = names_interval(c) ? (day_start_text = nullptr, 0) : find_day_start(c, day_start_text);
    if (day_start < 0 && c.mode != call_mode::help)
        return EXIT_TROUBLE;
    plan.log.period = c.period;
    plan.log.day_start = day_start;
    const bool log_found = place_log(plan.dbase_filename, program, plan.log) &&
                           (!names_interval(c) || place_interval_log(plan.dbase_filename));
    if (c.mode == call_mode::help) {
        help(log_found ? plan.dbase_filename : nullptr, day_start, day_start_text);
        return output_status(EXIT_DONE);
    }
    if (!log_found)
        return EXIT_TROUBLE;
    if (names_interval(c))
        return use_interval_log(c, plan);
    switch (c.mode) {
    case call_mode::list:
        list_today(plan.log);
        return output_status(EXIT_DONE);
    case call_mode::status:
        return answer_status(ran_today(plan.log, plan.CmdLine), facts_of(c.period).words, plan.CmdLine,
                             (c.options & QUIET) != 0);
    case call_mode::forget:
        return forget(plan.log, plan.CmdLine) ? EXIT_DONE : EXIT_NOT_STARTED;
    default:  // a run, and -m, which records as a run does and starts nothing
        plan.retry = (c.options & RETRY) != 0;
        return record_unless_ran(plan, (c.options & FORCE) != 0) && c.mode == call_mode::run ? START_COMMAND
                                                                                             : EXIT_DONE;
    }
}

// Everything before the command starts: reads the call and takes the step
// of its mode. Returns the exit status when the command is not to start,
// else START_COMMAND with the plan filled in.
KESTO_TRANSIENT int before_command(char *arglist[], run_plan &plan)
{
    call c;
    if (!read_call(arglist, c))
        return EXIT_NO_COMMAND;
    if (c.mode == call_mode::version)
        return show_version();
    if (c.mode == call_mode::no_command || c.mode == call_mode::usage)
        show_usage(c);
    return use_log(c, arglist[0], plan);
}

// Says that the shell found no command to run, or could not run it: the
// line stays recorded, and the call would otherwise look like a success.
void say_not_run(const run_plan &plan, int status)
{
    // The command's first word, and the call that takes the command line
    // out: with the period of a week or a month, or the interval, and the
    // line as typed (the key without its closing blank), after "--" when it
    // begins with "-", which would be taken for an option.
    const char *CmdLine = plan.CmdLine;
    const period p = plan.log.period;
    static char word[KEY_SIZE], rest[KEY_SIZE + 80];
    char *end = word;
    for (const char *at = CmdLine; *at != ' ';)
        *end++ = *at++;
    *end = '\0';
    end = copy_text(rest, "); it counts as started ");
    if (plans_interval()) {
        end = copy_text(end, interval_words(every.text));
        end = copy_text(end, " (kesto ");
        end = copy_text(end, INTERVAL_LOG_FACTS.name);
        end = copy_text(end, " ");
        end = copy_text(end, typed_interval(every.text));
        end = copy_text(end, " ");
    } else {
        end = copy_text(end, facts_of(p).words);
        end = copy_text(end, " (kesto ");
        if (p != period::day) {
            end = copy_text(end, "-p ");
            end = copy_text(end, facts_of(p).name);
            end = copy_text(end, " ");
        }
    }
    end = copy_text(end, "--forget ");
    if (CmdLine[0] == '-')
        end = copy_text(end, "-- ");
    end = copy_text(end, CmdLine);
    copy_text(end - 1, " takes it out)");
    char number[12];
    complain(word, ": not found or not runnable by the shell (status ", decimal(static_cast<unsigned>(status), number),
             rest);
}

}  // namespace

int main(int, char *arglist[])
{
    run_plan plan;
    const int done = before_command(arglist, plan);
    if (done != START_COMMAND)
        return done;

    if (plan.retry)
        await_take_out();
    const int status = spawn_interpreter(plan.CmdLine);
    if (status < 0)
        complain("cannot start ", INTERPRETER_NAME, ": ", failure_reason());
    if (plans_interval()) {
        if (plan.retry && status != 0 && every.recorded >= 0)
            take_out_interval(plan.log, plan.CmdLine, every);
    } else if (plan.retry && status != 0 && plan.recorded_at >= 0) {
        take_out(plan.log, plan.CmdLine, plan.recorded_at, plan.today);
    }
    if (status < 0)
        return EXIT_TROUBLE;
    if (!plan.retry && command_not_run(status))
        say_not_run(plan, status);
    return plan.retry ? status : EXIT_DONE;
}

}  // namespace kesto
