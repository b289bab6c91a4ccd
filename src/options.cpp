// The options KESTO takes before the command, and the texts it shows.
#include "options.h"

#include "interval.h"
#include "messages.h"
#include "platform.h"
#include "text.h"

namespace kesto {

using platform::con_write;

namespace {

// --day-start, where a day may begin at another time than midnight; none
// elsewhere, so that nothing of it is built there.
constexpr int DAY_START_OPTION = platform::DAY_STARTS ? DAY_START : 0;

struct option_name {
    const char *name;
    int option;
};
// The options of scripts first: -s answers at the cost of a skip.
constexpr option_name OPTION_NAMES[] = {
    // clang-format off
    {"-s", STATUS},       {"-q", QUIET},         {"--quiet", QUIET}, {"--status", STATUS},
    {"-l", LIST},         {"--list", LIST},      {"-f", FORCE},      {"--force", FORCE},
    {"-r", RETRY},        {"--retry", RETRY},    {"-m", MARK},       {"--mark", MARK},
    {"--forget", FORGET}, {"-h", HELP},          {"-?", HELP},       {"--help", HELP},
    {"-v", SHOW_VERSION}, {"--version", SHOW_VERSION},
    {"-p", PERIOD},       {"--period", PERIOD},  {"--day-start", DAY_START_OPTION},
    // clang-format on
};

// --every's names, looked up after the others, where there is an interval
// (EVERY is not 0).
constexpr option_name EVERY_NAMES[] = {{"-e", EVERY}, {"--every", EVERY}};

// The options that take a value, as the next word or, in their long form,
// after "=".
constexpr int WITH_VALUE = PERIOD | DAY_START | EVERY;

// The options that start, list or run again: an answer about the log
// cannot go with them, nor with another answer.
constexpr int RUN_CHOICES = LIST | FORCE | RETRY;

// What follows name at the start of text, a-z compared as A-Z; null when
// text does not begin with name.
const char *after(const char *text, const char *name)
{
    for (; *name != '\0'; ++text, ++name)
        if (upcase(*text) != upcase(*name))
            return nullptr;
    return text;
}

// The option among names that word names, 0 when none does; value, its
// value where the word gives one after "=".
template <int N>
int option_among(const option_name (&names)[N], const char *typed, const char *&value)
{
    for (const option_name &known : names) {
        if (same_text(typed, known.name))
            return known.option;
        const char *rest =
            (known.option & WITH_VALUE) != 0 && known.name[1] == '-' ? after(typed, known.name) : nullptr;
        if (rest != nullptr && *rest == '=') {
            value = rest + 1;
            return known.option;
        }
    }
    return 0;
}

// The option that word names, 0 when it names none; value, its value where
// the word gives one after "=".
int option_of(const char *typed, const char *&value)
{
    value = nullptr;
    const int option = option_among(OPTION_NAMES, typed, value);
    return option != 0 || EVERY == 0 ? option : option_among(EVERY_NAMES, typed, value);
}

// Takes value, null when none came, as --every's interval, named in a
// refusal by the words as typed (gap and next, the value where it was the
// next word). False, with a message, when it is none, or another than one
// given before: the same text again, a-z compared as A-Z, is the same
// interval, but 12h and 720m are two.
bool read_interval(option_words &words, const char *typed, const char *gap, const char *next, const char *value)
{
    if (value == nullptr || interval_of(value) < 0) {
        complain(typed, gap, next, ": the interval is ", INTERVAL_FORM);
        return false;
    }
    if ((words.options & EVERY) != 0 && !same_text(value, words.every)) {
        complain(typed, gap, next, ": one interval a call (", words.every, " was given)");
        return false;
    }
    words.every = value;
    return true;
}

// True when the texts a and b give one day start: one time of day, or the
// same text where neither is one (which is refused once all are read).
bool same_day_start(const char *a, const char *b)
{
    const int minutes = day_start_of(a);
    return minutes == day_start_of(b) && (minutes >= 0 || same_text(a, b));
}

// Takes the value of the option typed: value, or else the next word. False,
// with a message naming the words as typed, when there is none, or the
// period is none, or the period or the day start is another than one given
// before.
bool read_value(char *arglist[], option_words &words, int option, const char *typed, const char *value)
{
    const char *next = nullptr;  // the value, where it is the next word
    if (value == nullptr)
        value = next = arglist[++words.command];
    const char *gap = next != nullptr ? " " : NO_TEXT;
    if (next == nullptr)
        next = NO_TEXT;
    if ((option & EVERY) != 0)
        return read_interval(words, typed, gap, next, value);
    const bool day_start = (option & DAY_START_OPTION) != 0;
    if (day_start && value != nullptr) {
        if ((words.options & DAY_START) != 0 && !same_day_start(value, words.day_start)) {
            complain(typed, gap, next, ": one day start a call (", words.day_start, " was given)");
            return false;
        }
        words.day_start = value;
        return true;
    }
    period named;
    if (!day_start && value != nullptr && period_of(value, named) &&
        ((words.options & PERIOD) == 0 || named == words.period)) {
        words.period = named;
        return true;
    }
    complain(typed, gap, next, day_start ? ": the day start is " : ": the period is ",
             day_start ? DAY_START_FORM : "day, week or month, one a call");
    return false;
}

// The options that cannot go with option in one call.
int conflicts_of(int option)
{
    if ((option & ANSWERS) != 0)
        return (ANSWERS | RUN_CHOICES) & ~option;
    return (option & RUN_CHOICES) != 0 ? ANSWERS : 0;
}

}  // namespace

bool read_options(char *arglist[], option_words &words)
{
    words = {0, nullptr, 1, period::day, {nullptr}};
    for (; arglist[words.command] != nullptr && arglist[words.command][0] == '-'; ++words.command) {
        const char *typed = arglist[words.command];
        if (same_text(typed, "--")) {
            ++words.command;
            break;
        }
        const char *value;
        const int option = option_of(typed, value);
        if (option == 0) {
            complain("unknown option ", typed, OPTIONS_HINT);
            return false;
        }
        const int given = words.options | option;
        if ((given & EVERY) != 0 && (given & (PERIOD | DAY_START)) != 0) {
            complain("--every counts time since the last start; it takes no period and no day start");
            return false;
        }
        if ((words.options & conflicts_of(option)) != 0) {
            complain(typed, " cannot go with the options before it", OPTIONS_HINT);
            return false;
        }
        if ((option & WITHOUT_COMMAND) != 0 && words.without_command == nullptr)
            words.without_command = typed;
        if ((option & WITH_VALUE) != 0 && !read_value(arglist, words, option, typed, value))
            return false;
        words.options |= option;
    }
    return true;
}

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

namespace {

// The run log line of the help, and the day start's when the day does not
// begin at midnight.
void name_log(const char *log_path, int day_start, const char *day_start_text)
{
    con_write("Run log: ");
    con_write(log_path != nullptr ? log_path : "none, as said above");
    con_write("\n");
    if (DAY_START_OPTION == 0 || day_start == 0)
        return;
    con_write("Day start: ");
    if (day_start < 0) {
        con_write(day_start_text);
        con_write(", not a time of day, as said above\n");
        return;
    }
    char time[] = "00:00\n";
    put_digits(time, day_start / 60, 2);
    put_digits(time + 3, day_start % 60, 2);
    con_write(time);
}

// DOS: the usage screen stays what it always was, with the options after it.
void usage_screen_help(const char *log_path, int day_start, const char *day_start_text)
{
    syntax();
    con_write("\nOptions, before the command:\n"
              "  -q --quiet    no banner          -l --list     today's command lines\n"
              "  -f --force    run it anyway      -r --retry    again until it succeeds\n"
              "  -s --status   ran today? 0/3     -m --mark     record only\n"
              "  -V --version  the version        -h -? --help  this screen\n"
              "  --            end of options     --forget      take it out\n"
              "  -p --period   once a DAY, WEEK or MONTH\n"
              "KESTO_LOG=path  the run log instead of KESTO.LOG beside the program\n");
    name_log(log_path, day_start, day_start_text);
}

// A host of today's conventions: a usage line, the options, the run log and
// the exit statuses, on one screen of 24 lines with the next prompt (a
// line more with the day start's), no line wider than 79 columns but the
// log's path.
void host_help(const char *log_path, int day_start, const char *day_start_text)
{
    con_write("usage: kesto [OPTION]... COMMAND [ARG]...\n"
              "Starts COMMAND [ARG]... through ");
    con_write(platform::INTERPRETER_NAME);
    con_write(" at most once a day; later calls that\n"
              "day with the same command line (a-z compared without case) do nothing.\n"
              "\n"
              "  -q, --quiet    no banner\n"
              "  -s, --status   say whether the command line was started today (status 0, 3)\n"
              "  -l, --list     print today's command lines\n"
              "  -f, --force    start the command even when it was started today\n"
              "  -r, --retry    take the line out if the command fails; pass on its status\n"
              "  -m, --mark     record the command line for today without starting it\n"
              "      --forget   take the command line out of today's log (status 0, 3)\n"
              "  -p, --period P day, week (ISO, from Monday) or month: once in that period\n"
              "      --day-start HH:MM  when the day begins (KESTO_DAY_START too), not 00:00\n"
              "  -e, --every D  at most once in D, counted back from now: 30m, 12h, 13d, 2w\n"
              "  -h, -?, --help this help                  -V, --version  the version line\n"
              "  --             end of the options: the next word begins the command\n");
    // Each build's own rule for where the log lies.
    con_write(platform::USER_LOG ? "KESTO_LOG        an absolute path: the run log instead of your own among\n"
                                   "                 your state files\n"
                                 : "KESTO_LOG        an absolute path: the run log instead of KESTO.LOG beside\n"
                                   "                 the program\n");
    name_log(log_path, day_start, day_start_text);
    con_write("Exit status: 0 started, skipped or answered; 1 no command, or a wrong option;\n"
              "2 KESTO failed (its message says why); 3 not started today (-s), not in the\n"
              "log (--forget); under -r, the command's own status.\n"
              "The manual: ");
    con_write(platform::MANUAL);
    con_write("\n");
}

}  // namespace

void help(const char *log_path, int day_start, const char *day_start_text)
{
    if (platform::HELP_IS_USAGE_SCREEN)
        usage_screen_help(log_path, day_start, day_start_text);
    else
        host_help(log_path, day_start, day_start_text);
}

}  // namespace kesto
