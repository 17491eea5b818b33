// The compaction pass: reads one input file as text, piece by piece, cuts
// every piece into segments, writes quoted segments whole (where the rules
// allow) and hands unquoted ones to the rule set, shows a running
// percentage and reports the size reduction reached. Most lines take a
// shortcut with the same result: the rule set compacts them many at a time
// where they lie in the input block, and the pass shows their figures.
//
// The output is the same whatever the piece size and table size: the state
// of a line (inside a string, segment numbering, line comment reached) is
// carried from piece to piece, and a segment that goes on in the next piece
// shows its rules the byte that follows it.
#pragma once

#include "compact/compaction_rules.h"
#include "platform/output_file.h"

struct PassLimits {
    unsigned pieceBytes;   // bytes of a line read at a time, at most 498
    unsigned slotCount;    // segment slots used, at most 200
    unsigned slotWidth;    // bytes per slot, pieceBytes + 2 to 500
    bool wholeLines;       // a line that fits in one piece goes to the rule
                           // set's whole-line shortcut, when it has one
};

constexpr PassLimits standardPassLimits{498, 200, 500, true};

// Compacts inputPath into output (open for update; left open). Ends the run
// when a buffer can't be had, the input can't be opened or read, or the
// output can't be written.
void runCompaction(const char* inputPath, OutputFile& output, const CompactionRules& rules,
                   const PassLimits& limits = standardPassLimits);
