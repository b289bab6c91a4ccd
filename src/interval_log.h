// The interval log of --every: its lines, the decision on them,
// the record, the take-out, the answers and the listing. Each line says
// when a command line last started, "YYYY-MM-DDTHH:MM:SSZ KEY" and CR LF,
// the moment in UTC; the log is never written in place, but replaced whole.
#pragma once

#include "run_log.h"

namespace kesto {

// A call's interval, and what its run recorded.
struct interval_call {
    const char *text;    // as typed
    long long seconds;   // its length
    long long recorded;  // the moment this call recorded, -1 when none
    long long replaced;  // the start of the command line that counted when
                         // this call recorded, which -r puts back; -1 when none
};

// The run decision with --every: records CmdLine's start now, unless a
// start of it counts within the interval before now or force asks for it.
// True when the command is to start; what was recorded goes to every.
bool record_unless_started(run_log &log, const char *CmdLine, bool force, interval_call &every);

// True when a start of CmdLine counts within the interval, as a run would
// find; looked at under a shared lock, kept until the process ends.
bool started_in_interval(run_log &log, const char *CmdLine, const interval_call &every);

// Takes CmdLine's line out of the log. False when there was none, or no
// log, which is not created.
bool forget_interval(run_log &log, const char *CmdLine);

// Prints every line of the log read as a moment and a key, newest first, as
// "2027-01-02 23:44  CMD" in local time, the command line as typed. Nothing
// when the log is missing.
void list_interval(run_log &log);

// Takes the line that this run recorded out of the log again, and puts
// back the start it replaced, so that the next call decides as it would
// have before; nothing when CmdLine's line holds another moment by then (a
// -f, -m or --forget meanwhile wins) or the log is missing. When the lock
// cannot be had in time, says that the line stays and ends the run.
void take_out_interval(const run_log &log, const char *CmdLine, const interval_call &every);

}  // namespace kesto
