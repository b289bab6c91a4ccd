// The rolling interval of --every: its length, the moments of its log as
// text, and the decision.
#include "interval.h"

#include "period.h"
#include "platform.h"
#include "text.h"

namespace kesto {

namespace {

constexpr long long SECONDS_PER_DAY = 24 * 60 * 60;

// day_number of 1970-01-01, where the moments begin.
constexpr int DAY_NUMBER_OF_1970 = 719468;

// The moments the log can hold: up to the end of the year 9999, which
// four digits write.
constexpr long long LAST_MOMENT = 2932897LL * SECONDS_PER_DAY - 1;

// The seconds of one of each unit, or 0 for a letter that is none.
long long unit_seconds(char unit)
{
    switch (upcase(unit)) {
    case 'M':
        return 60;
    case 'H':
        return 60 * 60;
    case 'D':
        return SECONDS_PER_DAY;
    case 'W':
        return 7 * SECONDS_PER_DAY;
    default:
        return 0;
    }
}

// The date of the day numbered day, as day_number counts them.
platform::date date_of_day(int day)
{
    // Hinnant's civil_from_days: 400-year eras of 146097 days, each year
    // counted from March.
    const int era = day / 146097;
    const int day_of_era = day - era * 146097;
    const int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int month_from_march = (5 * day_of_year + 2) / 153;
    const int month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    return {static_cast<unsigned short>(era * 400 + year_of_era + (month <= 2)),
            static_cast<unsigned char>(day_of_year - (153 * month_from_march + 2) / 5 + 1),
            static_cast<unsigned char>(month)};
}

// The number written by the digits at text; -1 when one is not a digit.
int digits_at(const char *text, int digits)
{
    int n = 0;
    for (int i = 0; i < digits; ++i) {
        if (!is_digit(text[i]))
            return -1;
        n = n * 10 + text[i] - '0';
    }
    return n;
}

constexpr char WORDS_BEFORE[] = "in the last ";

}  // namespace

long long interval_of(const char *text)
{
    if (!is_digit(text[0]) || text[0] == '0')
        return -1;
    long long count = 0;
    const char *p = text;
    for (; is_digit(*p); ++p)
        if ((count = count * 10 + (*p - '0')) > LONGEST_INTERVAL / 60)
            return -1;
    // The unit, and nothing after it: what follows the end of the text is
    // looked at only where a unit stands before it.
    const long long unit = unit_seconds(*p);
    if (unit == 0 || p[1] != '\0')
        return -1;
    const long long seconds = count * unit;
    return seconds <= LONGEST_INTERVAL ? seconds : -1;
}

const char *interval_words(const char *text)
{
    // An interval has at most 7 digits.
    static char words[sizeof WORDS_BEFORE + 8];
    char *end = copy_text(copy_text(words, WORDS_BEFORE), text);
    end[-1] = static_cast<char>(end[-1] | 0x20);  // the unit, a letter
    return words;
}

const char *typed_interval(const char *text)
{
    return interval_words(text) + sizeof WORDS_BEFORE - 1;
}

bool moment_text(long long seconds, char *text)
{
    if (seconds < 0 || seconds > LAST_MOMENT)
        return false;
    const int in_day = static_cast<int>(seconds % SECONDS_PER_DAY);
    const platform::date day = date_of_day(static_cast<int>(seconds / SECONDS_PER_DAY) + DAY_NUMBER_OF_1970);
    constexpr char FORM[] = "0000-00-00T00:00:00Z";
    for (int i = 0; i < MOMENT_LENGTH; ++i)
        text[i] = FORM[i];
    put_digits(text, day.da_year, 4);
    put_digits(text + 5, day.da_mon, 2);
    put_digits(text + 8, day.da_day, 2);
    put_digits(text + 11, in_day / 3600, 2);
    put_digits(text + 14, in_day / 60 % 60, 2);
    put_digits(text + 17, in_day % 60, 2);
    return true;
}

bool moment_of(const char *text, long long &seconds)
{
    const int year = digits_at(text, 4), month = digits_at(text + 5, 2), day = digits_at(text + 8, 2);
    const int hour = digits_at(text + 11, 2), minute = digits_at(text + 14, 2), second = digits_at(text + 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || minute < 0 || second < 0)
        return false;
    const platform::date date = {static_cast<unsigned short>(year), static_cast<unsigned char>(day),
                                 static_cast<unsigned char>(month)};
    seconds = (day_number(date) - DAY_NUMBER_OF_1970) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
    // Written back, a moment gives the same text; a day, an hour or a
    // minute beyond its range, or another separator, does not.
    char again[MOMENT_LENGTH + 1];
    if (!moment_text(seconds, again))
        return false;
    for (int i = 0; i < MOMENT_LENGTH; ++i)
        if (again[i] != text[i])
            return false;
    return true;
}

void listed_time(long long seconds, char *text)
{
    char moment[MOMENT_LENGTH];
    moment_text(seconds, moment);
    for (int i = 0; i < LISTED_LENGTH; ++i)
        text[i] = moment[i];
    text[10] = ' ';
    platform::wall_clock wall;
    if (!platform::local_time(platform::moment_of_utc(seconds), wall))
        return;
    put_digits(text, wall.day.da_year, 4);
    put_digits(text + 5, wall.day.da_mon, 2);
    put_digits(text + 8, wall.day.da_day, 2);
    put_digits(text + 11, wall.minute / 60, 2);
    put_digits(text + 14, wall.minute % 60, 2);
}

bool counts_at(long long started, long long now)
{
    return started <= now + CLOCK_SLACK;
}

bool started_within(long long started, long long now, long long interval)
{
    return counts_at(started, now) && now - started < interval;
}

}  // namespace kesto
