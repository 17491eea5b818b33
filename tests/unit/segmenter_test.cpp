/*
 * Checks how splitSegments cuts a line into quoted and unquoted segments, stored NUL-terminated in
 * a table of fixed-width slots. SegmenterState links the calls: resumeAt tells where to go on when
 * the table was full, and inString carries an open string into the next line. The tests cover the
 * cuts themselves, the state at a line's end, and the bounds of a table far too small for its
 * line.
 */
#include "compact/segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Segments = std::vector<std::string>;

// Cuts each line in turn, carrying the state from line to line, and repeats
// the call while the table is too small for the rest of a line.
std::vector<Segments> cutLines(const std::vector<std::string>& lines, unsigned maxSegments, unsigned slotWidth)
{
    // Filled with 0xAA and not zero, so that a slot without its closing NUL is noticed instead of
    // ending by luck.
    std::vector<unsigned char> table(static_cast<std::size_t>(maxSegments) * slotWidth, 0xAA);
    SegmenterState state{};
    std::vector<Segments> result;
    for (const std::string& line : lines) {
        Segments segments;
        // Only the position starts over for a new line. inString must survive, or the second line
        // of a spanning string would be cut as plain text.
        state.resumeAt = 0;
        // The call comes before the test because an empty line, too, gives one segment, an empty
        // one.
        do {
            unsigned count = splitSegments(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                           table.data(), maxSegments, slotWidth, state);
            EXPECT_GE(count, 1u);
            EXPECT_LE(count, maxSegments);
            for (unsigned k = 0; k < count; ++k) {
                const unsigned char* slot = table.data() + static_cast<std::size_t>(k) * slotWidth;
                std::size_t length = 0;
                // The bound keeps the search inside the slot when the NUL is missing; length then
                // equals slotWidth and the check below fails.
                while (length < slotWidth && slot[length] != 0)
                    ++length;
                EXPECT_LT(length, slotWidth) << "slot " << k << " is not NUL-terminated";
                segments.emplace_back(reinterpret_cast<const char*>(slot), length);
            }
        } while (state.resumeAt < line.size());
        result.push_back(segments);
    }
    return result;
}

struct SegmenterCase {
    const char* label;
    std::vector<std::string> lines;
    std::vector<Segments> expected;
    // Wide enough for the ordinary rows, which therefore need one call per line. The last rows set
    // smaller values to force cut segments or repeated calls.
    unsigned maxSegments = 200;
    unsigned slotWidth = 500;
};

