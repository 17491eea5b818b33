// Fuzz target for the compaction pass with the DCL rules.

#include "compact/dcl_rules.h"
#include "pass_fuzzing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startPassFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzPass(dclRules, data, size);
    return 0;
}
