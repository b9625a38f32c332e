/*
 * Runs each libFuzzer input through fuzz::facts, which aborts on disagreement.
 */
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::facts(data, size);
    return 0;
}
