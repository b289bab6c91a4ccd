// The core's pure functions: the command key, the log path, the day test,
// the periods, the interval and its moments, and the search of the run log;
// and the POSIX layer's reading of a mount's lock options.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmdline.h"
#include "interval.h"
#include "log_place.h"
#include "log_search.h"
#include "period.h"
#include "posix.h"
#include "run_log.h"

namespace {

// Hands cmdl2str a list shaped like main's argv: the program's path, the words, a null pointer.
// The path appears in no expected key, so the key is built from the words after it. A null result
// means the key did not fit and becomes "<too long>"; otherwise the text is copied into a string
// before the words go away.
std::string key_of(std::vector<std::string> words)
{
    std::vector<char *> arglist{const_cast<char *>("/bin/kesto")};
    // The loop must run by reference: the list stores pointers into the strings themselves, and a
    // copy would end with its round and leave a pointer to dead text. For the same reason words
    // must not grow or shrink until the key is made.
    for (auto &word : words)
        arglist.push_back(word.data());
    // No count goes with the list, so this null is what marks its end.
    arglist.push_back(nullptr);
    const char *key = kesto::cmdl2str(arglist.data());
    return key == nullptr ? "<too long>" : key;
}

// The blank follows the last word too, which is why "x" gives "x ". Words are not quoted: "two
// words" and "x" give the same key as three separate words would. Case and bytes beyond ASCII pass
// through unchanged.
TEST(CommandKey, EveryWordIsFollowedByOneBlank)
{
    struct {
        std::vector<std::string> words;
        std::string key;
    } cases[] = {
        {{"x"}, "x "},
        {{"a", "b"}, "a b "},
        {{"chkdsk", "/f"}, "chkdsk /f "},
        {{"CaSe", "\xe9t\xe9"}, "CaSe \xe9t\xe9 "},
        {{"two words", "x"}, "two words x "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(key_of(c.words), c.key);
}

TEST(CommandKey, LongestKeyFitsAndOneMoreIsRefused)
{
    // One of the KEY_SIZE bytes is for the terminating null; the blank after the last word counts
    // towards the rest.
    const int longest = platform::KEY_SIZE - 1;
    // longest - 1 letters and their blank make exactly longest characters.
    EXPECT_EQ(key_of({std::string(longest - 1, 'k')}).size(), static_cast<size_t>(longest));
    // Here the letters alone fill the key, and it is the blank that no longer fits.
    EXPECT_EQ(key_of({std::string(longest, 'k')}), "<too long>");
    // Neither word is too long by itself. The halves and their two blanks come to longest + 2, or
    // longest + 1 when longest is odd, so the length has to be checked across words.
    EXPECT_EQ(key_of({std::string(longest / 2, 'k'), std::string(longest / 2, 'k')}), "<too long>");
}

// On refusal the buffer is returned behind "<refused> ", so that a test can also see what
// find_dbase left in it.
std::string log_path_for(const std::string &program)
{
    // The buffer serves both ways: it goes in holding the log's bare name and comes back holding
    // the whole path.
    char dbase_filename[platform::LOG_PATH_SIZE] = "KESTO";
    if (!kesto::find_dbase(dbase_filename, "LOG", program.c_str()))
        return std::string("<refused> ") + dbase_filename;
    return dbase_filename;
}

TEST(LogPath, SitsInTheProgramsDirectoryWhoseCaseIsKept)
{
    // The directory ends at the last slash, backslash or drive colon, so "C:kesto.exe" gives
    // "C:KESTO.LOG". A program without any of them gives a bare "KESTO.LOG". Leading blanks are
    // dropped, and a dot in a directory's name is not taken for an extension.
    struct {
        std::string program, log;
    } cases[] = {
        {"/home/user/bin/kesto", "/home/user/bin/KESTO.LOG"},
        {"/home/User/Bin/renamed", "/home/User/Bin/KESTO.LOG"},
        {"/kesto", "/KESTO.LOG"},
        {"C:\\util\\kesto.exe", "C:\\util\\KESTO.LOG"},
        {"C:/tools/kesto.exe", "C:/tools/KESTO.LOG"},
        {"C:\\KESTO.EXE", "C:\\KESTO.LOG"},
        {"C:kesto.exe", "C:KESTO.LOG"},
        {"kesto", "KESTO.LOG"},
        {"", "KESTO.LOG"},
        {"  /opt/k/kesto", "/opt/k/KESTO.LOG"},
        {"/a/b.c/kesto.d", "/a/b.c/KESTO.LOG"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(log_path_for(c.program), c.log) << c.program;
}

TEST(LogPath, ThatDoesNotFitIsRefusedNotCut)
{
    const int size = platform::LOG_PATH_SIZE;
    const std::string dir(size - 2 - 9, 'd');  // leaves room for "/KESTO.LOG" but one
    // The directory here is size - 11 characters long and "/KESTO.LOG" adds 10, which makes size -
    // 1 and leaves the last byte for the null.
    EXPECT_EQ(log_path_for("/" + dir.substr(1) + "/kesto"), "/" + dir.substr(1) + "/KESTO.LOG");
    // One character more in the directory makes the path size characters long, with no byte left
    // for the null. The buffer must still hold the plain name, not a part of the path.
    EXPECT_EQ(log_path_for("/" + dir + "/kesto"), "<refused> KESTO");
    // The log's path would be just "/KESTO.LOG", yet the call is refused, because the program's
    // own path is longer than the buffer.
    EXPECT_EQ(log_path_for("/" + std::string(size, 'p')), "<refused> KESTO");
}

// The moment of a UTC time "YYYY-MM-DD HH:MM".
platform::moment utc(const char *text)
{
    // Zeroed because the text has no seconds and sscanf leaves that field alone.
    struct tm t = {};
    sscanf(text, "%d-%d-%d %d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min);
    // struct tm counts years from 1900 and months from 0, while the text gives 2027 and 1 to 12.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // timegm reads the fields as UTC whatever TZ says, so a case's moment does not depend on the
    // zone that day_in sets.
    return timegm(&t);
}

// The day of a moment, as "YYYY-MM-DD", in zone.
std::string day_in(const char *zone, platform::moment when, int day_start)
{
    // TZ belongs to the whole process, and tzset makes the C library take up the change. It is
    // removed again straight after the call, so the zone of one case does not reach the next test.
    setenv("TZ", zone, 1);
    tzset();
    // Zeroed so that the text below is made from defined numbers even when day_at fails and fills
    // in nothing.
    platform::date day{};
    const bool read = kesto::day_at(when, day_start, day);
    unsetenv("TZ");
    tzset();
    char text[16];
    snprintf(text, sizeof text, "%04d-%02d-%02d", day.da_year, day.da_mon, day.da_day);
    return read ? text : "<unread>";
}

// A day begins once, at the first moment its clock reads the day start:
// the hour that repeats when daylight saving ends belongs to the day that
// began in its first pass, and the hour skipped in spring begins the day
// where the clock goes on. Midnight is the calendar day.
TEST(DayAt, BeginsOnceWhereverTheClockGoesBackOrSkips)
{
    constexpr int MIDNIGHT = 0;
    // day_start counts minutes after local midnight: 150 is 02:30, 90 is 01:30, and 105 is 01:45,
    // inside the half hour that Lord Howe repeats. In Berlin 2027-10-31 01:10 UTC reads 02:10,
    // before a start of 02:30, but the clock had already read 02:30 at 00:30 UTC, so the day is
    // the 31st. Comparing the clock's reading with day_start alone would give the 30th.
    const struct {
        const char *zone, *what, *utc;
        int day_start;
        const char *day;
    } cases[] = {
        {"Europe/Berlin", "the last minute of a day", "2027-01-04 22:59", MIDNIGHT, "2027-01-04"},
        {"Europe/Berlin", "midnight", "2027-01-04 23:00", MIDNIGHT, "2027-01-05"},
        {"Europe/Berlin", "before the repeated hour (01:50 CEST)", "2027-10-30 23:50", 150, "2027-10-30"},
        {"Europe/Berlin", "its first pass, past the start (02:40 CEST)", "2027-10-31 00:40", 150, "2027-10-31"},
        {"Europe/Berlin", "its second pass, before the start (02:10 CET)", "2027-10-31 01:10", 150, "2027-10-31"},
        {"Europe/Berlin", "its second pass, past the start (02:35 CET)", "2027-10-31 01:35", 150, "2027-10-31"},
        {"Europe/Berlin", "after it (03:10 CET)", "2027-10-31 02:10", 150, "2027-10-31"},
        {"Europe/Berlin", "the next day's start is as ever (02:29 CET)", "2027-11-01 01:29", 150, "2027-10-31"},
        {"Europe/Berlin", "... (02:30 CET)", "2027-11-01 01:30", 150, "2027-11-01"},
        {"Europe/Berlin", "a start at the repeated hour's end (02:59 CET)", "2027-10-31 01:59", 179, "2027-10-31"},
        {"Europe/Berlin", "a start at its beginning (02:00 CET)", "2027-10-31 01:00", 120, "2027-10-31"},
        {"Europe/Berlin", "... and a minute before it (01:59 CEST)", "2027-10-30 23:59", 120, "2027-10-30"},
        {"Europe/Berlin", "the spring gap: before it (01:59 CET)", "2027-03-28 00:59", 150, "2027-03-27"},
        {"Europe/Berlin", "a skipped start begins the day after the gap", "2027-03-28 01:00", 150, "2027-03-28"},
        {"America/New_York", "before the repeated hour (00:50 EDT)", "2027-11-07 04:50", 90, "2027-11-06"},
        {"America/New_York", "its first pass (01:40 EDT)", "2027-11-07 05:40", 90, "2027-11-07"},
        {"America/New_York", "its second pass (01:10 EST)", "2027-11-07 06:10", 90, "2027-11-07"},
        {"America/New_York", "after it (02:10 EST)", "2027-11-07 07:10", 90, "2027-11-07"},
        {"America/New_York", "midnight in the repeated hour's zone", "2027-11-07 04:00", MIDNIGHT, "2027-11-07"},
        {"Australia/Lord_Howe", "before the repeated half hour (01:20)", "2029-03-31 14:20", 105, "2029-03-31"},
        {"Australia/Lord_Howe", "its first pass (01:50 +11)", "2029-03-31 14:50", 105, "2029-04-01"},
        {"Australia/Lord_Howe", "its second pass (01:35 +10:30)", "2029-03-31 15:05", 105, "2029-04-01"},
        {"Australia/Lord_Howe", "after it (02:10 +10:30)", "2029-03-31 15:40", 105, "2029-04-01"},
        {"UTC", "1970, as a board without a clock boots", "1970-01-01 00:05", MIDNIGHT, "1970-01-01"},
        {"UTC", "past the years of DOS dates", "2150-06-30 23:59", MIDNIGHT, "2150-06-30"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(day_in(c.zone, utc(c.utc), c.day_start), c.day) << c.zone << ": " << c.what;
}

// Whether the log's bytes hold the key, fed in blocks of the given size.
bool log_holds(const std::string &log, const std::string &key, size_t block)
{
    // The search keeps its state between feeds, so a line or a CR LF pair may be split over two
    // blocks. block must be above zero, or the loop would not move on.
    kesto::log_search search;
    kesto::search_begin(search, key.c_str());
    // The last block is cut to what is left of the log. An empty log is not fed at all, and
    // search_found then answers straight after search_begin.
    for (size_t at = 0; at < log.size() && !kesto::search_done(search); at += block)
        kesto::search_feed(search, log.data() + at, static_cast<int>(std::min(block, log.size() - at)));
    // Nothing tells the search that the log has ended, so it is here that a last line without a
    // line end gets judged: "b \r\na " holds "a ", but "b \r\na b" does not.
    return kesto::search_found(search);
}

// A local date and time of day, as "YYYY-MM-DD HH:MM".
struct local_moment {
    platform::date day;
    // Minutes since midnight, the unit day_of takes its day start in.
    int minute;
};

// Reads fixed columns, so the text must have its zeros: "2027-01-05 03:59" gives 5 January 2027
// and 3 * 60 + 59 = 239.
local_moment at(const char *text)
{
    const auto number = [text](int from, int length) { return std::stoi(std::string(text + from, length)); };
    return {platform::make_date(number(0, 4), number(5, 2), number(8, 2)), number(11, 2) * 60 + number(14, 2)};
}

// The period test as a call makes it: the log's last write and now, each
// taken to the day it belongs to by the day start.
bool one_period(const char *written, const char *now, kesto::period p, int day_start)
{
    // Both sides are moved to their own day before they are compared. With a day start of 240, a
    // log written at 2027-01-05 03:59 is at minute 239 and belongs to 4 January, the same day as
    // 23:00 on the 4th.
    const local_moment log = at(written), clock = at(now);
    return kesto::same_period(kesto::day_of(log.day, log.minute, day_start),
                              kesto::day_of(clock.day, clock.minute, day_start), p);
}

// These cases work on dates and clock readings, not on moments, so no time zone plays a part; the
// clock changes are tested in DayAt.
TEST(PeriodTest, TheIsoWeekTheMonthAndTheDayStartEachHaveTheirEdges)
{
    using kesto::period;
    constexpr int MIDNIGHT = 0, FOUR = 4 * 60;
    // Weeks run from Monday to Sunday across a year's end. The day start is applied first and can
    // change the week or month: Monday 2027-01-11 03:00 with a start of 04:00 counts as Sunday the
    // 10th, and so falls in the week before. A log dated after now is judged like any other, by
    // whether the two days share a period.
    const struct {
        const char *what, *written, *now;
        period p;
        int day_start;
        bool same;
    } cases[] = {
        {"a week 53 across the year's end", "2020-12-31 12:00", "2021-01-03 23:59", period::week, MIDNIGHT, true},
        {"the Monday after week 53", "2021-01-03 23:59", "2021-01-04 00:00", period::week, MIDNIGHT, false},
        {"a week 1 that begins in December", "2024-12-30 00:00", "2025-01-05 23:59", period::week, MIDNIGHT, true},
        {"the Sunday before it", "2024-12-29 23:59", "2024-12-30 00:00", period::week, MIDNIGHT, false},
        {"1 January on a Sunday ends the old year's week", "2022-12-26 00:00", "2023-01-01 20:00", period::week,
         MIDNIGHT, true},
        {"... and the Monday after begins week 1", "2023-01-01 20:00", "2023-01-02 00:01", period::week, MIDNIGHT,
         false},
        {"29 February and 1 February", "2024-02-01 00:00", "2024-02-29 23:59", period::month, MIDNIGHT, true},
        {"29 February and 1 March", "2024-02-29 23:59", "2024-03-01 00:00", period::month, MIDNIGHT, false},
        {"a week across a leap month's end", "2024-02-26 09:00", "2024-03-03 09:00", period::week, MIDNIGHT, true},
        {"a month's end", "2027-01-31 23:59", "2027-02-01 00:00", period::month, MIDNIGHT, false},
        {"midnight ends the day", "2027-01-04 23:59", "2027-01-05 00:00", period::day, MIDNIGHT, false},
        {"a second before the day start is the day before", "2027-01-05 03:59", "2027-01-04 23:00", period::day, FOUR,
         true},
        {"... and the day start begins the next", "2027-01-05 03:59", "2027-01-05 04:00", period::day, FOUR, false},
        {"after the day start, one day", "2027-01-05 04:00", "2027-01-06 03:59", period::day, FOUR, true},
        {"a day start on the day of a clock change is wall-clock time", "2027-03-28 03:30", "2027-03-28 04:00",
         period::day, FOUR, false},
        {"the day start carries the week back over Sunday", "2027-01-11 03:00", "2027-01-10 12:00", period::week, FOUR,
         true},
        {"the day start carries the month back over its first", "2027-01-01 02:00", "2026-12-31 20:00", period::month,
         FOUR, true},
        {"... and into 29 February", "2024-03-01 03:00", "2024-02-29 22:00", period::day, FOUR, true},
        {"a log dated later this week (the clock set back)", "2027-01-10 12:00", "2027-01-05 12:00", period::week,
         MIDNIGHT, true},
        {"a log dated next week", "2027-01-11 12:00", "2027-01-05 12:00", period::week, MIDNIGHT, false},
        {"a log dated later today is today's", "2027-01-05 23:00", "2027-01-05 08:00", period::day, MIDNIGHT, true},
        {"a log dated tomorrow", "2027-01-06 08:00", "2027-01-05 08:00", period::day, MIDNIGHT, false},
        {"the last year DOS dates hold", "2107-12-31 12:00", "2107-12-27 00:00", period::week, MIDNIGHT, true},
        {"2100 is no leap year: its 1 March is a Monday", "2100-03-01 12:00", "2100-03-07 12:00", period::week,
         MIDNIGHT, true},
        {"... after Sunday 28 February", "2100-02-28 12:00", "2100-03-01 12:00", period::week, MIDNIGHT, false},
        {"and 2101's weeks follow", "2101-01-03 12:00", "2101-01-09 12:00", period::week, MIDNIGHT, true},
        {"... from a Monday", "2101-01-02 12:00", "2101-01-03 12:00", period::week, MIDNIGHT, false},
        {"1970's weeks turn on Monday", "1970-01-04 23:59", "1970-01-05 00:00", period::week, MIDNIGHT, false},
        {"... not on Tuesday", "1970-01-05 00:00", "1970-01-06 00:00", period::week, MIDNIGHT, true},
        {"2110's turn on Monday", "2110-01-05 23:59", "2110-01-06 00:00", period::week, MIDNIGHT, false},
        {"... not on Saturday", "2110-01-03 12:00", "2110-01-04 12:00", period::week, MIDNIGHT, true},
        {"the last week of 2199", "2199-12-30 00:00", "2199-12-31 23:59", period::week, MIDNIGHT, true},
        {"... from its Monday", "2199-12-29 23:59", "2199-12-30 00:00", period::week, MIDNIGHT, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(one_period(c.written, c.now, c.p, c.day_start), c.same) << c.what;
}

// The accepted form is one or two digits for the hour, a colon and exactly two for the minute,
// with nothing around them. 0 is a real answer, midnight, so a refusal has to be -1.
TEST(PeriodTest, ADayStartIsAWallClockTime)
{
    const struct {
        const char *text;
        int minutes;  // -1: no time of day
    } cases[] = {
        {"04:00", 240}, {"4:00", 240}, {"0:00", 0},   {"23:59", 1439}, {"00:30", 30},  {"24:00", -1},
        {"4", -1},      {"04:60", -1}, {"-1:00", -1}, {"ab:cd", -1},   {"004:00", -1}, {"4:0", -1},
        {"4:000", -1},  {"", -1},      {" 4:00", -1}, {"4:00 ", -1},
    };
    // The quotes make a leading or trailing blank visible in the failure message.
    for (const auto &c : cases)
        EXPECT_EQ(kesto::day_start_of(c.text), c.minutes) << "'" << c.text << "'";
}

// period_log_path rewrites the path in place. It replaces what follows the last dot of the file's
// name; a name with no dot, or with only a leading one, gets the extension added. An extension in
// capitals, or a whole name in capitals where there is none, gives WK or MO; a mixed one such as
// "Log" gives small letters. For a day the path stays as it is.
TEST(PeriodLog, TakesTheExtensionOfItsPeriodInTheCaseOfTheName)
{
    using kesto::period;
    const struct {
        const char *daily;
        period p;
        const char *log;  // null: refused, as the daily log's extension is the period's
    } cases[] = {
        {"/bin/KESTO.LOG", period::week, "/bin/KESTO.WK"},
        {"/bin/KESTO.LOG", period::month, "/bin/KESTO.MO"},
        {"/bin/KESTO.LOG", period::day, "/bin/KESTO.LOG"},
        {"/home/u/daily.log", period::week, "/home/u/daily.wk"},
        {"/home/u/.kesto", period::week, "/home/u/.kesto.wk"},
        {"/home/u/.KESTO", period::month, "/home/u/.KESTO.MO"},
        {"/home/u/Daily.LOG", period::week, "/home/u/Daily.WK"},
        {"/home/u/daily.Log", period::week, "/home/u/daily.wk"},
        {"/home/u/log", period::month, "/home/u/log.mo"},
        {"/home/u.d/LOG", period::month, "/home/u.d/LOG.MO"},
        {"C:\\UTIL\\KESTO.LOG", period::week, "C:\\UTIL\\KESTO.WK"},
        {"/a/x.tar.gz", period::week, "/a/x.tar.wk"},
        {"/a/jobs.wk", period::week, nullptr},
        {"/a/jobs.Mo", period::month, nullptr},
        {"/a/jobs.wk", period::month, "/a/jobs.mo"},
    };
    for (const auto &c : cases) {
        char path[platform::LOG_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s", c.daily);
        // Left unset on purpose to be filled by the call: it is read below whatever the call
        // returns, so period_log_path has to set it on success and on refusal alike.
        bool shares_extension;
        const bool made = kesto::period_log_path(path, c.p, shares_extension);
        // Among these cases a shared extension is the one ground for refusal, compared without
        // regard to case: "jobs.Mo" is refused for the month.
        EXPECT_EQ(made, c.log != nullptr) << c.daily;
        EXPECT_EQ(shares_extension, c.log == nullptr) << c.daily;
        // A refused path must still be the daily one, not half rewritten.
        EXPECT_STREQ(path, c.log != nullptr ? c.log : c.daily) << c.daily;
    }
    char longest[platform::LOG_PATH_SIZE];
    // A slash and LOG_PATH_SIZE - 3 letters fit with a byte to spare, but ".wk" would bring the
    // path to LOG_PATH_SIZE + 1 characters.
    std::snprintf(longest, sizeof longest, "/%s", std::string(platform::LOG_PATH_SIZE - 3, 'x').c_str());
    // Copied first, because the call works in the same buffer.
    const std::string before = longest;
    bool shares_extension;
    EXPECT_FALSE(kesto::period_log_path(longest, kesto::period::week, shares_extension));
    // False here tells a path that is too long from one whose extension is already the period's;
    // both make the call return false.
    EXPECT_FALSE(shares_extension);
    EXPECT_EQ(before, longest) << "a path that does not fit is left as it was";
}

TEST(IntervalLog, TakesTheExtensionEvInTheCaseOfTheName)
{
    // Beneath a directory that is not there, so that nothing looked up
    // finds a directory at the daily path.
    const std::string missing = "/kesto-no-such-directory";
    // Only EV itself is refused, in either case; a daily log named with a period's extension, such
    // as "Jobs.WK", has it replaced like any other.
    const struct {
        std::string daily;
        std::string log;  // empty: refused, as the daily log's extension is EV
    } cases[] = {
        {missing + "/KESTO.LOG", missing + "/KESTO.EV"},
        {missing + "/daily.log", missing + "/daily.ev"},
        {missing + "/.kesto", missing + "/.kesto.ev"},
        {missing + "/Jobs.WK", missing + "/Jobs.EV"},
        {missing + "/jobs.ev", ""},
        {missing + "/jobs.Ev", ""},
    };
    for (const auto &c : cases) {
        char path[platform::LOG_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s", c.daily.c_str());
        // The message is part of what is tested. Google Test allows one capture of stderr at a
        // time, so each must be ended before the next round begins; the check in between is an
        // EXPECT, which does not leave the function when it fails.
        testing::internal::CaptureStderr();
        EXPECT_EQ(kesto::place_interval_log(path), !c.log.empty()) << c.daily;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(path, c.log.empty() ? c.daily : c.log);
        // On success nothing may be printed; on refusal the message must name the daily log's
        // path.
        EXPECT_EQ(said, c.log.empty() ? "KESTO: cannot place the interval log beside " + c.daily +
                                            ": its extension is that log's (set KESTO_LOG to another)\n"
                                      : "")
            << c.daily;
    }
}

TEST(Interval, IsAWholeNumberAndOneUnitUpTo3660Days)
{
    constexpr long long DAY = 24 * 60 * 60;
    // The limit is the same length in every unit: 3660 days are 87840 hours or 5270400 minutes.
    // Weeks do not meet it evenly: 522 weeks are 3654 days, and 523 are 3661, one day too many.
    // The number of twenty nines does not fit in 64 bits and must be refused, not wrapped into a
    // small one. A leading zero is refused as well.
    const struct {
        const char *text;
        long long seconds;  // -1: refused
    } cases[] = {
        {"30m", 30 * 60},
        {"12h", 12 * 3600},
        {"13d", 13 * DAY},
        {"2w", 14 * DAY},
        {"12H", 12 * 3600},
        {"1M", 60},
        {"1W", 7 * DAY},
        {"1d", DAY},
        {"3660d", 3660 * DAY},
        {"87840h", 3660 * DAY},
        {"5270400m", 3660 * DAY},
        {"522w", 522 * 7 * DAY},
        {"3661d", -1},
        {"87841h", -1},
        {"5270401m", -1},
        {"523w", -1},
        {"0h", -1},
        {"0m", -1},
        {"4", -1},
        {"4x", -1},
        {"-1d", -1},
        {"1.5h", -1},
        {"01h", -1},
        {"", -1},
        {"h", -1},
        {"12hh", -1},
        {" 12h", -1},
        {"12h ", -1},
        {"12 h", -1},
        {"+12h", -1},
        {"1y", -1},
        {"99999999999999999999m", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kesto::interval_of(c.text), c.seconds) << "'" << c.text << "'";
    // The unit is put in small letters but not converted: 12 hours stay "12h".
    EXPECT_STREQ(kesto::interval_words("12H"), "in the last 12h");
    EXPECT_STREQ(kesto::typed_interval("30M"), "30m");
}

TEST(Interval, MomentsAreWrittenAsUtcAndReadBackOnlyAsWritten)
{
    // Every 3,000,007 seconds from 1970 to 9999, as the C library writes
    // the UTC time.
    for (long long seconds = 0; seconds <= 253402300799LL; seconds += 3000007) {
        // Zeroed and one byte longer than a moment, so the text ends in a null whether or not
        // moment_text writes one.
        char text[kesto::MOMENT_LENGTH + 1] = {};
        // Assertions that end the test, since a mistake here could otherwise be reported for some
        // 84,000 moments. The step is 34 days 17:20:07, so the date, hour, minute and second all
        // vary along the way.
        ASSERT_TRUE(kesto::moment_text(seconds, text)) << seconds;
        // Moments up to the year 9999 need a 64-bit time_t; 32 bits end in 2038.
        const time_t when = static_cast<time_t>(seconds);
        struct tm utc;
        char expected[32];
        strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&when, &utc));
        ASSERT_STREQ(text, expected);
        // -1 is no moment of this loop, so a moment_of that returned true without storing a result
        // would be noticed, even at second 0.
        long long read = -1;
        ASSERT_TRUE(kesto::moment_of(text, read)) << text;
        ASSERT_EQ(read, seconds) << text;
    }
    char text[kesto::MOMENT_LENGTH + 1] = {};
    // The last second with a four-digit year; one more would need a fifth digit and so a longer
    // text.
    EXPECT_TRUE(kesto::moment_text(253402300799LL, text));
    EXPECT_STREQ(text, "9999-12-31T23:59:59Z");
    EXPECT_FALSE(kesto::moment_text(253402300800LL, text)) << "after 9999";
    EXPECT_FALSE(kesto::moment_text(-1, text)) << "before 1970";
    for (const char *wrong :
         {"2027-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-00-10T00:00:00Z", "2027-01-32T00:00:00Z",
          "2027-01-01T24:00:00Z", "2027-01-01T00:60:00Z", "2027-01-01T00:00:60Z", "2027-01-01 00:00:00Z",
          "2027-01-01T00:00:00z", "2027/01/01T00:00:00Z", "1969-12-31T23:59:59Z", "2027-1-01T00:00:00Z ",
          "+027-01-01T00:00:00Z", "2027-01-01T0a:00:00Z"}) {
        // Needs no value, as it is not looked at after a refusal. Some of the wrong texts have the
        // right length and fail on a detail: "2027-1-01T00:00:00Z " makes up for its missing digit
        // with a blank, and "+027" has a sign that a general number reader would accept.
        long long read;
        EXPECT_FALSE(kesto::moment_of(wrong, read)) << wrong;
    }
    long long leap;
    EXPECT_TRUE(kesto::moment_of("2028-02-29T12:00:00Z", leap));
    // 21243 days from 1970 to 29 February 2028, times 86400, plus 43200 for noon.
    EXPECT_EQ(leap, 1835438400LL);
}

TEST(LogSearch, TakesTheLogAsTextAndEveryLineWhole)
{
    const std::string longer(300, 'L');
    // Some literals are split after \x1a because the a or b that follows would be read as a
    // further hex digit. "[" and "{" differ by 0x20, just as "A" and "a" do, so folding by that
    // bit without checking for a letter would match them. The case with a zero byte gives its
    // length, 5, since a string made from the bare literal would stop at the zero.
    struct {
        const char *what;
        std::string log, key;
        bool found;
    } cases[] = {
        {"empty log", "", "a ", false},
        {"the only line", "a \r\n", "a ", true},
        {"a later line", "b \r\nc \r\na \r\n", "a ", true},
        {"a-z folded", "CHKDSK /F \r\n", "chkdsk /f ", true},
        {"only a-z folded", "\xc9T\xc9 \r\n", "\xe9t\xe9 ", false},
        {"brackets are not letters", "[ \r\n", "{ ", false},
        {"trailing blank matters", "a\r\n", "a ", false},
        {"line longer than key", "a b \r\n", "a ", false},
        {"line shorter than key", "a \r\n", "a b ", false},
        {"bare line feeds", "x \na \n", "a ", true},
        {"carriage returns dropped anywhere", "a\r \r\r\n", "a ", true},
        {"last line without line end", "b \r\na ", "a ", true},
        {"last line without line end, longer", "b \r\na b", "a ", false},
        {"stops at Ctrl-Z",
         "b \r\n\x1a"
         "a \r\n",
         "a ", false},
        {"Ctrl-Z ends the last line",
         "a \x1a"
         "b\r\n",
         "a ", true},
        {"long line compared whole", longer + "\r\n", longer, true},
        {"no piece of a long line", longer + "a \r\n", "a ", false},
        {"no piece of a long line, first part", std::string(254, 'a') + "b\r\n", std::string(254, 'a'), false},
        {"a key with a line end is never found", "a\r\nb \r\n", "a\nb ", false},
        {"a key with a carriage return is never found", "a\r\n", "a\r", false},
        {"a zero byte is a byte", std::string("a\0 \r\n", 5), "a ", false},
    };
    // Blocks of one byte put every line end on a border between feeds, 3 and 8 cut the lines at
    // other places, and 65536 takes each of these logs in one piece. The answer must not depend on
    // the size.
    for (const auto &c : cases)
        for (size_t block : {size_t{1}, size_t{3}, size_t{8}, size_t{65536}})
            EXPECT_EQ(log_holds(c.log, c.key, block), c.found) << c.what << ", blocks of " << block;
}

// Lines as /proc/self/mountinfo gives them for NFS and SMB mounts of
// Debian's 6.1 kernel, the super options shortened.
constexpr char V3_NOLOCK[] = "61 29 0:53 / /home rw,relatime shared:33 - nfs 10.0.0.1:/home "
                             "rw,vers=3,rsize=1048576,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.1\n";
constexpr char V4[] = "62 29 0:54 / /srv rw,relatime shared:34 - nfs4 10.0.0.1:/srv "
                      "rw,vers=4.2,hard,proto=tcp,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1\n";
// Carries both nolease and cache=strict; the cache mode is what is expected back.
constexpr char SMB[] = "63 29 0:55 / /mnt/rw rw,relatime shared:35 - cifs //10.0.0.1/rig "
                       "rw,vers=3.1.1,cache=strict,username=user,uid=0,noforceuid,soft,nounix,serverino,mapposix,"
                       "nolease,rsize=4194304,wsize=4194304,bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1\n";
constexpr char SMB_NOBRL[] = "64 29 0:56 / /mnt/nobrl rw,relatime shared:36 - cifs //10.0.0.1/rig "
                             "rw,vers=3.1.1,cache=strict,username=user,soft,nounix,serverino,mapposix,nobrl,"
                             "rsize=4194304,actimeo=1,closetimeo=1\n";
// A local disk's line, put before the others in many cases so that the wanted line is not the
// first.
constexpr char ROOT[] = "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";
// What option holds before the call, so finding it there afterwards shows that mount_local_lock
// left it alone.
const std::string NOT_LISTED = "<not listed>";

TEST(MountLockOptions, AreThoseOfTheLogsOwnMount)
{
    constexpr platform::network_file_system smb = platform::network_file_system::smb;
    // Rows that give no kind are NFS. Device numbers must match whole: 0:5 and 10:53 are not 0:53.
    // Options count from the mount's own list and from the file system's, but not from a path or
    // source that contains "nolock". For SMB nobrl goes before the cache mode, even where
    // cache=loose is written first. The kind decides which options matter, so nobrl on an NFS line
    // gives "".
    struct {
        const char *what;
        std::string mountinfo;
        unsigned major, minor;
        std::string option;
        platform::network_file_system kind = platform::network_file_system::nfs;
    } cases[] = {
        {"v3 with nolock, which shows local_lock=all too", std::string(ROOT) + V3_NOLOCK + V4, 0, 53, "nolock"},
        {"v4, locks on the server", std::string(ROOT) + V3_NOLOCK + V4, 0, 54, ""},
        {"a local disk", std::string(ROOT) + V3_NOLOCK, 8, 1, ""},
        {"a device not listed", std::string(ROOT) + V3_NOLOCK, 0, 5, NOT_LISTED},
        {"a device that only begins like one listed", V3_NOLOCK, 0, 5, NOT_LISTED},
        {"a major number that only ends like one listed", V3_NOLOCK, 10, 53, NOT_LISTED},
        {"the first of two mounts of one device",
         std::string(V3_NOLOCK) + "63 29 0:53 /a /b rw - nfs s:/ rw,local_lock=none\n", 0, 53, "nolock"},
        {"local_lock=flock", "70 29 0:60 / /m rw - nfs s:/m rw,vers=3,local_lock=flock\n", 0, 60, "local_lock=flock"},
        {"local_lock=all without nolock", "70 29 0:60 / /m rw - nfs s:/m rw,local_lock=all,vers=3\n", 0, 60,
         "local_lock=all"},
        {"local_lock=posix: flock reaches the server", "70 29 0:60 / /m rw - nfs s:/m rw,local_lock=posix\n", 0, 60,
         ""},
        {"nolock among the mount's own options", "70 29 0:60 / /m rw,nolock - nfs s:/m rw,vers=3\n", 0, 60, "nolock"},
        {"no optional fields", "70 29 0:60 / /m rw - nfs s:/m rw,nolock\n", 0, 60, "nolock"},
        {"several optional fields", "70 29 0:60 / /m rw shared:1 master:2 - nfs s:/m rw,nolock\n", 0, 60, "nolock"},
        {"nolock only in the mount point's name", "70 29 0:60 / /mnt/a,nolock rw - nfs s:/m rw,local_lock=none\n", 0,
         60, ""},
        {"nolock only in the source's name", "70 29 0:60 / /m rw - nfs s:/nolock rw,local_lock=none\n", 0, 60, ""},
        {"an option that only begins like nolock", "70 29 0:60 / /m rw - nfs s:/m rw,nolockd\n", 0, 60, ""},
        {"the last line without its line end", std::string(ROOT) + "70 29 0:60 / /m rw - nfs s:/m rw,nolock", 0, 60,
         "nolock"},
        {"a line cut short before its file system's options", "70 29 0:60 / /m rw - nfs\n", 0, 60, ""},
        {"nothing", "", 0, 53, NOT_LISTED},
        {"SMB with nobrl", std::string(ROOT) + V3_NOLOCK + SMB + SMB_NOBRL, 0, 56, "nobrl", smb},
        {"SMB with nolease, its cache mode", std::string(ROOT) + V3_NOLOCK + SMB + SMB_NOBRL, 0, 55, "cache=strict",
         smb},
        {"SMB with leases, which keep locks here", "70 29 0:60 / /m rw - cifs //s/m rw,cache=strict,soft\n", 0, 60,
         "cache=strict", smb},
        {"SMB, cache=none with leases", "70 29 0:60 / /m rw - cifs //s/m rw,cache=none,soft\n", 0, 60, "cache=none",
         smb},
        {"SMB, cache=none without", "70 29 0:60 / /m rw - cifs //s/m rw,cache=none,nolease\n", 0, 60, "cache=none",
         smb},
        {"SMB, cache=loose even without leases", "70 29 0:60 / /m rw - cifs //s/m rw,nolease,cache=loose\n", 0, 60,
         "cache=loose", smb},
        {"SMB, nobrl before the cache mode", "70 29 0:60 / /m rw - cifs //s/m rw,cache=loose,nobrl\n", 0, 60, "nobrl",
         smb},
        {"SMB: NFS's options are not SMB's", "70 29 0:60 / /m rw,nolock - cifs //s/m rw,local_lock=all\n", 0, 60, "",
         smb},
        {"NFS: SMB's options are not NFS's", "70 29 0:60 / /m rw - nfs s:/m rw,nobrl,cache=loose\n", 0, 60, ""},
        {"nobrl only in the share's name", "70 29 0:60 / /m rw - cifs //s/nobrl rw,vers=3.1.1\n", 0, 60, "", smb},
        {"SMB: a device not listed", std::string(ROOT) + SMB_NOBRL, 0, 55, NOT_LISTED, smb},
    };
    for (const auto &c : cases) {
        const char *option = NOT_LISTED.c_str();
        // There are three outcomes: false, with option untouched, when the device is not listed;
        // true with "" when its mount has no option that matters; true with the option's text
        // otherwise.
        const bool listed =
            platform::mount_local_lock(c.mountinfo.data(), c.mountinfo.size(), c.major, c.minor, c.kind, option);
        // Making a string needs real text, so a listed mount without such an option has to give ""
        // and not a null pointer.
        EXPECT_EQ(std::string(option), c.option) << c.what;
        EXPECT_EQ(listed, c.option != NOT_LISTED) << c.what;
    }
}

}  // namespace
