/*
 * Cuts a line into quoted and unquoted stretches and copies each into its own table slot.
 * splitSegments works on local copies of the state, takes one segment per turn, with skipString
 * finding where a quoted one ends, and writes the state back so that the next call can go on. As a
 * finished line leaves resumeAt at its length, the caller must reset it before the next line.
 */
#include "compact/segmenter.h"

#include "compact/search_count.h"
#include "compact/string_rule.h"
#include "text/byte_scan.h"

#include <cstring>

namespace {

// From offset at inside a string, the offset just past its closing quote,
// or length when the string stays open. Keeps the escape state.
std::size_t skipString(const unsigned char* line, std::size_t at, std::size_t length, bool& inString,
                       bool& escapePending)
{
    std::size_t end = at + findStringEnd<false>(line + at, length - at, escapePending, noLineEnds, eachBlockNothing);
    if (end == length) {
        countSearched(length - at);
        return length;
    }
    countSearched(end + 1 - at);
    inString = false;
    return end + 1;
}

} // namespace

unsigned splitSegments(const unsigned char* line, std::size_t length, unsigned char* table,
                       unsigned maxSegments, unsigned slotWidth, SegmenterState& state, std::size_t* lengths)
{
    std::size_t at = state.resumeAt;
    bool inString = state.inString;
    bool escapePending = state.escapePending;
    std::size_t room = slotWidth - 1u;
    unsigned filled = 0;
    unsigned char* slot = table;
    if (at >= length) {
        slot[0] = 0;
        if (lengths != nullptr)
            lengths[0] = 0;
        state.resumeAt = length;
        return 1;
    }
    while (at < length && filled < maxSegments) {
        std::size_t begin = at;
        // The line a"b"c gives a, "b" and c: begin is taken before the opening quote is passed, so
        // the quote stays in its segment.
        if (inString || StringQuote::has(line[at])) {
            if (!inString) {
                inString = true;
                escapePending = false;
                ++at;
            }
            // When the opening quote is the line's last byte, nothing is left to scan and the
            // string stays open.
            at = skipString(line, at, length, inString, escapePending);
        } else {
            std::size_t unquoted = findFirstOf(line + at, length - at, StringQuote{});
            countSearched(unquoted < length - at ? unquoted + 1 : unquoted);
            at += unquoted;
        }
        // A segment longer than its slot keeps only what fits.
        std::size_t stored = at - begin < room ? at - begin : room;
        std::memcpy(slot, line + begin, stored);
        slot[stored] = 0;
        if (lengths != nullptr)
            lengths[filled] = stored;
        ++filled;
        slot += slotWidth;
    }
    state.inString = inString;
    state.escapePending = escapePending;
    state.resumeAt = at;
    return filled;
}
