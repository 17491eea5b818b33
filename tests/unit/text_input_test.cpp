/*
 * Tests the text reader on small files written to a scratch directory. An opened TextInput yields
 * its text in two ways that may be mixed: findTextLines shows whole lines where they lie, bytes
 * unchanged, to be taken with consumeText, and readTextPiece copies up to a limit with CR LF
 * turned into LF. Both stop at Ctrl-Z. Further tests cover peeking, the length before a NUL, lines
 * that cross the reader's blocks, which files may be opened, and the size taken as the whole.
 */
#include "text/text_input.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Gives the pieces one by one, so a test sees where they were cut and not just the joined text.
// The size is the one set by opening, before a byte is read.
std::vector<std::string> readPieces(const std::string& bytes, std::size_t limit, std::int64_t* size = nullptr)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("in"), bytes);
    TextInput input;
    EXPECT_EQ(openTextInput(input, scratch.file("in").c_str()), InputOpening::opened);
    if (size != nullptr)
        *size = input.size;
    std::vector<std::string> pieces;
    // The extra byte is for the NUL that the reader puts after a piece; limit counts text only.
    std::vector<unsigned char> buffer(limit + 1);
    for (;;) {
        std::int64_t got = readTextPiece(input, buffer.data(), limit);
        EXPECT_GE(got, 0);
        // A negative result also ends the loop, after the check above has reported it, so a
        // failing read can't make the test run on without end.
        if (got <= 0)
            break;
        EXPECT_EQ(buffer[got], 0) << "piece not NUL-terminated";
        pieces.emplace_back(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(got));
    }
    closeTextInput(input);
    return pieces;
}

// Reads as the compaction pass does: the whole lines the reader finds in
// place, taken one at a time ("W " and the line as it lies there), else a
// piece ("P ").
std::vector<std::string> readLinesOrPieces(const std::string& bytes, std::size_t limit)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("in"), bytes);
    TextInput input;
    EXPECT_EQ(openTextInput(input, scratch.file("in").c_str()), InputOpening::opened);
    std::vector<std::string> read;
    std::vector<unsigned char> buffer(limit + 1);
    for (;;) {
        TextSpan span;
        // Whole lines are asked for first on each round. A piece is read only where none is found:
        // at a NUL, at a line over the limit, or at a last line without its line feed.
        if (findTextLines(input, limit, span)) {
            std::string lines(reinterpret_cast<const char*>(span.bytes), span.length);
            EXPECT_EQ(lines.back(), '\n');
            // The span may hold several lines. Taking just the first makes the reader find the
            // rest again from a new position, and that gives the one entry per line the rows
            // expect.
            std::size_t first = lines.find('\n') + 1;
            read.push_back("W " + lines.substr(0, first));
            consumeText(input, first);
            continue;
        }
        std::int64_t got = readTextPiece(input, buffer.data(), limit);
        EXPECT_GE(got, 0);
        if (got <= 0)
            break;
        read.push_back("P " + std::string(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(got)));
    }
    closeTextInput(input);
    return read;
}

TEST(TextInput, FindsWholeLinesInPlaceAndTheRestInPieces)
{
    // The line feed counts towards the limit: at 4, "abc" with its line feed is found whole, but
    // "abcd" is one byte too long, comes as a piece, and leaves its line feed as a line of its
    // own. The literals with Ctrl-Z are split in two because a following c or d would be read as
    // part of the hex escape.
    const struct {
        const char* label;
        std::string bytes;
        std::size_t limit;
        std::vector<std::string> read;
    } cases[] = {
        {"LF lines", "ab\ncd\n", 498, {"W ab\n", "W cd\n"}},
        {"CR LF lines stay as they lie", "ab\r\ncd\r\n", 498, {"W ab\r\n", "W cd\r\n"}},
        {"empty lines", "\n\r\n", 498, {"W \n", "W \r\n"}},
        {"lone CR stays in its line", "a\rb\nc\n", 498, {"W a\rb\n", "W c\n"}},
        {"NUL", std::string("a\0b\nc\n", 6), 498, {std::string("P a\0b\n", 6), "W c\n"}},
        {"NUL right after the line feed", std::string("a\n\0\n", 4), 498, {"W a\n", std::string("P \0\n", 4)}},
        {"line of exactly the limit", "abc\nabcd\n", 4, {"W abc\n", "P abcd", "W \n"}},
        {"last line without line feed", "ab\ncd", 498, {"W ab\n", "P cd"}},
        {"rest moved when the block is read on", "ab\r\ncdefgh", 498, {"W ab\r\n", "P cdefgh"}},
        {"CR at the very end", "a\n\r", 498, {"W a\n", "P \r"}},
        {"Ctrl-Z ends the text", "ab\n\x1a" "cd\n", 498, {"W ab\n"}},
        {"Ctrl-Z before the line feed", "ab\x1a\n", 498, {"P ab"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(readLinesOrPieces(test.bytes, test.limit), test.read);
    }
}

TEST(TextInput, FindsWholeLinesAcrossBlockEdges)
{
    // Lines of many lengths put every line end, CR LF or LF, at every place
    // around a block edge; every line (or the rest of one too long for the
    // limit) is found whole, as it lies in the file.
    std::string bytes;
    std::vector<std::string> expected;
    // Steps of 7 modulo 600 pass through each length from 0 to 599 before one repeats. Half a
    // megabyte takes that round more than once, so the lengths meet the block edges at shifting
    // places.
    for (int length = 0; bytes.size() < (1u << 19); length = (length + 7) % 600) {
        std::string line(static_cast<std::size_t>(length), 'x');
        std::string end = length % 2 == 0 ? "\r\n" : "\n";
        bytes += line + end;
        // The cut into pieces is worked out on the text with a bare LF, as pieces deliver it,
        // while the last entry gets the line end as it lies in the file. A line of 498 x's gives
        // one piece of 498 and then a line of CR LF alone.
        std::string text = line + "\n";
        std::size_t at = 0;
        for (; text.size() - at > 498; at += 498)
            expected.push_back("P " + text.substr(at, 498));
        expected.push_back("W " + line.substr(at < line.size() ? at : line.size()) + end);
    }
    std::vector<std::string> read = readLinesOrPieces(bytes, 498);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], expected[i]) << "entry " << i;
}

