// Once a week, once a month, and a day that begins at another hour: each
// period's log of its own, the options on it, the refusals, and the day
// start by the option or KESTO_DAY_START.
#include "e2e_fixture.h"

#include <dirent.h>

#include <algorithm>

namespace {

// The names in the directory at path, but for "." and "..", sorted.
std::vector<std::string> entries_of(const std::string &path)
{
    std::vector<std::string> names;
    DIR *listing = opendir(path.c_str());
    for (const dirent *entry; listing != nullptr && (entry = readdir(listing)) != nullptr;)
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    if (listing != nullptr)
        closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// A zone in which it is noon now, so that the hours of today around it are
// all today's; the program gets it as TZ, and the test reckons in it.
struct noon_zone {
    std::string tz;   // the TZ setting
    time_t midnight;  // today's local midnight
    struct tm today;  // today's local date, tm_wday from Sunday as 0
};

noon_zone noon_now()
{
    const time_t now = time(nullptr);
    const long offset = ((12 * 3600 - now % 86400) % 86400 + 86400) % 86400;  // local time is UTC + offset
    char setting[32];
    snprintf(setting, sizeof setting, "TZ=XYZ-%02ld:%02ld:%02ld", offset / 3600, offset / 60 % 60, offset % 60);
    noon_zone zone = {setting, now - 12 * 3600, {}};
    const time_t local = now + offset;
    gmtime_r(&local, &zone.today);
    return zone;
}

constexpr time_t DAY = 86400;

using words = std::vector<std::string>;

class Periods : public Kesto {
protected:
    void SetUp() override
    {
        Kesto::SetUp();
        zone = noon_now();
        weekly = bin + "/KESTO.WK";
        monthly = bin + "/KESTO.MO";
    }

    // Runs the words in the noon zone, with the further settings given.
    result run_in_zone(const std::vector<std::string> &words, std::vector<std::string> settings = {})
    {
        settings.push_back(zone.tz);
        return run(words, {settings});
    }

    // The first moment of this week (its Monday) and of this month, local.
    time_t week_start() const
    {
        return zone.midnight - (zone.today.tm_wday + 6) % 7 * DAY;
    }
    time_t month_start() const
    {
        return zone.midnight - (zone.today.tm_mday - 1) * DAY;
    }

    noon_zone zone;
    std::string weekly, monthly;
};

// A log dated at the first second of its period is that period's; one
// dated at the last second before it is the last period's, and is emptied.
TEST_F(Periods, ACommandStartsOnceInItsPeriodAndAgainInTheNext)
{
    const struct {
        const char *period;
        std::string *log;
        time_t start;
    } periods[] = {{"week", &weekly, week_start()}, {"month", &monthly, month_start()}};
    for (const auto &p : periods) {
        for (const bool last_period : {false, true}) {
            const std::string what =
                std::string(p.period) + (last_period ? ", the last one's log" : ", this one's log");
            write_file(*p.log, "other \r\n" + key_of(p.period) + "\r\n");
            ASSERT_TRUE(set_mtime(*p.log, last_period ? p.start - 1 : p.start)) << what;
            write_file(trace, "");
            const result r = run_in_zone(words{"-p", p.period} + traced(p.period));
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(starts_of(p.period), last_period ? 1 : 0) << what;
            EXPECT_EQ(read_file(*p.log),
                      last_period ? key_of(p.period) + "\r\n" : "other \r\n" + key_of(p.period) + "\r\n")
                << what;
        }
    }
    EXPECT_FALSE(exists(log)) << "the daily log was made";
}

// Each period keeps its own log: the daily one stays byte for byte what it
// was, and a command line starts once in each.
TEST_F(Periods, EachPeriodHasALogOfItsOwn)
{
    const std::string daily = "earlier \r\n" + key_of("x") + "\r\n";
    write_file(log, daily);
    const time_t dated = zone.midnight + 3600;
    ASSERT_TRUE(set_mtime(log, dated));
    for (const char *period : {"week", "month", "WEEK", "Month"})
        EXPECT_EQ(run_in_zone(words{"-p", period} + traced("x")).status, 0) << period;
    EXPECT_EQ(starts_of("x"), 2);
    EXPECT_EQ(read_file(log), daily);
    EXPECT_EQ(mtime_of(log), dated);
    EXPECT_EQ(read_file(weekly), key_of("x") + "\r\n");
    EXPECT_EQ(read_file(monthly), key_of("x") + "\r\n");
    // And the daily calls leave the others alone.
    const std::string weekly_before = read_file(weekly);
    EXPECT_EQ(run_in_zone(traced("y")).status, 0);
    EXPECT_EQ(run_in_zone(words{"-p", "day"} + traced("y")).status, 0);
    EXPECT_EQ(starts_of("y"), 1);
    EXPECT_EQ(read_file(weekly), weekly_before);
    EXPECT_EQ(read_file(log), daily + key_of("y") + "\r\n");
}

TEST_F(Periods, EveryOptionWorksOnThePeriodsLog)
{
    const auto week = [](const words &more) { return words{"-p", "week"} + more; };
    EXPECT_EQ(run_in_zone(week({"-s"}) + traced("a")).out, "not started this week: " + as_typed(key_of("a")) + "\n");
    EXPECT_EQ(run_in_zone(week({"-s"}) + traced("a")).status, 3);
    EXPECT_EQ(run_in_zone(week({"-m"}) + traced("a")).status, 0);
    const result started = run_in_zone(words{"--period=month", "-s", "--"} + traced("a"));
    EXPECT_EQ(started.out, "not started this month: " + as_typed(key_of("a")) + "\n");
    EXPECT_EQ(run_in_zone(week({"-s"}) + traced("a")).out, "started this week: " + as_typed(key_of("a")) + "\n");
    EXPECT_EQ(run_in_zone(week({"-l"})).out, as_typed(key_of("a")) + "\n");
    EXPECT_EQ(run_in_zone({"-l"}).out, "") << "the daily log is another";
    EXPECT_EQ(run_in_zone(week({"-q"}) + traced("a")).status, 0);
    EXPECT_EQ(starts_of("a"), 0) << "-m recorded it for the week";
    EXPECT_EQ(run_in_zone(week({"-f", "-q"}) + traced("a")).status, 0);
    EXPECT_EQ(starts_of("a"), 1);
    EXPECT_EQ(run_in_zone(week({"--forget"}) + traced("a")).status, 0);
    EXPECT_EQ(run_in_zone(week({"-q"}) + traced("a")).status, 0);
    EXPECT_EQ(starts_of("a"), 2) << "--forget took it out of the week";
    const result failed = run_in_zone(week({"-r", "-q", "exit 4"}));
    EXPECT_EQ(failed.status, 4);
    EXPECT_EQ(read_file(weekly), key_of("a") + "\r\n") << "-r took the failed line out";
    EXPECT_FALSE(exists(log));
}

TEST_F(Periods, APeriodThatIsNoneOrASecondOneIsRefused)
{
    const std::string hint = " (kesto --help lists the options)\n";
    const struct {
        std::vector<std::string> words;
        std::string err;
        int status;
    } cases[] = {
        {{"-p"}, "KESTO: -p: the period is day, week or month, one a call\n", 1},
        {{"--period", "fortnight", "x"},
         "KESTO: --period fortnight: the period is day, week or month, one a call\n",
         1},
        {{"--period=fortnight", "x"}, "KESTO: --period=fortnight: the period is day, week or month, one a call\n", 1},
        {{"--period=", "x"}, "KESTO: --period=: the period is day, week or month, one a call\n", 1},
        {{"-V", "-p", "junk"}, "KESTO: -p junk: the period is day, week or month, one a call\n", 1},
        {{"-p", "week", "-p", "month", "x"}, "KESTO: -p month: the period is day, week or month, one a call\n", 1},
        {{"-pweek", "x"}, "KESTO: unknown option -pweek" + hint, 1},
        {{"-p=week", "x"}, "KESTO: unknown option -p=week" + hint, 1},
    };
    for (const auto &c : cases) {
        const result r = run_in_zone(c.words);
        EXPECT_EQ(r.out, "") << shown(c.words);
        EXPECT_EQ(r.err, c.err) << shown(c.words);
        EXPECT_EQ(r.status, c.status) << shown(c.words);
    }
    EXPECT_EQ(run_in_zone(words{"-q", "-p", "week", "--period", "WEEK", "--period=week"} + traced("a")).status, 0);
    EXPECT_EQ(starts_of("a"), 1) << "the same period may be given again";
    EXPECT_FALSE(exists(log));
}

// A daily log whose extension is a period's would share that period's file.
TEST_F(Periods, ADailyLogWithAPeriodsExtensionIsRefusedForThatPeriod)
{
    const std::string daily = dir + "/jobs.wk";
    const result r = run_in_zone(words{"-p", "week"} + traced("a"), {"KESTO_LOG=" + daily});
    EXPECT_EQ(r.err, "KESTO: cannot place the run log of this week beside " + daily +
                         ": its extension is that log's (set KESTO_LOG to another)\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(starts_of("a"), 0);
    EXPECT_EQ(run_in_zone(words{"-p", "month"} + traced("a"), {"KESTO_LOG=" + daily}).status, 0);
    EXPECT_EQ(read_file(dir + "/jobs.mo"), key_of("a") + "\r\n");
}

// A KESTO_LOG that names a directory holds no period's log either: each
// period's call is refused as the daily call is, by the text of a last name
// that can only be a directory's, or by a look at the daily path, and
// nothing is made.
TEST_F(Periods, AKestoLogThatNamesADirectoryIsRefusedForEveryPeriod)
{
    const std::string jobs = dir + "/jobs", file = dir + "/file";
    ASSERT_EQ(mkdir(jobs.c_str(), 0755), 0);
    write_file(file, "");
    const struct {
        std::string named, reason;
    } cases[] = {
        {jobs + "/", "Is a directory"},   {jobs + "/.", "Is a directory"},    {jobs + "/..", "Is a directory"},
        {jobs, "Is a directory"},         {jobs + "//", "Is a directory"},    {file + "/", "Not a directory"},
        {file + "/.", "Not a directory"}, {dir + "/none/", "Is a directory"},
    };
    for (const auto &c : cases) {
        for (const words &answer : {words{}, words{"-s"}}) {
            const result daily = run_in_zone(answer + traced("a"), {"KESTO_LOG=" + c.named});
            const std::string what = c.named + " " + shown(answer);
            if (answer.empty())
                EXPECT_EQ(daily.err, "KESTO: cannot open run log " + c.named + ": " + c.reason + "\n") << what;
            for (const char *period : {"week", "month"}) {
                const result r = run_in_zone(words{"-p", period} + answer + traced("a"), {"KESTO_LOG=" + c.named});
                if (answer.empty())
                    EXPECT_EQ(r.out, BANNER) << what << " -p " << period;
                EXPECT_EQ(r.err, daily.err) << what << " -p " << period;
                EXPECT_EQ(r.status, daily.status) << what << " -p " << period;
            }
        }
    }
    EXPECT_EQ(starts_of("a"), 0);
    EXPECT_EQ(entries_of(jobs), std::vector<std::string>{});
    EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"Mixed Case", "file", "jobs", "stderr", "stdout"}));
    // The help names the log that the call would use.
    const result help = run_in_zone({"-q", "-p", "week", "--help"}, {"KESTO_LOG=" + jobs});
    EXPECT_NE(help.out.find("\nRun log: " + jobs + "\n"), std::string::npos) << help.out;
}

