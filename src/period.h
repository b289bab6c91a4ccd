// The period a command line starts at most once in: a day, an ISO week or a
// calendar month, each day beginning at the day start; and the log each
// period keeps.
#pragma once

#include "platform.h"

namespace kesto {

enum class period { day, week, month };

// What a period is called, and the log it keeps.
struct period_facts {
    const char *name;       // as -p names it
    const char *words;      // as answers and messages say it: "today"
    const char *extension;  // its log's, in place of the daily log's; none for a day
};

// The facts of the period p.
const period_facts &facts_of(period p);

// The facts of the interval log of --every, which keeps no period but a log
// beside the periods' all the same: the option that names it, and that
// log's extension. Its words are the interval's own (interval_words).
inline constexpr period_facts INTERVAL_LOG_FACTS = {"-e", nullptr, ".EV"};

// The period named by text, a-z compared as A-Z. False when it names none.
bool period_of(const char *text, period &named);

// The minutes after midnight that text, H:MM or HH:MM (hours 0-23, minutes
// 00-59), names. -1 when it names none.
int day_start_of(const char *text);

// The day that a moment of date d, minute minutes after its midnight,
// belongs to when days begin day_start minutes after midnight: d, or the
// day before.
platform::date day_of(const platform::date &d, int minute, int day_start);

// The day that the moment when belongs to, days beginning day_start
// minutes after midnight by the local clock: a day begins at the first
// moment its clock reads the day start, or at the first after it where the
// clock skips that time, and a moment belongs to the last day begun, so
// that a clock put back (daylight saving's end) never begins a day again.
// False when the clock's reading cannot be taken as a day.
bool day_at(const platform::moment &when, int day_start, platform::date &day);

// The days from 1 March of the year 0 of the Gregorian calendar to d.
int day_number(const platform::date &d);

// 1 when a and b are one day, else 0.
int dates_match(const platform::date &a, const platform::date &b);

// True when the days a and b lie in one period p.
bool same_period(const platform::date &a, const platform::date &b, period p);

}  // namespace kesto
