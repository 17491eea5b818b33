// What the pass fuzz targets share: each feeds arbitrary bytes, as a real
// file, through the compaction pass with one rule set.
#pragma once

#include "compact/compaction_rules.h"

#include <cstddef>
#include <cstdint>

// Sends standard output, where the pass prints its progress, to /dev/null and
// makes a scratch directory for the input and output files. Call once, from
// LLVMFuzzerInitialize.
void startPassFuzzing();

// Writes data to the input file and compacts it with the standard limits and
// with small ones (piece, slot count and slot width derived from the data).
// Traps when the output is longer than the text read or differs between the
// limits, so libFuzzer keeps the input.
void fuzzPass(const CompactionRules& rules, const std::uint8_t* data, std::size_t size);