// Only a period's call looks at the daily path: a daily call's skip makes
// the system calls it made before.
TEST_F(Periods, OnlyAPeriodsCallLooksAtTheDailyPath)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const std::string daily = dir + "/jobs.log", looks = dir + "/looks";
    for (const auto &[period, count] : {std::pair<words, int>{{}, 0}, {{"-p", "week"}, 1}, {{"-p", "month"}, 1}}) {
        const run_options setting = {{"KESTO_LOG=" + daily, zone.tz}};
        ASSERT_EQ(run(words{"-q"} + period + traced("a"), setting).status, 0) << shown(period);
        const result r =
            run_program("strace",
                        words{"-f", "-o", looks, "-P", daily, "-e", "trace=%stat,%lstat,newfstatat", program, "-q"} +
                            period + traced("a"),
                        setting);
        EXPECT_EQ(r.status, 0) << shown(period) << r.err;
        std::istringstream lines(read_file(looks));
        int seen = 0;
        for (std::string line; std::getline(lines, line);)
            seen += line.find(daily) != std::string::npos;
        EXPECT_EQ(seen, count) << shown(period) << ":\n" << read_file(looks);
    }
    EXPECT_EQ(starts_of("a"), 3) << "each traced call was a skip";
}

// It is noon: with the day begun at 11:00 a log of 10:00 is the day
// before's; at 09:00 it is today's. The option goes before the variable,
// and an empty variable is none.
TEST_F(Periods, TheDayBeginsAtTheDayStart)
{
    const struct {
        std::vector<std::string> options;
        std::string variable;
        bool started;
    } cases[] = {
        {{}, "KESTO_DAY_START=11:00", true},
        {{"--day-start", "9:00"}, "KESTO_DAY_START=11:00", false},
        {{"--day-start=11:00"}, "KESTO_DAY_START=09:00", true},
        {{}, "KESTO_DAY_START=", false},
        {{"--day-start", "00:00"}, "KESTO_DAY_START=11:00", false},
    };
    for (const auto &c : cases) {
        const std::string what = shown(c.options) + " " + c.variable;
        write_file(log, key_of("d") + "\r\n");
        ASSERT_TRUE(set_mtime(log, zone.midnight + 10 * 3600));
        write_file(trace, "");
        const result r = run_in_zone(c.options + words{"-q"} + traced("d"), {c.variable});
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(starts_of("d"), c.started ? 1 : 0) << what;
    }
    // The week too begins on Monday at the day start.
    write_file(weekly, key_of("w") + "\r\n");
    ASSERT_TRUE(set_mtime(weekly, week_start() + 3600));
    EXPECT_EQ(run_in_zone(words{"-q", "-p", "week", "--day-start", "02:00"} + traced("w")).status, 0);
    EXPECT_EQ(starts_of("w"), 1) << "01:00 on Monday was last week's";
}

