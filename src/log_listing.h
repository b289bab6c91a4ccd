// The listing of today's command lines (-l).
#pragma once

#include "run_log.h"

namespace kesto {

// Prints the command lines of the log when it is today's, as they were when
// the lock was taken, each as typed: without the one blank that ends every
// key. Nothing when it is missing or another day's.
void list_today(run_log &log);

}  // namespace kesto
