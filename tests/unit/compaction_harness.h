// Runs the compaction pass in this process and catches what it writes and
// prints: by default all in memory (the input a MemoryText, the output a
// MemoryFile, standard output caught), so a test sees the output, the
// console, the outcome and the counts of the reads and writes, and can make
// a read or a write fail at a chosen byte; compactFileBytes takes the same
// way through a real input file and a real output file, standard output
// redirected to a file.
#pragma once

#include "compact/compaction_pass.h"

#include <cstdint>
#include <string>

struct Compacted {
    std::string output;    // the bytes of the output file
    std::string console;   // what the pass printed
    PassOutcome outcome;
    MemoryText input;      // in memory: the counts of what the reads took
    MemoryFile file;       // in memory: the counts of the output's writes
                           // and read backs (its bytes are gone)
};

// Where a run in memory fails: the input's read that reaches readFailsAt,
// the output's write that reaches writeFailsAt (-1 for never).
struct PlantedFaults {
    std::int64_t readFailsAt = -1;
    std::int64_t writeFailsAt = -1;
};

Compacted compactBytes(const CompactionRules& rules, const std::string& input,
                       const PassLimits& limits = standardPassLimits, const PlantedFaults& faults = PlantedFaults{});

Compacted compactFileBytes(const CompactionRules& rules, const std::string& input,
                           const PassLimits& limits = standardPassLimits);

// Test rule sets that exercise the pass without a language: one drops every
// blank; one also ends the line at "//" and skips "<<...>>" as a comment
// that may span lines, so it looks one byte ahead and sometimes uses it up.
extern const CompactionRules dropBlankRules;
extern const CompactionRules markerRules;

// A third language, in hash_rules.cpp: blanks collapse, '#' comments,
// strings.
extern const CompactionRules hashRules;
