// Runs the compaction pass in this process on a real file, with standard
// output caught in a file, so a test sees both what the pass wrote and what
// it printed.
#pragma once

#include "compact/compaction_pass.h"

#include <string>

struct Compacted {
    std::string output;    // the bytes of the output file
    std::string console;   // what the pass printed
};

Compacted compactBytes(const CompactionRules& rules, const std::string& input,
                       const PassLimits& limits = standardPassLimits);

// Test rule sets that exercise the pass without a language: one drops every
// blank; one also ends the line at "//" and skips "<<...>>" as a comment
// that may span lines, so it looks one byte ahead and sometimes uses it up.
extern const CompactionRules dropBlankRules;
extern const CompactionRules markerRules;

// A third language, in hash_rules.cpp: blanks collapse, '#' comments,
// strings.
extern const CompactionRules hashRules;
