// The seam between the compaction pass and a language's rule set, and the
// two output steps every rule set uses.
//
// Each tool is built with exactly one rule set; the test binary can run the
// pass with any.
#pragma once

#include "compact/segmenter.h"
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
    // Handles one whole line at once, line[0, length) and the line feed
    // after it, beginning in the segmenter state given (inside a string or
    // not) and leaving there the state the next line begins with. The output
    // is exactly what cutting the line into segments and handing them to the
    // two operations above gives; doing it in one sweep over the line, with
    // no copy, is what keeps the pass near the speed of a plain copy. The
    // byte at line[length] is the line end (a line feed, or the carriage
    // return of a CR LF) and up to textLineSlack bytes after it may be read.
    // Null when the rule set has no such shortcut: the pass then always
    // goes segment by segment.
    void (*compactLine)(RuleState& state, SegmenterState& segmenter, const unsigned char* line,
                        std::size_t length, OutputFile& output);
};

// The output as a rule set sees it while it handles one segment: a copy of
// the output file's buffer pointers. Kept in a local whose address never
// escapes (the slow paths take and give it by value), it stays in
// registers; otherwise every byte written could be the pointer itself.
// Take it with beginOutput, give it back with endOutput before returning.
struct OutputCursor {
    unsigned char* at;
    unsigned char* limit;
    unsigned char* base;
    unsigned char* high;
    OutputFile* file;
};

struct LookBack {
    OutputCursor cursor;
    int last;
};

inline OutputCursor beginOutput(OutputFile& output)
{
    return OutputCursor{output.at, output.limit, output.base, output.high, &output};
}

inline void endOutput(const OutputCursor& cursor)
{
    cursor.file->at = cursor.at;
    cursor.file->high = cursor.high;
}

OutputCursor emitCharSlow(OutputCursor cursor, unsigned char byte);
OutputCursor emitBytesSlow(OutputCursor cursor, const unsigned char* bytes, std::size_t length);
LookBack backOverBlankSlow(OutputCursor cursor);

// Writes one byte at the current position, replacing the byte there if
// backOverBlank has stepped back.
inline void emitChar(OutputCursor& cursor, unsigned char byte)
{
    if (cursor.at < cursor.limit)
        *cursor.at++ = byte;
    else
        cursor = emitCharSlow(cursor, byte);
}

// Looks at the last byte written and steps back over it if it is a blank, so
// that the next byte written replaces it. Returns that byte, or -1 when
// nothing has been written yet.
inline int backOverBlank(OutputCursor& cursor)
{
    if (cursor.at > cursor.base) {
        int last = cursor.at[-1];
        if (last == ' ') {
            if (cursor.at > cursor.high)
                cursor.high = cursor.at;
            --cursor.at;
        }
        return last;
    }
    LookBack step = backOverBlankSlow(cursor);
    cursor = step.cursor;
    return step.last;
}

// Writes length bytes at the current position.
inline void emitBytes(OutputCursor& cursor, const unsigned char* bytes, std::size_t length)
{
    if (static_cast<std::size_t>(cursor.limit - cursor.at) >= length) {
        __builtin_memcpy(cursor.at, bytes, length);
        cursor.at += length;
    } else {
        cursor = emitBytesSlow(cursor, bytes, length);
    }
}

// The quoted segment of a whole line that begins at line[at] (its opening
// quote, or the first byte of the line when the line began inside a
// string): written unchanged when write is set, else dropped. A string
// still open at the end of the line takes the rest of it and, when written,
// its line feed, and goes on in the next line; a dropped one ends with its
// line. Returns the offset just past the segment.
std::size_t passString(const unsigned char* line, std::size_t at, std::size_t length, bool write,
                       SegmenterState& segmenter, OutputCursor& cursor);
