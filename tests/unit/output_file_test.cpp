#include "compact/compaction_rules.h"
#include "platform/output_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutputFile, StepsBackOverABlankSoTheNextByteReplacesIt)
{
    ScratchDirectory scratch;
    OutputFile output;
    ASSERT_TRUE(createOutputFile(output, scratch.file("out").c_str()));
    OutputCursor cursor = beginOutput(output);
    EXPECT_EQ(backOverBlank(cursor), -1) << "nothing written yet";
    emitChar(cursor, 'a');
    EXPECT_EQ(backOverBlank(cursor), 'a');
    emitChar(cursor, ' ');
    EXPECT_EQ(backOverBlank(cursor), ' ');
    emitChar(cursor, '(');
    emitChar(cursor, ' ');
    EXPECT_EQ(backOverBlank(cursor), ' ');
    endOutput(cursor);
    // The blank stepped over at the end is never replaced: it stays.
    ASSERT_TRUE(closeOutputFile(output));
    EXPECT_EQ(readFile(scratch.file("out")), "a( ");
}

TEST(OutputFile, LooksBackAcrossTheBufferEdge)
{
    // Blanks at every distance from the buffer's edge: the result must be
    // the same as if the whole file were in memory.
    ScratchDirectory scratch;
    OutputFile output;
    ASSERT_TRUE(createOutputFile(output, scratch.file("out").c_str()));
    OutputCursor cursor = beginOutput(output);
    std::string expected;
    for (int i = 0; i < 300000; ++i) {
        unsigned char c = (i % 3 == 0) ? ' ' : static_cast<unsigned char>('a' + i % 26);
        if (c == ' ' || i % 7 == 0) {
            int before = backOverBlank(cursor);
            if (before == ' ')
                expected.pop_back();
        }
        emitChar(cursor, c);
        expected.push_back(static_cast<char>(c));
    }
    // Step back over a blank the file already holds, then replace it.
    emitChar(cursor, ' ');
    expected.push_back(' ');
    endOutput(cursor);
    ASSERT_TRUE(flushOutputFile(output));
    cursor = beginOutput(output);
    EXPECT_EQ(backOverBlank(cursor), ' ');
    emitChar(cursor, 'z');
    expected.back() = 'z';
    endOutput(cursor);
    EXPECT_EQ(outputLength(output), static_cast<std::int64_t>(expected.size()));
    ASSERT_TRUE(closeOutputFile(output));
    EXPECT_EQ(readFile(scratch.file("out")), expected);
}

TEST(OutputFile, StepsBackFarPastAFlush)
{
    // A long run of blanks written whole, flushed, then stepped over one by
    // one: the steps reach back into what the file already holds.
    ScratchDirectory scratch;
    OutputFile output;
    ASSERT_TRUE(createOutputFile(output, scratch.file("out").c_str()));
    std::string run = "a" + std::string(200, ' ');
    writeOutputBytes(output, reinterpret_cast<const unsigned char*>(run.data()), run.size());
    ASSERT_TRUE(flushOutputFile(output));
    OutputCursor cursor = beginOutput(output);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(backOverBlank(cursor), ' ') << "step " << i;
    EXPECT_EQ(backOverBlank(cursor), 'a');
    emitChar(cursor, 'x');
    emitChar(cursor, 'y');
    endOutput(cursor);
    EXPECT_EQ(outputPosition(output), 3);
    EXPECT_EQ(outputLength(output), 201);
    ASSERT_TRUE(closeOutputFile(output));
    EXPECT_EQ(readFile(scratch.file("out")), "axy" + std::string(198, ' '));
}

TEST(OutputFile, WritesStringsWholeAndEmptiesAnOldFile)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("out"), "old contents that must go");
    OutputFile output;
    ASSERT_TRUE(createOutputFile(output, scratch.file("out").c_str()));
    std::string big(400000, 'q');
    writeOutputBytes(output, reinterpret_cast<const unsigned char*>("\"x\""), 3);
    writeOutputBytes(output, reinterpret_cast<const unsigned char*>(big.data()), big.size());
    ASSERT_TRUE(closeOutputFile(output));
    EXPECT_EQ(readFile(scratch.file("out")), "\"x\"" + big);
}

TEST(OutputFile, CannotCreateInAMissingDirectory)
{
    ScratchDirectory scratch;
    OutputFile output;
    EXPECT_FALSE(createOutputFile(output, scratch.file("missing/out").c_str()));
}

} // namespace