// The option is refused with the call's other words, before the banner;
// the variable, as the log is found, after it.
TEST_F(Periods, ADayStartThatIsNoTimeOfDayIsRefused)
{
    const std::string form = " is not a time of day as H:MM or HH:MM (hours 0-23, minutes 00-59)\n";
    for (const char *bad : {"24:00", "4", "04:60", "-1:00", "ab:cd"}) {
        const result option = run_in_zone(words{"--day-start", bad} + traced("x"));
        EXPECT_EQ(option.out, "") << bad;
        EXPECT_EQ(option.err, "KESTO: --day-start " + std::string(bad) + form);
        EXPECT_EQ(option.status, 1) << bad;
        const result variable = run_in_zone(traced("x"), {"KESTO_DAY_START=" + std::string(bad)});
        EXPECT_EQ(variable.out, BANNER) << bad;
        EXPECT_EQ(variable.err, "KESTO: KESTO_DAY_START=" + std::string(bad) + form);
        EXPECT_EQ(variable.status, 2) << bad;
    }
    EXPECT_EQ(starts_of("x"), 0);
    EXPECT_FALSE(exists(log));
    // The help still shows, saying which value it could not take.
    for (const auto &[call, variable] : {std::pair<words, std::string>{{"-q", "--help"}, "KESTO_DAY_START=25:00"},
                                         {{"--day-start", "25:00", "-q", "--help"}, "KESTO_DAY_START="}}) {
        const result help = run_in_zone(call, {variable});
        EXPECT_EQ(help.status, 0) << shown(call);
        EXPECT_NE(help.err.find("25:00" + form), std::string::npos) << shown(call);
        EXPECT_NE(help.out.find("\nDay start: 25:00, not a time of day, as said above\n"), std::string::npos)
            << help.out;
    }
}

