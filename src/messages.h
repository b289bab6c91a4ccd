// What KESTO says when something goes wrong, and its exit statuses.
#pragma once

namespace kesto {

// Exit statuses. Under --retry the command's own status is KESTO's.
constexpr int EXIT_DONE = 0;         // started, skipped as already run today, or help shown
constexpr int EXIT_NO_COMMAND = 1;   // no command line was given, or an option KESTO does not know
constexpr int EXIT_TROUBLE = 2;      // KESTO itself failed; the message says what
constexpr int EXIT_NOT_STARTED = 3;  // -s: not started today; --forget: no line of it today

// The text of a part of a complaint left out. Named, so that it lies where
// the program keeps it (DOS), whoever else has an empty text.
inline constexpr char NO_TEXT[] = "";

// A step that fails says why with complain, and then, by what can follow:
// - returns false (a null path or key), where the caller has a way on, or
//   a message of its own to add (placing the log, reading the call);
// - returns an exit status, where the call's mode ends with it (the
//   answers, the help, the steps before the command);
// - does not return, where nothing can follow: the run ends with
//   EXIT_TROUBLE (log_failed, and what goes wrong with the open log).

// Writes one line of complaint to standard error, in one piece where it is
// at most MESSAGE_SIZE - 1 long: calls that run at the same time may share
// a terminal.
void complain(const char *first, const char *second = NO_TEXT, const char *third = NO_TEXT,
              const char *fourth = NO_TEXT, const char *fifth = NO_TEXT, const char *sixth = NO_TEXT);

}  // namespace kesto