TEST(TextInput, ReadsLinesAsTextModeDoes)
{
    // The limit counts bytes of text, not of the file: with a limit of 2, "ab" fills the first
    // piece and the CR LF behind it becomes a piece with the single LF. A CR is dropped only
    // directly before a line feed, so of two only the second goes.
    const struct {
        const char* label;
        std::string bytes;
        std::size_t limit;
        std::vector<std::string> pieces;
    } cases[] = {
        {"CR LF reads as LF", "ab\r\ncd\r\n", 498, {"ab\n", "cd\n"}},
        {"lone CR stays", "a\rb\n", 498, {"a\rb\n"}},
        {"CR CR LF keeps the first CR", "a\r\r\nb", 498, {"a\r\n", "b"}},
        {"CR at the very end stays", "a\r", 498, {"a\r"}},
        {"Ctrl-Z ends the text", "ab\n\x1a" "cd\n", 498, {"ab\n"}},
        {"Ctrl-Z inside a line", "ab\x1a" "cd\n", 498, {"ab"}},
        {"CR before Ctrl-Z stays", "a\r\x1a\n", 498, {"a\r"}},
        {"long line in pieces", "abcdefg\n", 3, {"abc", "def", "g\n"}},
        {"line feed alone in the last piece", "abc\n", 3, {"abc", "\n"}},
        {"CR LF at a piece edge", "ab\r\ncd", 2, {"ab", "\n", "cd"}},
        {"NUL bytes are delivered", std::string("a\0b\n", 4), 498, {std::string("a\0b\n", 4)}},
        {"empty file", "", 498, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(readPieces(test.bytes, test.limit), test.pieces);
    }
}

TEST(TextInput, JoinsCarriageReturnAndLineFeedAcrossBlocks)
{
    // Put a CR LF pair across every possible block edge by filling lines of
    // many lengths; the text must come back with LF only.
    std::string bytes;
    std::string expected;
    // The lengths run from 1 to 997 and start over. Those above 497 don't fit one piece with their
    // line feed, so the test joins the pieces and compares the text as a whole.
    for (int length = 1; bytes.size() < (1u << 19); length = length % 997 + 1) {
        std::string line(static_cast<std::size_t>(length), 'x');
        bytes += line + "\r\n";
        expected += line + "\n";
    }
    std::int64_t size = 0;
    std::string joined;
    for (const std::string& piece : readPieces(bytes, 498, &size))
        joined += piece;
    // The size counts the bytes of the file, each CR included, and so exceeds the length of the
    // joined text by one per line.
    EXPECT_EQ(size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(joined, expected);
}

TEST(TextInput, PeekShowsTheNextByteAsTextModeReadsIt)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("in"), "ab\r\nc\x1a");
    TextInput input;
    ASSERT_EQ(openTextInput(input, scratch.file("in").c_str()), InputOpening::opened);
    unsigned char buffer[8];
    ASSERT_EQ(readTextPiece(input, buffer, 2), 2);
    // The pair CR LF is seen as the one byte it will be read as. The next read still delivers it,
    // so peeking took nothing.
    EXPECT_EQ(peekTextByte(input), '\n');
    ASSERT_EQ(readTextPiece(input, buffer, 2), 1);
    EXPECT_EQ(peekTextByte(input), 'c');
    ASSERT_EQ(readTextPiece(input, buffer, 2), 1);
    // Ctrl-Z is reported as the end, not as a byte, and the read after it gives 0 accordingly.
    EXPECT_EQ(peekTextByte(input), -1);
    EXPECT_EQ(readTextPiece(input, buffer, 2), 0);
    closeTextInput(input);
}

