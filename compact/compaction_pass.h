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
//
// The pass never ends the run: it tells what happened, and its caller
// prints the message and decides.
#pragma once

#include "compact/compaction_rules.h"
#include "platform/output_file.h"
#include "text/text_input.h"

// The line buffer holds a piece of a line and its NUL, with one byte to
// spare; the segment table holds a line's segments, one to a slot.
constexpr unsigned lineBufferBytes = 500;
constexpr unsigned segmentSlots = 200;
constexpr unsigned segmentSlotBytes = 500;

struct PassLimits {
    unsigned pieceBytes;   // bytes of a line read at a time, at most lineBufferBytes - 2
    unsigned slotCount;    // segment slots used, at most segmentSlots
    unsigned slotWidth;    // bytes per slot, pieceBytes + 2 to segmentSlotBytes
    bool wholeLines;       // a line that fits in one piece goes to the rule
                           // set's whole-line shortcut, when it has one
    std::size_t besideFrom = 0;  // lines taken at once from this many bytes on
                                 // have their second half compacted on a thread
                                 // beside the pass, where the rule set can (0:
                                 // never) ...
    unsigned besideProcessors = 1;  // ... and the run has this many processors
};

// On two processors the thread beside the pass takes time from the threads
// that read and write, and the pass waits for it: a run pinned to two was
// half as slow again with it, one on three took nine tenths of the time,
// one on four four fifths.
constexpr PassLimits standardPassLimits{lineBufferBytes - 2, segmentSlots, segmentSlotBytes, true, 48 << 10, 3};

// The runs of lines whose second half, compacted beside the pass, was used,
// over the process: a test tells by it that it crossed the seams.
extern std::uint64_t linesJoinedBeside;

enum class PassOutcome {
    done,
    noMemoryForLineBuffer,     // site 2.0
    noMemoryForSegmentTable,   // site 2.1
    inputNotOpenable,          // can't be opened, or is not a regular file
    readFailed,                // reading, or learning the size, failed
    writeFailed,
};

// What a pass holds from its start to its end: its two buffers and the
// open input.
struct PassResources {
    unsigned char* lineBuffer;
    unsigned char* table;
    TextInput input;
    bool inputOpen;
    bool reportLeftOpen;   // the report stops before its closing '.', so
                           // that its caller may end it
};

// The first steps, before the output is opened: the line buffer, the
// segment table, then the input, opened as a regular file. Anything but
// done says which failed.
PassOutcome openPass(PassResources& pass, const char* inputPath);

// The same with text held in memory as the input, for tests.
PassOutcome openPass(PassResources& pass, MemoryText& text);

// The same for a file opened already (standard input), read from its
// position; size is what it holds from there. A streamed file (a pipe) is
// read as a stream, each byte once.
PassOutcome openPassOnFile(PassResources& pass, int file, std::int64_t size, bool streamed);

// Compacts the opened input into output (open for update; left open):
// percent sign, every line, the report. The report is left out when the
// outcome is not done.
PassOutcome runCompaction(PassResources& pass, OutputFile& output, const CompactionRules& rules,
                          const PassLimits& limits = standardPassLimits);

// Closes the input and frees the buffers, whatever came before.
void closePass(PassResources& pass);

// The three in one, for callers that have their output open already.
PassOutcome runCompaction(const char* inputPath, OutputFile& output, const CompactionRules& rules,
                          const PassLimits& limits = standardPassLimits);
