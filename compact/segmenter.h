// The line segmenter: cuts a line into quoted segments (string literals) and
// the unquoted stretches between them, so that the compaction rules never
// touch the inside of a string.
//
// Inside a string a backslash escapes the byte after it, so a double quote
// closes the string unless an odd run of backslashes stands right before it
// inside the string; outside strings a backslash means nothing. A string
// left open at the end of a line carries its state into the next call, whose
// first segment is then the rest of that string.
#pragma once

#include <cstddef>

struct SegmenterState {
    bool inString;        // the next byte lies inside a string
    bool escapePending;   // ... right after a backslash in that string
    std::size_t resumeAt; // the offset in the line where the next call goes on
};

// Fills table (maxSegments slots of slotWidth >= 2 bytes, slot k at byte
// k * slotWidth) with the segments of line[state.resumeAt, length) in line
// order, each as a NUL-terminated string of at most slotWidth - 1 bytes (the
// bytes of a longer segment beyond that are not stored). Returns the number
// of slots filled, 1 to maxSegments.
//
// A slot holds a quoted segment when it begins with a double quote, or when
// it is the first slot of a call that began inside a string. No slot is
// empty, except the single slot of an empty line. When the table fills
// before the line is done, the call stops between two segments and
// state.resumeAt says where the next call goes on; the caller repeats the
// call until state.resumeAt reaches length. When lengths is given, it
// receives the length of each slot filled (maxSegments entries).
unsigned splitSegments(const unsigned char* line, std::size_t length, unsigned char* table,
                       unsigned maxSegments, unsigned slotWidth, SegmenterState& state,
                       std::size_t* lengths = nullptr);
