#include "compact/segmenter.h"

#include <cstring>

namespace {

constexpr unsigned char doubleQuote = 0x22;
constexpr unsigned char backslash = 0x5C;

// The segment being collected, written straight into its slot.
struct Collecting {
    unsigned char* slot;
    std::size_t stored;
    std::size_t room;     // slotWidth - 1
};

void collect(Collecting& segment, const unsigned char* bytes, std::size_t count)
{
    std::size_t take = segment.room - segment.stored;
    if (take > count)
        take = count;
    std::memcpy(segment.slot + segment.stored, bytes, take);
    segment.stored += take;
}

// Offset of the byte that ends the string run starting at from: the closing
// quote, or length when the string stays open. Keeps the escape state.
std::size_t scanString(const unsigned char* line, std::size_t from, std::size_t length, bool& escapePending)
{
    std::size_t i = from;
    if (escapePending && i < length) {
        escapePending = false;
        ++i;
    }
    while (i < length) {
        unsigned char byte = line[i];
        if (byte == doubleQuote)
            return i;
        if (byte == backslash) {
            if (i + 1 == length) {
                escapePending = true;
                return length;
            }
            i += 2;
            continue;
        }
        ++i;
    }
    return length;
}

} // namespace

unsigned splitSegments(const unsigned char* line, std::size_t length, unsigned char* table,
                       unsigned maxSegments, unsigned slotWidth, SegmenterState& state, std::size_t* lengths)
{
    unsigned filled = 0;
    std::size_t at = state.resumeAt;
    Collecting segment{table, 0, slotWidth - 1u};
    auto store = [&]() {
        segment.slot[segment.stored] = 0;
        if (lengths != nullptr)
            lengths[filled] = segment.stored;
        ++filled;
        segment.slot = table + static_cast<std::size_t>(filled) * slotWidth;
        segment.stored = 0;
    };
    if (at >= length) {
        store();
        state.resumeAt = length;
        return filled;
    }
    while (at < length) {
        if (filled == maxSegments)
            break;
        if (state.inString) {
            std::size_t close = scanString(line, at, length, state.escapePending);
            if (close == length) {
                collect(segment, line + at, length - at);
                at = length;
                break;
            }
            collect(segment, line + at, close + 1 - at);
            at = close + 1;
            state.inString = false;
            store();
            continue;
        }
        if (line[at] == doubleQuote) {
            collect(segment, line + at, 1);
            ++at;
            state.inString = true;
            state.escapePending = false;
            continue;
        }
        const void* quote = std::memchr(line + at, doubleQuote, length - at);
        std::size_t runEnd = quote == nullptr ? length : static_cast<std::size_t>(static_cast<const unsigned char*>(quote) - line);
        collect(segment, line + at, runEnd - at);
        at = runEnd;
        if (at < length)
            store();
    }
    if (at == length && (segment.stored > 0 || filled == 0 || state.inString))
        store();
    state.resumeAt = at;
    return filled;
}
