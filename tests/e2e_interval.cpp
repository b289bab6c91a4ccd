// At most once in a rolling interval (--every): commands of several
// intervals in one interval log beside the daily one, a line per command
// line, the options on it, the refusals, and calls that meet at once or on a
// log replaced meanwhile. The exact edges of the decision, with the clock
// set, are the fault tests'.
#include "e2e_fixture.h"

#include <regex>

namespace {

using words = std::vector<std::string>;

// Offsets in seconds. time_t is signed here, so -HOUR / 2 is -1800 and can be added straight to a
// time(nullptr) value.
constexpr time_t HOUR = 3600, DAY = 24 * HOUR;

// The moment as the interval log writes it.
std::string moment_text(time_t when)
{
    struct tm utc;
    char text[32];
    // gmtime_r fills utc and hands back its address before strftime runs. It gives UTC whatever TZ
    // says. With a four-digit year the text is 20 characters, so 32 leaves room for the ending
    // null.
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&when, &utc));
    return text;
}

// text, as a regular expression that matches it alone.
std::string literal(const std::string &text)
{
    // Puts a backslash before each character that is special in an expression: $& stands for the
    // matched character, so x.y becomes x\.y. Without this, the dots or brackets of a path or a
    // shell line would match other text.
    return std::regex_replace(text, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&");
}

// The moment of the last line of the log that says key started then, -1
// when it has none.
time_t moment_in(const std::string &log, const std::string &key)
{
    // The key carries its own final blank, so the line end must follow it directly and a longer
    // command line with the same beginning does not match. Case counts here. The digits are not
    // checked as a date, so a month of 99 matches too.
    const std::regex line("(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)Z " + literal(key) + "\r\n");
    time_t moment = -1;
    for (std::sregex_iterator found(log.begin(), log.end(), line), end; found != end; ++found) {
        // struct tm counts years from 1900 and months from 0: 2027-01 becomes 127 and 0. The
        // fields not set below must be zero, hence the braces.
        struct tm utc = {};
        utc.tm_year = std::stoi((*found)[1]) - 1900;
        utc.tm_mon = std::stoi((*found)[2]) - 1;
        utc.tm_mday = std::stoi((*found)[3]);
        utc.tm_hour = std::stoi((*found)[4]);
        utc.tm_min = std::stoi((*found)[5]);
        utc.tm_sec = std::stoi((*found)[6]);
        // timegm reads the fields as UTC and so undoes moment_text; mktime would shift them by the
        // local zone. Each match overwrites the one before, so the last in the file wins, even if
        // an earlier line has a later moment.
        moment = timegm(&utc);
    }
    return moment;
}

// Adds to the base fixture the path of the interval log and builders for its lines and for calls
// with an interval. SetUp does not create the log, so a test starts without one until it writes it
// or a call makes it.
class Interval : public Kesto {
protected:
    void SetUp() override
    {
        // Must come first: it makes the test directory and sets bin, from which the next line
        // builds the path.
        Kesto::SetUp();
        interval_log = bin + "/KESTO.EV";
    }

    // The line of the interval log that says key started at when.
    static std::string line_of(time_t when, const std::string &key)
    {
        // The blank before the line end belongs to the key, so callers pass it: line_of(0, "x ")
        // gives 1970-01-01T00:00:00Z, a blank, x, a blank and the line end.
        return moment_text(when) + " " + key + "\r\n";
    }

    // The words of a call with --every of the interval, then the traced
    // command line of word.
    words every(const std::string &interval, const std::string &word, const words &options = {"-q"}) const
    {
        // The program's options must stand before the command line. every("12h", "a") gives -q -e
        // 12h echo a >> and the trace path, whose last four words make up key_of("a").
        return options + words{"-e", interval} + traced(word);
    }

    std::string interval_log;
};

TEST_F(Interval, CommandsOfOtherIntervalsShareOneLogALineEach)
{
    // Together with after, brackets the moments the two calls may record. The log holds whole
    // seconds, as time() does, so both bounds are inclusive.
    const time_t before = time(nullptr);
    EXPECT_EQ(run(every("12h", "a")).status, 0);
    EXPECT_EQ(run(every("30m", "b", {"-q", "--every=30M"})).status, 0);
    const time_t after = time(nullptr);
    const std::string written = read_file(interval_log);
    const std::string moment = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ";
    // regex_match has to cover the whole file: exactly these two lines, in the order of the
    // starts, and nothing of the interval in them.
    const std::regex form(moment + literal(key_of("a")) + "\r\n" + moment + literal(key_of("b")) + "\r\n");
    EXPECT_TRUE(std::regex_match(written, form)) << written;
    for (const char *word : {"a", "b"}) {
        EXPECT_GE(moment_in(written, key_of(word)), before) << word;
        EXPECT_LE(moment_in(written, key_of(word)), after) << word;
    }
    // Both starts are seconds old, so even the 1m interval holds them back. The log must then be
    // the same byte for byte: a skip does not renew the moment.
    for (const char *interval : {"12h", "1m"}) {
        EXPECT_EQ(run(every(interval, "a")).status, 0);
        EXPECT_EQ(run(every(interval, "b")).status, 0);
    }
    EXPECT_EQ(starts_of("a"), 1);
    EXPECT_EQ(starts_of("b"), 1);
    EXPECT_EQ(read_file(interval_log), written);
    // The interval is the call's: a start two hours ago lies within 12h,
    // not within 1h.
    const time_t now = time(nullptr);
    // Replaces the whole log by one start 7200 seconds old: less than the 43200 of 12h, so that
    // call skips, but more than the 3600 of 1h, so that call starts.
    write_file(interval_log, line_of(now - 2 * HOUR, key_of("a")));
    EXPECT_EQ(run(every("12h", "a")).status, 0);
    EXPECT_EQ(starts_of("a"), 1);
    EXPECT_EQ(run(every("1h", "a")).status, 0);
    EXPECT_EQ(starts_of("a"), 2);
    EXPECT_FALSE(exists(log)) << "the daily log was made";
}

// Of the key's lines, the latest that counts is its start: one more than
// 5 minutes ahead of now (a clock set back since) does not count. A start
// leaves the key one line, drops the lines taken out, and keeps every line
// it cannot read as it is.
TEST_F(Interval, TheLatestStartThatCountsDecidesAndAStartLeavesOneLine)
{
    // One base for the whole table. Its offsets lie minutes away from the edges of 1h and of the 5
    // minutes ahead, so the time the calls take cannot tip a case.
    const time_t now = time(nullptr);
    const struct {
        const char *what;
        std::vector<time_t> starts;  // relative to now
        bool started;
    } cases[] = {
        {"no line", {}, true},
        {"one 2 hours ago", {-2 * HOUR}, true},
        {"one 30 minutes ago", {-HOUR / 2}, false},
        {"one 2 minutes ahead", {120}, false},
        {"one an hour ahead, which does not count", {HOUR}, true},
        {"an hour ahead and 2 hours ago", {HOUR, -2 * HOUR}, true},
        {"an hour ahead and 30 minutes ago", {HOUR, -HOUR / 2}, false},
        {"2 days ago and 30 minutes ago", {-2 * DAY, -HOUR / 2}, false},
    };
    for (const auto &c : cases) {
        // The lines go in as the case lists them, so two cases have the later moment first in the
        // file: the moment must decide, not the place.
        std::string content;
        for (const time_t start : c.starts)
            content += line_of(now + start, key_of("a"));
        write_file(interval_log, content);
        // Emptied for each case, as the same word is traced in all of them and starts_of counts
        // the whole file.
        write_file(trace, "");
        EXPECT_EQ(run(every("1h", "a")).status, 0) << c.what;
        EXPECT_EQ(starts_of("a"), c.started ? 1 : 0) << c.what;
        // A skip tidies nothing: with starts an hour ahead and 30 minutes ago, even the line that
        // does not count stays.
        if (!c.started)
            EXPECT_EQ(read_file(interval_log), content) << c.what;
    }

    // A line without a moment, and another command's start that is older than this call's 1d. Both
    // must survive, since another call may ask about b with a longer interval.
    const std::string kept_before = "not a line of the log \r\n" + line_of(now - 3 * DAY, key_of("b"));
    // Has the shape of a line and names the key, but month 99 is no date, so it must be kept
    // rather than dropped as an old start of a.
    const std::string unreadable = "2027-99-99T00:00:00Z " + key_of("a") + "\r\n";
    // A null byte takes the place of the first digit, so the line keeps its length. This is the
    // form of a line taken out, which the next start drops.
    const std::string taken_out = std::string(1, '\0') + line_of(now - DAY, key_of("c")).substr(1);
    const std::string unended = "an unended line";
    // The line of key_of("A") is missing from the result below: keys are compared without regard
    // to case, so it counts as an old line of a.
    write_file(interval_log, line_of(now - 3 * DAY, key_of("a")) + kept_before + taken_out +
                                 line_of(now - 2 * DAY, key_of("A")) + unreadable + unended);
    write_file(trace, "");
    const time_t before = time(nullptr);
    EXPECT_EQ(run(every("1d", "a")).status, 0);
    EXPECT_EQ(starts_of("a"), 1);
    const std::string after = read_file(interval_log);
    // The month 99 line also matches moment_in's expression. The new start is found because it
    // stands last in the file.
    const time_t started = moment_in(after, key_of("a"));
    EXPECT_GE(started, before);
    // The unended line gets its line end before the new line is added; without it the two would
    // run together and neither could be read.
    EXPECT_EQ(after, kept_before + unreadable + unended + "\r\n" + line_of(started, key_of("a")));
}

TEST_F(Interval, RetryPutsBackTheLineItReplacedUnlessAnotherStartCameBetween)
{
    // One word that holds a whole shell line. Its key is therefore the word itself and one blank,
    // as used for the earlier line below.
    const std::string failing = "echo ran >> " + trace + "; exit 3";
    const time_t now = time(nullptr);
    const std::string other = line_of(now - HOUR, key_of("b"));
    const std::string earlier = line_of(now - 2 * DAY, failing + " ");
    write_file(interval_log, earlier + other);
    EXPECT_EQ(run({"-q", "-e", "1d", "-r", failing}).status, 3);
    EXPECT_EQ(starts_of("ran"), 1);
    // The order is turned round: the start took the earlier line out from the front, and the line
    // put back goes to the end, behind that of b.
    EXPECT_EQ(read_file(interval_log), other + earlier);
    // Without -r the command's exit status 3 does not become the status of the call, which is 0.
    EXPECT_EQ(run({"-q", "-e", "1d", failing}).status, 0);
    EXPECT_EQ(starts_of("ran"), 2) << "the earlier start was put back: the next call starts it";

    // Its first start waits for a sign, and fails; the second, that of the
    // call between, ends at once.
    const std::string started = dir + "/started", go = dir + "/go", count = dir + "/count";
    const std::string job = dir + "/job.sh";
    // The count is raised before the sign is given. The first run reads 0, writes 1, touches
    // started and waits for go; a second run reads 1 and exits 0 without waiting.
    write_file(job, "n=$(cat " + count + " 2>/dev/null || echo 0); echo $((n + 1)) > " + count +
                        "; [ $n -gt 0 ] && exit 0; touch " + started + "; while [ ! -e " + go +
                        " ]; do sleep 0.01; done; exit 3\n");
    // -f and --forget write the log; so does -m once the interval has passed,
    // as a line written here stands for.
    for (const char *between : {"-f", "--forget", "written"}) {
        // Signs of the round before would spoil this one: with go there the first run would not
        // wait, and with count there it would exit before giving its sign, leaving the test
        // waiting for it.
        unlink(started.c_str());
        unlink(go.c_str());
        unlink(count.c_str());
        write_file(interval_log, line_of(now - 2 * DAY, "sh " + job + " "));
        // start, not run, since the call has to stay open while another comes between. Its errors
        // go to a file of their own, because run() empties dir/stderr for each call.
        const pid_t call = start(program, {"-q", "-e", "1d", "-r", "sh", job}, {}, "/dev/null", dir + "/err");
        wait_for_file(started);
        sleep(1);  // another second: the moment of the call between is another
        if (std::string(between) == "written") {
            // Written aside and renamed, so the log changes in one step and the waiting call can
            // never meet a half-written file.
            write_file(dir + "/written", line_of(time(nullptr), "sh " + job + " "));
            ASSERT_EQ(rename((dir + "/written").c_str(), interval_log.c_str()), 0);
        } else {
            EXPECT_EQ(run({"-q", "-e", "1d", between, "sh", job}).status, 0) << between;
        }
        const std::string meanwhile = read_file(interval_log);
        write_file(go, "");
        EXPECT_EQ(wait_for(call), 3) << between << ": " << read_file(dir + "/err");
        // Holds for --forget as well: the start of two days ago must not come back after the user
        // has removed the command's line.
        EXPECT_EQ(read_file(interval_log), meanwhile) << between << " came between: it wins";
    }
}

TEST_F(Interval, StatusMarkForceForgetAndList)
{
    const words a = traced("a");
    const std::string typed = as_typed(key_of("a"));
    // The unit is accepted in capitals and shown in small letters. Status 3 is the answer for not
    // started, and --forget gives the same when it finds nothing to take out.
    const result none = run(words{"-s", "-e", "12H"} + a);
    EXPECT_EQ(none.out, "not started in the last 12h: " + typed + "\n");
    EXPECT_EQ(none.status, 3);
    EXPECT_FALSE(exists(interval_log)) << "-s made the log";
    EXPECT_EQ(run(words{"--forget", "-e", "12h"} + a).status, 3);
    EXPECT_FALSE(exists(interval_log)) << "--forget made the log";

    EXPECT_EQ(run(words{"-m", "-e", "12h"} + a).status, 0);
    EXPECT_EQ(starts_of("a"), 0) << "-m started it";
    const std::string marked = read_file(interval_log);
    EXPECT_NE(moment_in(marked, key_of("a")), -1) << marked;
    EXPECT_EQ(run(words{"-m", "-e", "12h"} + a).status, 0);
    EXPECT_EQ(read_file(interval_log), marked) << "-m recorded again within the interval";
    // The mark was made with 12h but is found with 30m, as the log records a moment and not an
    // interval.
    const result started = run(words{"--status", "--every", "30m"} + a);
    EXPECT_EQ(started.out, "started in the last 30m: " + typed + "\n");
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(run(words{"-q", "-s", "-e", "30m"} + a).out, "");
    // A mark counts as a start, so this call skips; only the forced one after it runs the command.
    EXPECT_EQ(run(every("12h", "a")).status, 0);
    EXPECT_EQ(starts_of("a"), 0);
    EXPECT_EQ(run(every("12h", "a", {"-q", "-f"})).status, 0);
    EXPECT_EQ(starts_of("a"), 1) << "-f did not start it";
    EXPECT_EQ(run(words{"--forget", "-e", "12h"} + a).status, 0);
    EXPECT_EQ(moment_in(read_file(interval_log), key_of("a")), -1) << "--forget left the line";
    EXPECT_EQ(run(words{"-s", "-e", "12h"} + a).status, 3);
    EXPECT_EQ(run(words{"--forget", "-e", "12h"} + a).status, 3);
    EXPECT_EQ(run(every("12h", "a")).status, 0);
    EXPECT_EQ(starts_of("a"), 2);

    // Newest first, in local time (here UTC + 2), the command line as typed;
    // of one moment, the line that comes first in the log; lines that are
    // no moment and key are left out.
    const time_t now = time(nullptr) / 60 * 60;
    // now is cut to a full minute, so the start at now - DAY + 59 shows the same minute as the one
    // at now - DAY but must be listed before it: the order goes by seconds. The key "unended"
    // lacks the final blank and must still be listed whole.
    write_file(interval_log, line_of(now - DAY, "older ") + "not a line \r\n" + line_of(now + HOUR, "ahead ") +
                                 line_of(now, "first of two ") + std::string(1, '\0') + "aken out \r\n" +
                                 line_of(now, "second  of two ") + line_of(now - DAY + 59, "unended"));
    const auto local = [](time_t when) {
        // Shifts the moment by hand and formats it as UTC, so the expected text does not depend on
        // the time zone of the test itself.
        when += 2 * HOUR;
        struct tm shown;
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M", gmtime_r(&when, &shown));
        return std::string(text);
    };
    // In a POSIX TZ value the offset is what must be added to local time to get UTC, so -02:00
    // means two hours ahead of UTC.
    const result listed = run({"-l", "-e", "1m"}, {{"TZ=XYZ-02:00"}});
    EXPECT_EQ(listed.out, local(now + HOUR) + "  ahead\n" + local(now) + "  first of two\n" + local(now) +
                              "  second  of two\n" + local(now - DAY) + "  unended\n" + local(now - DAY) + "  older\n");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    unlink(interval_log.c_str());
    EXPECT_EQ(run({"-l", "-e", "1m"}).out, "");
    EXPECT_FALSE(exists(interval_log));
}

// Many lines: the listing orders them in passes, a batch of lines each.
TEST_F(Interval, AListOfManyLinesIsNewestFirst)
{
    const time_t now = time(nullptr) / 60 * 60;
    std::string content, expected;
    // 7919 shares no factor with 1000, so the products modulo 1000 give each number from 0 to 999
    // once, in mixed order: 0, 919, 838, 757. The number is both the name and the age in minutes,
    // so no two lines tie.
    for (int i = 0; i < 1000; ++i)
        content += line_of(now - (i * 7919 % 1000) * 60, "line" + std::to_string(i * 7919 % 1000) + " ");
    write_file(interval_log, content);
    for (int minutes = 0; minutes < 1000; ++minutes) {
        const time_t when = now - minutes * 60;
        struct tm shown;
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M", gmtime_r(&when, &shown));
        expected += std::string(text) + "  line" + std::to_string(minutes) + "\n";
    }
    // With TZ=UTC0 the program's local time is the UTC used for the expected text.
    EXPECT_EQ(run({"-l", "-e", "1m"}, {{"TZ=UTC0"}}).out, expected);
}

TEST_F(Interval, TheDailyWeeklyAndMonthlyLogsStayAsTheyWere)
{
    const std::string failing = "echo failed >> " + trace + "; exit 3";
    const struct {
        std::string path, content;
    } logs[] = {{log, key_of("a") + "\r\n"}, {bin + "/KESTO.WK", key_of("a") + "\r\n"}, {bin + "/KESTO.MO", ""}};
    // An hour back, so that even a rewrite with the same content would show, by moving the file's
    // time to now.
    const time_t dated = time(nullptr) - 3600;
    for (const auto &l : logs) {
        write_file(l.path, l.content);
        ASSERT_TRUE(set_mtime(l.path, dated));
    }
    const std::vector<words> calls = {every("12h", "a"),
                                      every("12h", "a"),
                                      every("12h", "a", {"-q", "-f"}),
                                      every("12h", "b", {"-m"}),
                                      every("12h", "b", {"-s"}),
                                      every("12h", "b", {"--forget"}),
                                      words{"-l", "-e", "12h"},
                                      words{"-q", "-e", "12h", "-r", failing}};
    for (const words &call : calls)
        run(call);
    // The first call starts although the daily and weekly logs hold the key, the second skips, and
    // the forced third starts again.
    EXPECT_EQ(starts_of("a"), 2);
    EXPECT_EQ(starts_of("failed"), 1);
    for (const auto &l : logs) {
        EXPECT_EQ(read_file(l.path), l.content) << l.path;
        EXPECT_EQ(mtime_of(l.path), dated) << l.path;
    }
}

TEST_F(Interval, AWrongOrSecondIntervalOrAPeriodIsRefused)
{
    const std::string form =
        ": the interval is a whole number and m, h, d or w (30m, 12h, 13d, 2w), at most 3660 days\n";
    const std::string no_period =
        "KESTO: --every counts time since the last start; it takes no period and no day start\n";
    // The messages repeat the option and value as typed, so -E with an empty value leaves a blank
    // before the colon. 3661d is one day over the limit. 720m is as long as 12h but is still
    // refused as a second interval. The period cases come in both orders, since the refusal must
    // not depend on which option is read first.
    const struct {
        words call;
        std::string err;
    } cases[] = {
        {{"-e"}, "KESTO: -e" + form},
        {{"-q", "--every"}, "KESTO: --every" + form},
        {{"--every", "0h", "x"}, "KESTO: --every 0h" + form},
        {{"--every", "4", "x"}, "KESTO: --every 4" + form},
        {{"--every", "4x", "x"}, "KESTO: --every 4x" + form},
        {{"--every", "-1d", "x"}, "KESTO: --every -1d" + form},
        {{"--every", "1.5h", "x"}, "KESTO: --every 1.5h" + form},
        {{"--every", "3661d", "x"}, "KESTO: --every 3661d" + form},
        {{"--every=4x", "x"}, "KESTO: --every=4x" + form},
        {{"-E", "", "x"}, "KESTO: -E " + form},
        {{"-e12h", "x"}, "KESTO: unknown option -e12h (kesto --help lists the options)\n"},
        {{"-e", "12h", "--every", "720m", "x"}, "KESTO: --every 720m: one interval a call (12h was given)\n"},
        {{"-e", "12h", "-p", "day", "x"}, no_period},
        {{"-p", "week", "-e", "12h", "x"}, no_period},
        {{"--period=month", "--every=1d", "x"}, no_period},
        {{"-e", "1h", "--day-start", "4:00", "x"}, no_period},
        {{"--day-start=4:00", "-e", "1h", "x"}, no_period},
    };
    for (const auto &c : cases) {
        const result r = run(c.call);
        EXPECT_EQ(r.err, c.err) << shown(c.call);
        EXPECT_EQ(r.status, 1) << shown(c.call);
        EXPECT_EQ(r.out, "") << shown(c.call);
    }
    EXPECT_EQ(starts_of("x"), 0);
    // The refusals come before anything is recorded: none of these calls may leave a log behind.
    EXPECT_FALSE(exists(interval_log));
    // The same interval again is one; KESTO_DAY_START is not read.
    EXPECT_EQ(run(words{"-q", "-e", "12h", "--EVERY=12H", "-e", "12h"} + traced("x"), {{"KESTO_DAY_START=25:00"}}).err,
              "");
    EXPECT_EQ(starts_of("x"), 1);
}

TEST_F(Interval, TheIntervalLogIsTheDailyLogsNameWithEv)
{
    const std::string own = dir + "/Own.log";
    // The extension is replaced and takes its case from the name: .log gives .ev here, where
    // KESTO.LOG gives KESTO.EV.
    EXPECT_EQ(run(every("1h", "a"), {{"KESTO_LOG=" + own}}).status, 0);
    EXPECT_TRUE(exists(dir + "/Own.ev"));
    EXPECT_FALSE(exists(own));
    // Extensions are compared without regard to case. The interval log of this name would be the
    // daily log itself, and the two hold different kinds of lines, so the call must end with
    // status 2 and start nothing.
    const std::string shared = dir + "/jobs.Ev";
    const result r = run(every("1h", "b"), {{"KESTO_LOG=" + shared}});
    EXPECT_EQ(r.err, "KESTO: cannot place the interval log beside " + shared +
                         ": its extension is that log's (set KESTO_LOG to another)\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(starts_of("b"), 0);
    // Only the interval log clashes with this name; a weekly log has another extension, so the
    // same setting works there.
    EXPECT_EQ(run(words{"-q", "-p", "week"} + traced("b"), {{"KESTO_LOG=" + shared}}).status, 0);
    EXPECT_EQ(starts_of("b"), 1) << "a week's log beside jobs.Ev";
    const result help = run({"-q", "-e", "12h", "--help"}, {{"KESTO_DAY_START=04:00"}});
    EXPECT_NE(help.out.find("\nRun log: " + interval_log + "\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("Day start"), std::string::npos) << "the day start is none of the interval's";
    EXPECT_NE(run({"-q", "--help"}).out.find("\n  -e, --every D  "), std::string::npos);
}

TEST_F(Interval, SimultaneousCallsStartTheCommandOnce)
{
    constexpr int CALLS = 30;
    for (int round = 0; round < 5; ++round) {
        const std::string word = "round" + std::to_string(round);
        // The 30 calls wait at one pipe and are let go together. Those that do not start the
        // command must still end with status 0, which run_together checks.
        run_together(CALLS, every("12h", word));
        EXPECT_EQ(starts_of(word), 1) << word;
    }
    std::istringstream lines(read_file(interval_log));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    // Each round adds a line for a new word to the same log. Five lines at the end mean that no
    // call overwrote the line of an earlier round or recorded a start twice.
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(exists(interval_log + "~"));
}

// The first call holds the lock of the log while the log is replaced by
// another, which says that the command started: the call decides on that.
TEST_F(Interval, ALogReplacedWhileACallHoldsItsLockIsDecidedOnAgain)
{
    if (!have_strace() || geteuid() != 0)
        GTEST_SKIP() << "needs strace, and root to trace the program";
    write_file(interval_log, line_of(time(nullptr) - DAY, key_of("earlier")));
    // strace holds back the return of the first flock on this log by 2000000 microseconds. The
    // program has the lock by then but cannot go on for two seconds.
    const pid_t first = start("strace",
                              words{"-f", "-o", "/dev/null", "-P", interval_log, "-e", "trace=flock", "-e",
                                    "inject=flock:delay_exit=2000000:when=1", program} +
                                  every("1h", "x"),
                              {}, "/dev/null", dir + "/err");
    // 0.7 seconds leave the call time to reach the lock, and the replacement still falls inside
    // the two seconds of delay.
    usleep(700000);
    const std::string replacement = dir + "/replacement";
    write_file(replacement, line_of(time(nullptr), key_of("x")));
    // The path now names another file, while the lock stays on the old one. That one only knows of
    // another command, so deciding on it would start x.
    ASSERT_EQ(rename(replacement.c_str(), interval_log.c_str()), 0);
    EXPECT_EQ(wait_for(first), 0) << read_file(dir + "/err");
    EXPECT_EQ(starts_of("x"), 0) << "decided on the file it had locked";
}

TEST_F(Interval, TheNoteOnACommandThatNeverRanNamesTheInterval)
{
    const result r = run({"-q", "-e", "12H", "kesto-no-such-command"});
    // Cuts off what the shell itself printed before the note, as its wording differs from shell to
    // shell.
    EXPECT_EQ(r.err.substr(r.err.find("KESTO:")),
              "KESTO: kesto-no-such-command: not found or not runnable by the shell (status 127); it counts as "
              "started in the last 12h (kesto -e 12h --forget kesto-no-such-command takes it out)\n");
    // Runs the advice given in the note. Status 0 shows that the start had been recorded, as
    // --forget gives 3 when there is no line.
    EXPECT_EQ(run({"-e", "12h", "--forget", "kesto-no-such-command"}).status, 0);
}

// A skip counts UTC seconds: it opens no time-zone file, where a daily one
// does.
TEST_F(Interval, ASkipReadsNoTimeZone)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    // The program inherits this environment. A TZ value could spare the daily call the system's
    // time-zone file and so remove the difference looked for below.
    unsetenv("TZ");
    // One start in each log first, so that both traced calls below are skips.
    EXPECT_EQ(run(every("12h", "a")).status, 0);
    EXPECT_EQ(run(traced("a")).status, 0);
    for (const bool interval : {true, false}) {
        const std::string opened = dir + "/opened";
        const result r = run_program("strace", words{"-f", "-o", opened, "-e", "trace=open,openat", program} +
                                                   (interval ? every("12h", "a") : words{"-q"} + traced("a")));
        EXPECT_EQ(r.status, 0);
        const std::string calls = read_file(opened);
        // The daily call is the control: it must show a time-zone file, which proves that the
        // trace would reveal one. The interval call must show none.
        EXPECT_EQ(calls.find("zoneinfo") == std::string::npos && calls.find("localtime") == std::string::npos, interval)
            << calls;
    }
    // One start for each log; the two calls under strace added none.
    EXPECT_EQ(starts_of("a"), 2);
}

}  // namespace
