// Where the run log lies: the file KESTO_LOG names, else the user's own
// among their state files where USER_LOG is built in, else KESTO.LOG beside
// the program file; and for a week or a month, that log's name with the
// period's extension, as for the interval log of --every.
#pragma once

#include "period.h"
#include "run_log.h"

namespace kesto {

// Puts the path of the run log of log's period in dbase_filename
// (LOG_PATH_SIZE bytes), and makes log's file, its hint and its origin
// those of the log there. False, with a message, when there is no log to
// use.
bool place_log(char *dbase_filename, const char *program, run_log &log);

// Turns the daily log's path, in path (LOG_PATH_SIZE bytes), into the path
// of p's log: the file name's extension replaced by WK or MO, or added where
// the name has none (a leading dot begins none); in lower case where the
// extension, or the name without one, has a lower-case letter. Unchanged for
// a day. Returns false, path unchanged, when the result does not fit, or
// when the daily log's extension already is p's, so that two periods never
// share a file (shares_extension then set).
bool period_log_path(char *path, period p, bool &shares_extension);

// Makes the daily log's path that place_log put in dbase_filename that of
// the interval log of --every, as it makes a period's: INTERVAL_LOG_FACTS's
// extension in place of the daily log's. False, with a message, when it
// cannot be.
bool place_interval_log(char *dbase_filename);

}  // namespace kesto
