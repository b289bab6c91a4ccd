// One check of the program against a plain model of its rules, run on
// arbitrary bytes: by libFuzzer (fuzz_entry.cpp) and by the test suite on the
// stored inputs (tests/fuzz-regressions/replay.cpp).
#pragma once

#include <stddef.h>

// Null when the program and the model agree on data; otherwise what differs.
const char *fuzz_check(const unsigned char *data, size_t size);