TEST(Segmenter, CutsLinesIntoQuotedAndUnquotedSegments)
{
    // A slot of width 5 holds four bytes and the NUL. What exceeds that is dropped and not moved
    // to another slot: "abcdefg" leaves "abcd", and the next slot begins with the quote.
    const std::vector<SegmenterCase> cases = {
        {"string between words", {"ab \"cd\" ef\n"}, {{"ab ", "\"cd\"", " ef\n"}}},
        {"string at the start", {"\"cd\"\n"}, {{"\"cd\"", "\n"}}},
        {"last line without line feed", {"\"cd\""}, {{"\"cd\""}}},
        {"adjacent strings stay apart", {"\"a\"\"b\"\n"}, {{"\"a\"", "\"b\"", "\n"}}},
        {"empty string", {"\"\""}, {{"\"\""}}},
        {"lone quote", {"\""}, {{"\""}}},
        {"quote as last byte opens a string", {"ab \""}, {{"ab ", "\""}}},
        {"line feed inside an open string", {"x \"open\n"}, {{"x ", "\"open\n"}}},
        {"escaped quotes do not close", {"\"say\\\"hi\\\"\"\n"}, {{"\"say\\\"hi\\\"\"", "\n"}}},
        {"escaped backslash lets the quote close", {"\"a\\\\\" x\"y\n"}, {{"\"a\\\\\"", " x", "\"y\n"}}},
        {"three backslashes escape the quote", {"\"a\\\\\\\"b\" c\n"}, {{"\"a\\\\\\\"b\"", " c\n"}}},
        {"backslash outside a string means nothing", {"\\\"x\"\n"}, {{"\\", "\"x\"", "\n"}}},
        {"quote inside a comment opens a string", {"; it\"s\n"}, {{"; it", "\"s\n"}}},
        {"empty line", {""}, {{""}}},
        {"string spanning two lines", {"(f \"ab\n", "cd\")\n"}, {{"(f ", "\"ab\n"}, {"cd\"", ")\n"}}},
        {"backslash at the end of a piece escapes the next byte", {"\"ab\\", "\"x\"\n"}, {{"\"ab\\"}, {"\"x\"", "\n"}}},
        {"escaped line feed keeps the string open", {"\"a\\\n", "b\" c\n"}, {{"\"a\\\n"}, {"b\"", " c\n"}}},
        {"closed string does not carry over", {"\"a\"\n", "b \"c\"\n"}, {{"\"a\"", "\n"}, {"b ", "\"c\"", "\n"}}},
        {"narrow slots cut long segments", {"abcdefg\"hijklmn\"xy"}, {{"abcd", "\"hij", "xy"}}, 200, 5},
        {"narrow slot fits a short string", {"\"ab\""}, {{"\"ab\""}}, 200, 5},
        {"cut string loses its closing quote", {"\"abc\""}, {{"\"abc"}}, 200, 5},
        {"full table resumes between segments", {"a\"b\"c\"d\"e\n"}, {{"a", "\"b\"", "c", "\"d\"", "e\n"}}, 2, 500},
        {"one slot at a time", {"\"\"x\"\"\n"}, {{"\"\"", "x", "\"\"", "\n"}}, 1, 500},
    };
    for (const SegmenterCase& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(cutLines(test.lines, test.maxSegments, test.slotWidth), test.expected);
    }
}

TEST(Segmenter, ReportsWhetherTheLineEndsInsideAString)
{
    // In the last row the backslash stands outside a string, so it doesn't escape the quote and a
    // string opens. In the row before it the backslash is inside, and the string stays open.
    const struct {
        const char* line;
        bool inString;
    } cases[] = {
        {"a \"b\n", true},
        {"a \"b\"\n", false},
        {"\"a\\\\\"\n", false},
        {"\"a\\\"\n", true},
        {"\\\"\n", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        std::string line = test.line;
        std::vector<unsigned char> table(200 * 500);
        SegmenterState state{};
        // One call is enough, since these short lines have far fewer than 200 segments; resumeAt
        // must therefore reach the end.
        splitSegments(reinterpret_cast<const unsigned char*>(line.data()), line.size(), table.data(), 200, 500, state);
        EXPECT_EQ(state.inString, test.inString);
        EXPECT_EQ(state.resumeAt, line.size());
    }
}

TEST(Segmenter, NeverWritesPastTheTableAndKeepsUncountedSlots)
{
    // 498 bytes of "x" and an empty string, over and over: far more
    // segments than slots.
    std::string line;
    while (line.size() + 3 <= 498)
        line += "x\"\"";
    // The line is "x\"\"" 166 times, 332 segments in all, so seven slots take 48 calls. Six bytes
    // leave room for the longest segment, two quotes, and its NUL, so nothing is cut.
    const unsigned slots = 7;
    const unsigned width = 6;
    // The 16 bytes beyond the slots are not announced to splitSegments and must still read 0xAA
    // after each call.
    std::vector<unsigned char> table(slots * width + 16, 0xAA);
    SegmenterState state{};
    std::string rejoined;
    do {
        unsigned count = splitSegments(reinterpret_cast<const unsigned char*>(line.data()), line.size(), table.data(),
                                       slots, width, state);
        ASSERT_LE(count, slots);
        for (unsigned k = 0; k < count; ++k)
            rejoined += reinterpret_cast<const char*>(table.data() + k * width);
        for (std::size_t guard = slots * width; guard < table.size(); ++guard)
            ASSERT_EQ(table[guard], 0xAA) << "wrote past the table";
    } while (state.resumeAt < line.size());
    // Equal only if no segment was lost or repeated where one call stopped and the next went on.
    EXPECT_EQ(rejoined, line);
}

} // namespace
