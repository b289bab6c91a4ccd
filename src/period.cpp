// Periods: their names, the day start, the days they hold, and their logs.
#include "period.h"

#include "text.h"

namespace kesto {

using namespace platform;

namespace {

constexpr int MINUTES_PER_DAY = 24 * 60;

// The longest that a clock is put back at once: by an hour, or half of one,
// at the end of daylight saving, by two at the end of a double summer time.
constexpr int LONGEST_SETBACK = 3 * 60;

// The week, counted from Mondays, that holds the day numbered day: day 0
// was a Wednesday.
int week_number(int day)
{
    return (day + 2) / 7;
}

// The number of days of d's month.
int month_length(const date &d)
{
    const date first = make_date(d.da_year, d.da_mon, 1);
    const date next = make_date(d.da_year + d.da_mon / 12, d.da_mon % 12 + 1, 1);
    return day_number(next) - day_number(first);
}

date day_after(const date &d)
{
    date next = d;
    if (++next.da_day > month_length(d)) {
        next.da_day = 1;
        if (++next.da_mon > 12) {
            next.da_mon = 1;
            ++next.da_year;
        }
    }
    return next;
}

// The minutes from minute, after midnight, to the next day start.
int minutes_to_next_start(int minute, int day_start)
{
    return minute < day_start ? day_start - minute : MINUTES_PER_DAY - minute + day_start;
}

// True when the next day's start, to_next minutes after the wall clock's
// reading at when, was read before when: the clock has been put back since
// then, by more than those minutes.
bool next_day_begun(const moment &when, const wall_clock &wall, int to_next)
{
    wall_clock before, at_start;
    if (to_next > LONGEST_SETBACK || !local_time(moment_before(when, LONGEST_SETBACK), before))
        return false;
    const int setback = before.utc_offset - wall.utc_offset;
    // Where the clock still ran ahead by the setback, it read the start
    // that many minutes earlier.
    return setback >= to_next && local_time(moment_before(when, setback - to_next), at_start) &&
           at_start.utc_offset == before.utc_offset;
}

}  // namespace

// Years are counted from March here, so that a leap day ends its year.
int day_number(const date &d)
{
    const int march_year = d.da_year - (d.da_mon <= 2);
    const int month_from_march = (d.da_mon + 9) % 12;
    const int day_of_year = (153 * month_from_march + 2) / 5 + d.da_day - 1;
    return march_year * 365 + march_year / 4 - march_year / 100 + march_year / 400 + day_of_year;
}

const period_facts &facts_of(period p)
{
    static constexpr period_facts FACTS[] = {
        // by period
        {"day", "today", nullptr},
        {"week", "this week", ".WK"},
        {"month", "this month", ".MO"},
    };
    return FACTS[static_cast<int>(p)];
}

bool period_of(const char *text, period &named)
{
    for (int p = 0; p < 3; ++p)
        if (same_text(text, facts_of(static_cast<period>(p)).name)) {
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
        before.da_day = static_cast<unsigned char>(month_length(before));
    }
    return before;
}

bool day_at(const moment &when, int day_start, date &day)
{
    wall_clock wall;
    if (!local_time(when, wall))
        return false;
    if (!DAY_STARTS) {
        day = wall.day;
        return true;
    }
    day = day_of(wall.day, wall.minute, day_start);
    // Midnight is as it has always been: the calendar day.
    if (day_start != 0 && next_day_begun(when, wall, minutes_to_next_start(wall.minute, day_start)))
        day = day_after(day);
    return true;
}

int dates_match(const date &a, const date &b)
{
    return a.da_mon == b.da_mon && a.da_day == b.da_day && a.da_year == b.da_year;
}

bool same_period(const date &a, const date &b, period p)
{
    if (p == period::week)
        return week_number(day_number(a)) == week_number(day_number(b));
    return p == period::month ? a.da_year == b.da_year && a.da_mon == b.da_mon : dates_match(a, b) == 1;
}

}  // namespace kesto
