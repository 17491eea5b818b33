// Fuzz target for splitSegments: arbitrary line bytes, a table size, a slot
// width and a starting state (inside a string or not, escape pending or not)
// taken from the input. The line is cut repeatedly until it is done, the way
// the compaction pass does when the table fills, and every call is checked
// against what a caller relies on:
// - the count lies between 1 and the table's slot count, and each call moves
//   on through the line;
// - every counted slot is NUL-terminated within its width, and the bytes
//   after its NUL and every slot from the count on keep what they held;
// - no counted slot is empty, except the single slot of an empty line;
// - an unquoted slot holds no double quote;
// - the slots of all calls, read in order, are the segments a plain
//   byte-at-a-time reading of the line gives, each cut to its slot, and the
//   state left for the next line is the one that reading ends in;
// - when the slot width exceeds the line length, the slots read in order give
//   back the line byte for byte.
// The line and the table are heap blocks of exactly their size, so a read or
// write past either is an AddressSanitizer report.

#include "compact/segmenter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char doubleQuote = 0x22;
constexpr unsigned char backslash = 0x5C;
constexpr unsigned char untouched = 0xA5;   // what the table holds before a call

constexpr unsigned largestSlotWidth = 600;

bool keptUntouched(const unsigned char* bytes, std::size_t count)
{
    static unsigned char pattern[largestSlotWidth];
    if (pattern[0] != untouched)
        std::memset(pattern, untouched, sizeof pattern);
    return std::memcmp(bytes, pattern, count) == 0;
}

struct Segments {
    std::vector<std::string> texts;
    bool inString;               // state left for the next line
    bool escapePending;
};

// The segments of a line read one byte at a time: inside a string a
// backslash escapes the byte after it and an unescaped double quote closes
// the string; outside strings a double quote opens one and a backslash is
// plain text.
Segments readSegments(const std::string& line, bool inString, bool escapePending)
{
    Segments result{{}, inString, escapePending};
    if (line.empty()) {
        result.texts.push_back("");
        return result;
    }
    std::string current;
    for (unsigned char byte : line) {
        if (result.inString) {
            current += static_cast<char>(byte);
            if (result.escapePending) {
                result.escapePending = false;
            } else if (byte == backslash) {
                result.escapePending = true;
            } else if (byte == doubleQuote) {
                result.inString = false;
                result.texts.push_back(current);
                current.clear();
            }
            continue;
        }
        if (byte == doubleQuote) {
            if (!current.empty())
                result.texts.push_back(current);
            current.assign(1, static_cast<char>(byte));
            result.inString = true;
            result.escapePending = false;
            continue;
        }
        current += static_cast<char>(byte);
    }
    if (!current.empty())
        result.texts.push_back(current);
    return result;
}

[[noreturn]] void fail(const char* what, const std::string& line, unsigned maxSegments, unsigned slotWidth,
                       bool inString, bool escapePending)
{
    std::fprintf(stderr, "\nsplitSegments: %s\n  line of %zu bytes, %u slots of %u bytes, %s%s\n", what,
                 line.size(), maxSegments, slotWidth, inString ? "starting inside a string" : "starting outside strings",
                 escapePending ? ", escape pending" : "");
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    unsigned maxSegments = provider.ConsumeIntegralInRange<unsigned>(1, 200);
    unsigned slotWidth = provider.ConsumeIntegralInRange<unsigned>(2, largestSlotWidth);
    bool startsInString = provider.ConsumeBool();
    bool startsEscaped = startsInString && provider.ConsumeBool();
    std::string bytes = provider.ConsumeRemainingBytesAsString();
    // The pass hands over the text before the first NUL: a slot could not
    // hold a NUL anyway.
    std::string line = bytes.substr(0, std::strlen(bytes.c_str()));

    auto check = [&](bool good, const char* what) {
        if (!good)
            fail(what, line, maxSegments, slotWidth, startsInString, startsEscaped);
    };

    std::vector<unsigned char> lineBlock(line.begin(), line.end());
    std::size_t tableBytes = static_cast<std::size_t>(maxSegments) * slotWidth;
    std::vector<unsigned char> table(tableBytes);
    // An empty vector has no block to point into: give the call a real one.
    unsigned char emptyLine = 0;
    const unsigned char* linePointer = line.empty() ? &emptyLine : lineBlock.data();

    SegmenterState state{startsInString, startsEscaped, 0};
    std::vector<std::string> slots;
    bool firstCall = true;
    do {
        std::size_t before = state.resumeAt;
        std::memset(table.data(), untouched, tableBytes);
        unsigned count = splitSegments(linePointer, line.size(), table.data(), maxSegments, slotWidth, state);
        check(count >= 1 && count <= maxSegments, "count outside 1 to the slot count");
        check(state.resumeAt <= line.size(), "resume offset past the end of the line");
        check(state.resumeAt > before || line.empty(), "a call made no progress");
        for (unsigned k = 0; k < maxSegments; ++k) {
            const unsigned char* slot = table.data() + static_cast<std::size_t>(k) * slotWidth;
            if (k >= count) {
                check(keptUntouched(slot, slotWidth), "a slot past the count was written");
                continue;
            }
            const void* end = std::memchr(slot, 0, slotWidth);
            check(end != nullptr, "a counted slot is not NUL-terminated within its width");
            std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - slot);
            check(keptUntouched(slot + length + 1, slotWidth - length - 1), "a byte after the NUL of a slot was written");
            check(length > 0 || line.empty(), "an empty slot in a line that is not empty");
            bool quoted = slot[0] == doubleQuote || (k == 0 && firstCall && startsInString);
            if (!quoted)
                check(std::memchr(slot, doubleQuote, length) == nullptr, "an unquoted slot holds a double quote");
            slots.emplace_back(reinterpret_cast<const char*>(slot), length);
        }
        firstCall = false;
    } while (state.resumeAt < line.size());

    Segments expected = readSegments(line, startsInString, startsEscaped);
    check(slots.size() == expected.texts.size(), "segment count differs from a byte-at-a-time reading");
    for (std::size_t k = 0; k < slots.size(); ++k)
        check(slots[k] == expected.texts[k].substr(0, slotWidth - 1), "a segment differs from a byte-at-a-time reading");
    check(state.inString == expected.inString, "inside-string state left for the next line is wrong");
    check(state.escapePending == expected.escapePending, "escape state left for the next line is wrong");

    if (slotWidth > line.size()) {
        std::string joined;
        for (const std::string& slot : slots)
            joined += slot;
        check(joined == line, "the slots read in order do not give back the line");
    }
    return 0;
}
