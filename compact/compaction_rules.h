// The seam between the compaction pass and a language's rule set, and the
// two output steps every rule set uses.
//
// Each tool is built with exactly one rule set; the test binary can run the
// pass with any.
#pragma once

#include "platform/output_file.h"

#include <cstddef>

// What a rule set carries from one segment and one line to the next.
struct RuleState {
    bool inBlockComment;
};

enum class SegmentEnd {
    lineGoesOn,
    lineEnded,        // a line comment began: the rest of the line is dropped
    lookaheadTaken,   // the rule used the lookahead byte up as well
};

struct CompactionRules {
    // Puts the state into its starting condition; called once per file.
    void (*resetRules)(RuleState& state);
    // Whether the pass writes the next quoted segment whole, or drops it.
    bool (*writesQuotedSegment)(const RuleState& state);
    // Handles one unquoted segment of length bytes (its line feed, if it had
    // one, already turned into a blank). index is the segment's place in its
    // line, 0 for the first. lookahead is the byte that follows the segment
    // in the same segment when the line was read in pieces and the segment
    // goes on in the next piece, else 0: a rule that looks at the next byte
    // sees it there, and answers lookaheadTaken if it consumed it.
    SegmentEnd (*compactSegment)(RuleState& state, const unsigned char* segment, std::size_t length,
                                 unsigned index, unsigned char lookahead, OutputFile& output);
};

// Writes one byte at the current position, replacing the byte there if
// backOverBlank has stepped back.
inline void emitChar(OutputFile& output, unsigned char byte)
{
    writeOutputByte(output, byte);
}

// Looks at the last byte written and steps back over it if it is a blank, so
// that the next byte written replaces it. Returns that byte, or -1 when
// nothing has been written yet.
inline int backOverBlank(OutputFile& output)
{
    if (output.position <= 0)
        return -1;
    int last = readOutputByte(output, output.position - 1);
    if (last == ' ')
        --output.position;
    return last;
}
