// libFuzzer's entry: a disagreement is a crash, so libFuzzer keeps the input.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const char *fault = fuzz_check(data, size)) {
        fprintf(stderr, "fuzz check failed: %s\n", fault);
        abort();
    }
    return 0;
}
