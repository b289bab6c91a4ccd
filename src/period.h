// The period a command line starts at most once in: a day, an ISO week or a
// calendar month, each day beginning at the day start; and the log each
// period keeps.
#pragma once

#include "platform.h"

namespace kesto {

enum class period { day, week, month };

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

// 1 when a and b are one day, else 0.
int dates_match(const platform::date &a, const platform::date &b);

// True when the days a and b lie in one period p.
bool same_period(const platform::date &a, const platform::date &b, period p);

// Turns the daily log's path, in path (LOG_PATH_SIZE bytes), into the path
// of p's log: the file name's extension replaced by WK or MO, or added where
// the name has none (a leading dot begins none); in lower case where the
// extension, or the name without one, has a lower-case letter. Unchanged for
// a day. Returns false, path unchanged, when the result does not fit, or
// when the daily log's extension already is p's, so that two periods never
// share a file (shares_extension then set).
bool period_log_path(char *path, period p, bool &shares_extension);

// The period's own words: "today", "this week", "this month".
const char *period_words(period p);

}  // namespace kesto
