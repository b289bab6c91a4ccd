// The run decision and the run log.
#pragma once

#include "platform.h"

namespace kesto {

// Prints the usage screen.
void syntax();

// 1 when the file date ft and the date d name the same day, else 0; the time
// of day is not looked at.
int dates_match(const platform::ftime &ft, const platform::date &d);

// Leaves an empty file at DataFile.
void new_file(const char *DataFile);

// 0 when a line of the log at DataFile equals CmdLine (a-z compared as A-Z,
// every line compared whole), 1 when none does.
int not_ran_today(const char *CmdLine, const char *DataFile);

// Adds CmdLine as the last line of the log at DataFile.
void append_file(const char *DataFile, const char *CmdLine);

}  // namespace kesto
