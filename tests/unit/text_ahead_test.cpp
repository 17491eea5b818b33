// The look ahead of the text reader: what follows the text the pass holds,
// as it will be read, past the block too, and with nothing consumed.
#include "text/text_input.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every stretch handed over, "<NUL>" after one that a NUL ends.
bool collect(void* context, const unsigned char* bytes, std::size_t length, bool cutByNul)
{
    std::string& seen = *static_cast<std::string*>(context);
    seen.append(reinterpret_cast<const char*>(bytes), length);
    if (cutByNul)
        seen += "<NUL>";
    return false;
}

bool stopAtX(void* context, const unsigned char* bytes, std::size_t length, bool)
{
    return std::string(reinterpret_cast<const char*>(bytes), length).find('X') != std::string::npos
           && (*static_cast<int*>(context) += 1) > 0;
}

struct Opened {
    ScratchDirectory scratch;
    TextInput input{};

    explicit Opened(const std::string& bytes)
    {
        writeFile(scratch.file("in"), bytes);
        input.fd = -1;
        static_cast<void>(openTextInput(input, scratch.file("in").c_str()));
    }
    ~Opened() { closeTextInput(input); }
};

std::string readAll(TextInput& input, std::size_t limit)
{
    std::string text;
    std::vector<unsigned char> buffer(limit + 1);
    for (;;) {
        std::int64_t got = readTextPiece(input, buffer.data(), limit);
        if (got <= 0)
            return text;
        text.append(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(got));
    }
}

TEST(TextAhead, HandsOnTheTextAsItWillBeRead)
{
    const std::string longLine(200000, 'x');
    const struct {
        const char* label;
        std::string file;
        std::size_t firstPiece;   // bytes of the first piece read, or with wholeLines the span
        bool wholeLines;          // the span of whole lines is found, not consumed, and skipped
        bool inDroppedLine;
        std::string seen;
    } cases[] = {
        {"NUL drops the rest of its line, Ctrl-Z ends", std::string("ab\ncd\0xx\nef\x1agh", 15), 3, false, false,
         "cd<NUL>ef"},
        {"CR LF stays two bytes", "a\r\nb\r\nc", 3, false, false, "b\r\nc"},
        {"the rest of a line a NUL dropped", std::string("a\0bc\nde", 7), 2, false, true, "de"},
        {"a NUL after one the first piece took", std::string("a\0b\ncd\0e\nf", 10), 4, false, false, "cd<NUL>f"},
        {"past the block", "abc\n" + longLine + std::string("\nend\0q\nlast", 11), 4, false, false,
         longLine + "\nend<NUL>last"},
        {"past the block, beginning in a dropped rest", std::string("a\0", 2) + longLine + "\nz", 2, false, true, "z"},
        {"after the whole lines found", "one\ntwo\nlast", 0, true, false, "last"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Reads up to where the scan begins; the block is static storage, so
        // one input at a time.
        auto readFirst = [&](TextInput& input, std::size_t& skip) {
            std::vector<unsigned char> buffer(test.firstPiece + 1);
            if (test.wholeLines) {
                TextSpan span;
                EXPECT_TRUE(findTextLines(input, 1000, span));
                skip = span.length;
            } else {
                EXPECT_GT(readTextPiece(input, buffer.data(), test.firstPiece), 0);
            }
        };
        std::string seen;
        std::string restAfterScan;
        {
            Opened opened(test.file);
            ASSERT_GE(opened.input.fd, 0);
            std::size_t skip = 0;
            readFirst(opened.input, skip);
            EXPECT_FALSE(scanTextAhead(opened.input, skip, test.inDroppedLine, collect, &seen));
            restAfterScan = readAll(opened.input, 498);
        }
        EXPECT_TRUE(seen == test.seen) << seen.size() << " bytes seen, " << test.seen.size() << " expected: " << seen;
        // Nothing was consumed: the rest reads as it would have.
        Opened fresh(test.file);
        ASSERT_GE(fresh.input.fd, 0);
        std::size_t skip = 0;
        readFirst(fresh.input, skip);
        EXPECT_TRUE(restAfterScan == readAll(fresh.input, 498));
    }
}

TEST(TextAhead, StopsWhenTheScanSaysSo)
{
    int calls = 0;
    {
        Opened opened(std::string(150000, 'a') + "X" + std::string(150000, 'b') + "X");
        ASSERT_GE(opened.input.fd, 0);
        EXPECT_TRUE(scanTextAhead(opened.input, 0, false, stopAtX, &calls));
        EXPECT_EQ(calls, 1);
    }
    Opened none("no such byte here");
    ASSERT_GE(none.input.fd, 0);
    EXPECT_FALSE(scanTextAhead(none.input, 0, false, stopAtX, &calls));
}

} // namespace
