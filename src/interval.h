// The rolling interval of --every: its length as typed, the moments of the
// interval log as text, and the decision whether a start lies within it.
// Moments are counted in seconds since 1970-01-01 00:00 UTC, so that a
// machine's time zone and its daylight saving never move them.
#pragma once

namespace kesto {

// The longest interval: 3660 days.
inline constexpr long long LONGEST_INTERVAL = 3660LL * 24 * 60 * 60;

// Machines sharing a log read their clocks a little apart: a start recorded
// up to this many seconds after now counts as one now. One recorded later
// than that (a clock set back since) does not count at all.
inline constexpr long long CLOCK_SLACK = 5 * 60;

// The form of an interval, as its refusal names it.
inline constexpr char INTERVAL_FORM[] = "a whole number and m, h, d or w (30m, 12h, 13d, 2w), at most 3660 days";

// The seconds that text names: a whole number from 1, without leading
// zeros, and one unit, m (minutes), h (hours), d (days) or w (weeks), in
// either case; at most LONGEST_INTERVAL. -1 when it names none.
long long interval_of(const char *text);

// The words of an interval in the answers of -s and the note on a command
// that never ran: "in the last " and text, its unit in lower case. text is
// an interval (interval_of); the words are valid until the next call.
const char *interval_words(const char *text);

// The interval as a call gives it again: text, its unit in lower case; the
// end of what interval_words gives. Valid as long as that is.
const char *typed_interval(const char *text);

// The length of a moment as the interval log writes it: YYYY-MM-DDTHH:MM:SSZ.
inline constexpr int MOMENT_LENGTH = 20;

// Writes the moment at seconds, as the interval log holds it, into text
// (MOMENT_LENGTH characters; no terminator). False, text untouched, when it
// lies outside the years 1970 to 9999.
bool moment_text(long long seconds, char *text);

// The moment that the MOMENT_LENGTH characters at text name; false when they
// are no such moment, as moment_text would write it.
bool moment_of(const char *text, long long &seconds);

// The length of a moment as the listing shows it: YYYY-MM-DD HH:MM.
inline constexpr int LISTED_LENGTH = 16;

// Writes the moment at seconds as the listing shows it, in local time (in
// UTC where the local time cannot be had), into text (LISTED_LENGTH
// characters; no terminator). seconds is a moment that moment_text writes.
void listed_time(long long seconds, char *text);

// True when a start recorded at the moment started counts at now.
bool counts_at(long long started, long long now);

// True when a start recorded at the moment started lies within the interval
// of that many seconds before now: it counts, and less than the interval
// has passed since.
bool started_within(long long started, long long now, long long interval);

}  // namespace kesto