TEST(TextInput, TellsTheTextBeforeTheFirstNul)
{
    // The length reaches up to the first NUL of the piece, or covers the piece if it has none, and
    // it starts afresh with each piece. With a limit of 3 the last row gives "abc" with 3, then
    // "d", NUL and "e" with 1, then the line feed with 1 although a NUL came earlier in its line.
    const struct {
        const char* label;
        std::string bytes;
        std::size_t limit;
        std::vector<std::size_t> textLengths;
    } cases[] = {
        {"no NUL", "abc\nde\n", 498, {4, 3}},
        {"NUL inside a line", std::string("ab\0c\0d\n", 7), 498, {2}},
        {"NUL first", std::string("\0a\n", 3), 498, {0}},
        {"NUL after a lone CR", std::string("a\rb\0\n", 5), 498, {3}},
        {"NUL after CR LF is the next line's", std::string("a\r\n\0b\n", 6), 498, {2, 0}},
        {"NUL in a later piece", std::string("abcd\0e\n", 7), 3, {3, 1, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeFile(scratch.file("in"), test.bytes);
        TextInput input;
        ASSERT_EQ(openTextInput(input, scratch.file("in").c_str()), InputOpening::opened);
        std::vector<unsigned char> buffer(test.limit + 1);
        std::vector<std::size_t> lengths;
        std::size_t textLength = 0;
        while (readTextPiece(input, buffer.data(), test.limit, &textLength) > 0)
            lengths.push_back(textLength);
        closeTextInput(input);
        EXPECT_EQ(lengths, test.textLengths);
    }
}

TEST(TextInput, MissingFileDoesNotOpen)
{
    ScratchDirectory scratch;
    TextInput input;
    EXPECT_EQ(openTextInput(input, scratch.file("absent").c_str()), InputOpening::cannotOpen);
}

TEST(TextInput, OnlyARegularFileIsOpened)
{
    // A FIFO without a writer is refused at once: the open does not wait.
    const struct {
        const char* label;
        // Takes the loop's scratch directory, so what it creates there lasts until the path has
        // been opened and checked.
        std::function<std::string(const ScratchDirectory&)> prepare;   // gives the path
        InputOpening expected;
    } cases[] = {
        {"a regular file", [](const ScratchDirectory& s) { writeFile(s.file("in"), "x\n"); return s.file("in"); },
         InputOpening::opened},
        {"a FIFO", [](const ScratchDirectory& s) { mkfifo(s.file("in").c_str(), 0644); return s.file("in"); },
         InputOpening::notRegular},
        {"a directory", [](const ScratchDirectory& s) { return s.path(); }, InputOpening::notRegular},
        {"a device", [](const ScratchDirectory&) { return std::string("/dev/null"); }, InputOpening::notRegular},
        {"nothing", [](const ScratchDirectory& s) { return s.file("absent"); }, InputOpening::cannotOpen},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        std::string path = test.prepare(scratch);
        TextInput input;
        InputOpening opening = openTextInput(input, path.c_str());
        EXPECT_EQ(opening, test.expected);
        // Only an opened input is read and closed; for the other results the test leaves it alone.
        if (opening == InputOpening::opened) {
            // Reads block again once it is open: a whole file comes.
            unsigned char buffer[16];
            // The file holds "x" and a line feed, and a limit of 15 leaves the sixteenth byte of
            // the buffer for the NUL.
            EXPECT_EQ(readTextPiece(input, buffer, 15), 2);
            closeTextInput(input);
        }
    }
}

TEST(TextInput, TheWholeIsTheLargerOfTheSizeAtOpenAndWhatWasRead)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("in"), "ab\ncd\n");
    TextInput input;
    ASSERT_EQ(openTextInput(input, scratch.file("in").c_str()), InputOpening::opened);
    // Nothing has been read yet, so the size at open decides.
    EXPECT_EQ(inputWhole(input), 6);
    // The file grows from 6 to 12 bytes while the input is open and before its first read, so the
    // bytes read overtake the size noted at open.
    writeFile(scratch.file("in"), "ab\ncd\nef\ngh\n");
    unsigned char buffer[64];
    while (readTextPiece(input, buffer, 63) > 0) {
    }
    EXPECT_EQ(input.bytesRead, 12);
    EXPECT_EQ(inputWhole(input), 12);
    closeTextInput(input);
}

} // namespace
