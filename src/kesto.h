// The run decision and the run log.
#pragma once

#include "platform.h"

namespace kesto {

// Prints the usage screen.
void syntax();

// 1 when the file date ft and the date d name the same day, else 0; the time
// of day is not looked at.
int dates_match(const platform::ftime &ft, const platform::date &d);

// A search of the run log's bytes for a line that equals a key, a-z compared
// as A-Z. The bytes come block by block, in the log's text form: carriage
// returns are dropped, a Ctrl-Z ends the data, and every line is compared
// whole, whatever its length.
struct log_search {
    const char *key;
    int key_length;
    const char *rest;  // what the line begun has still to match, the whole key
                       // between lines; null once the line differs
    bool found;        // a line equal to the key has ended
    bool data_ended;   // a Ctrl-Z has been seen
};

void search_begin(log_search &search, const char *CmdLine);

// Takes the next length bytes of the log.
void search_feed(log_search &search, const char *data, int length);

// True when no further byte can change the outcome.
bool search_done(const log_search &search);

// At the end of the log: true when a line equals the key.
bool search_found(const log_search &search);

// new_file, not_ran_today and append_file work on the run log open and
// locked as HisFile; DataFile, its path, is what their message names when
// one fails and ends the run.

// Empties the log.
void new_file(platform::file_handle HisFile, const char *DataFile);

// 0 when a line of the log, from its position on, equals CmdLine
// (a-z compared as A-Z, every line compared whole), 1 when none does.
int not_ran_today(const char *CmdLine, platform::file_handle HisFile, const char *DataFile);

// Adds CmdLine as the last line of the log, after a line end when
// its last line has none. Returns where its line begins.
platform::file_offset append_file(platform::file_handle HisFile, const char *DataFile, const char *CmdLine);

// Takes the line that this run recorded at line_start on the day
// recorded_on out of the log at DataFile again, under the lock, so that the
// next call starts the command again. Nothing is taken out when the log is
// missing, no longer that day's, or holds something else there. When the
// lock cannot be had in time, says that the line stays and ends the run.
void take_out(const char *DataFile, const char *CmdLine, platform::file_offset line_start,
              const platform::date &recorded_on);

// Prints the command lines of the log at DataFile when it is today's, as
// they were when the lock was taken; nothing when it is missing or another
// day's. hint is what a refusal of its path tells the user to do.
void list_today(const char *DataFile, const char *hint);

}  // namespace kesto
