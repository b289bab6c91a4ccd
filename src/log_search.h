// The run log's text form, and the search of its bytes for a line that
// equals a key: the fast line matcher that the skip path spends its time
// in.
#pragma once

#include "platform.h"

namespace kesto {

constexpr char CTRL_Z = 26;  // ends the data of a text file

// Where the first byte of text that no log line can hold (a line end, a
// carriage return, a Ctrl-Z) stands, or its terminating zero.
const char *unrecordable(const char *text);

// The first line end or Ctrl-Z in [p, end), or end; carriage_returns counts
// the carriage returns on the way. A word without a control byte is passed
// over in one step, so a log line takes a few steps.
const char *find_line_end(const char *p, const char *end, int &carriage_returns);

// A search of the run log's bytes for a line that equals a key, a-z compared
// as A-Z. The bytes come block by block, in the log's text form: carriage
// returns are dropped, a Ctrl-Z ends the data, and every line is compared
// whole, whatever its length.
struct log_search {
    const char *key;
    int key_length;
    const char *rest;                  // what the line begun has still to match, the whole key
                                       // between lines; null once the line differs
    bool found;                        // a line equal to the key has ended
    bool data_ended;                   // a Ctrl-Z has been seen
    platform::file_offset fed;         // the bytes taken before the current block
    platform::file_offset line_start;  // where the line that equals the key begins
                                       // once it is found, or one of the carriage
                                       // returns it begins with: what comes before
                                       // of it is carriage returns, which the text
                                       // form drops
    platform::file_offset line_end;    // and where the byte after its line end stands
};

void search_begin(log_search &search, const char *CmdLine);

// Takes the next length bytes of the log.
void search_feed(log_search &search, const char *data, int length);

// True when no further byte can change the outcome.
bool search_done(const log_search &search);

// At the end of the log: true when a line equals the key.
bool search_found(const log_search &search);

}  // namespace kesto
