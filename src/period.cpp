// Periods: their names, the day start, the days they hold, and their logs.
#include "period.h"

#include "text.h"

namespace kesto {

using namespace platform;

namespace {

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The days of the year before each month's first, in a year that is not
// a leap year; named, so that it lies where the take-out keeps it (DOS).
constexpr unsigned short DAYS_BEFORE_MONTH[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Days since 1 January 1980 of the date, a day of the years 1980-2107 that
// DOS dates and getdate hold; 2100 is no leap year.
int day_number(const date &d)
{
    const int years = d.da_year - 1980;
    const bool leap = years % 4 == 0 && d.da_year != 2100;
    // The leap years before this one, 2100 not among them.
    const int leap_years = (years + 3) / 4 - (d.da_year > 2100);
    return years * 365 + leap_years + DAYS_BEFORE_MONTH[d.da_mon - 1] + (leap && d.da_mon > 2) + d.da_day - 1;
}

// The ISO week that holds the day numbered day: 1 January 1980 was a
// Tuesday, so weeks counted from Mondays begin 1 day earlier.
int week_number(int day)
{
    return (day + 1) / 7;
}

}  // namespace

bool period_of(const char *text, period &named)
{
    constexpr const char *NAMES[] = {"day", "week", "month"};  // by period
    for (int p = 0; p < 3; ++p)
        if (same_text(text, NAMES[p])) {
            named = static_cast<period>(p);
            return true;
        }
    return false;
}

int day_start_of(const char *text)
{
    const bool two_digit_hour = is_digit(text[0]) && is_digit(text[1]);
    const char *colon = text + (two_digit_hour ? 2 : 1);
    if (!is_digit(text[0]) || *colon != ':' || !is_digit(colon[1]) || !is_digit(colon[2]) || colon[3] != '\0')
        return -1;
    const int hour = two_digit_hour ? (text[0] - '0') * 10 + text[1] - '0' : text[0] - '0';
    const int minute = (colon[1] - '0') * 10 + colon[2] - '0';
    return hour < 24 && minute < 60 ? hour * 60 + minute : -1;
}

date day_of(const date &d, int minute, int day_start)
{
    if (minute >= day_start)
        return d;
    date before = d;
    if (--before.da_day == 0) {
        if (--before.da_mon == 0) {
            before.da_mon = 12;
            --before.da_year;
        }
        // The last day of the month before: the day before the first of d's.
        const date first = {d.da_year, 1, d.da_mon};
        before.da_day = static_cast<unsigned char>(day_number(first) - day_number({before.da_year, 1, before.da_mon}));
    }
    return before;
}

bool same_period(const date &a, const date &b, period p)
{
    if (p == period::week)
        return week_number(day_number(a)) == week_number(day_number(b));
    return a.da_year == b.da_year && a.da_mon == b.da_mon && (p == period::month || a.da_day == b.da_day);
}

bool period_log_path(char *path, period p, bool &shares_extension)
{
    shares_extension = false;
    if (p == period::day)
        return true;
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
    const char *own = p == period::week ? ".WK" : ".MO";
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

const char *period_words(period p)
{
    constexpr const char *WORDS[] = {"today", "this week", "this month"};  // by period
    return WORDS[static_cast<int>(p)];
}

}  // namespace kesto