// Each call's stdout, stderr and status: --day-start's value is read with
// the other options, whatever the call would do with them, and one day
// start is one time of day however it is written.
TEST_F(Periods, TheDayStartIsTakenWithTheOtherOptions)
{
    const std::string form = " is not a time of day as H:MM or HH:MM (hours 0-23, minutes 00-59)\n";
    const std::string version = BANNER.substr(0, BANNER.find('\n') + 1);
    const std::string second = ": one day start a call (";
    const struct {
        std::vector<std::string> words;
        std::string out, err;
        int status;
    } cases[] = {
        {words{"--day-start", "25:00"} + traced("x"), "", "KESTO: --day-start 25:00" + form, 1},
        {words{"-f", "--day-start=9:60"} + traced("x"), "", "KESTO: --day-start 9:60" + form, 1},
        {{"--day-start", "24:00"}, "", "KESTO: --day-start 24:00" + form, 1},
        {{"--day-start", "7", "/?"}, "", "KESTO: --day-start 7" + form, 1},
        {{"-V", "--day-start", "junk"}, "", "KESTO: --day-start junk" + form, 1},
        {{"-l", "--day-start", "1:5"}, "", "KESTO: --day-start 1:5" + form, 1},
        {{"-V", "--day-start", "4:00"}, version, "", 0},
        {words{"--day-start", "04:00", "--day-start", "05:00"} + traced("x"), "",
         "KESTO: --day-start 05:00" + second + "04:00 was given)\n", 1},
        {words{"--day-start=4:00", "-s", "--day-start=5:00"} + traced("x"), "",
         "KESTO: --day-start=5:00" + second + "4:00 was given)\n", 1},
        {{"--day-start", "4:00", "--help", "--day-start", "junk"},
         "",
         "KESTO: --day-start junk" + second + "4:00 was given)\n",
         1},
        {words{"--day-start", "ab", "--day-start", "ab"} + traced("x"), "", "KESTO: --day-start ab" + form, 1},
        {words{"-q", "--day-start", "4:00", "--day-start=04:00"} + traced("x"), "", "", 0},
    };
    for (const auto &c : cases) {
        const result r = run_in_zone(c.words);
        EXPECT_EQ(r.out, c.out) << shown(c.words);
        EXPECT_EQ(r.err, c.err) << shown(c.words);
        EXPECT_EQ(r.status, c.status) << shown(c.words);
    }
    EXPECT_EQ(starts_of("x"), 1) << "only the call with one day start twice starts";
}

TEST_F(Periods, TheHelpNamesThePeriodsLogAndTheDayStart)
{
    EXPECT_NE(run_in_zone({"-q", "-p", "month", "--help"}).out.find("\nRun log: " + monthly + "\n"), std::string::npos);
    const result started = run_in_zone({"-q", "--help"}, {"KESTO_DAY_START=4:30"});
    EXPECT_NE(started.out.find("\nDay start: 04:30\n"), std::string::npos) << started.out;
    EXPECT_EQ(run_in_zone({"-q", "--help"}).out.find("Day start"), std::string::npos) << "midnight is not said";
}

TEST_F(Periods, TheNoteOnACommandThatNeverRanNamesItsPeriod)
{
    const result r = run_in_zone({"-q", "-p", "week", "kesto-no-such-command"});
    EXPECT_EQ(r.err.substr(r.err.find("KESTO:")),
              "KESTO: kesto-no-such-command: not found or not runnable by the shell (status 127); it counts as "
              "started this week (kesto -p week --forget kesto-no-such-command takes it out)\n");
    EXPECT_EQ(run_in_zone({"-p", "week", "--forget", "kesto-no-such-command"}).status, 0);
}

}  // namespace
