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
    EXPECT_EQ(backOverBlank(output), -1) << "nothing written yet";
    emitChar(output, 'a');
    EXPECT_EQ(backOverBlank(output), 'a');
    emitChar(output, ' ');
    EXPECT_EQ(backOverBlank(output), ' ');
    emitChar(output, '(');
    emitChar(output, ' ');
    EXPECT_EQ(backOverBlank(output), ' ');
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
    std::string expected;
    for (int i = 0; i < 300000; ++i) {
        unsigned char c = (i % 3 == 0) ? ' ' : static_cast<unsigned char>('a' + i % 26);
        if (c == ' ' || i % 7 == 0) {
            int before = backOverBlank(output);
            if (before == ' ')
                expected.pop_back();
        }
        emitChar(output, c);
        expected.push_back(static_cast<char>(c));
    }
    // Step back over a blank the file already holds, then replace it.
    emitChar(output, ' ');
    expected.push_back(' ');
    ASSERT_TRUE(flushOutputFile(output));
    EXPECT_EQ(backOverBlank(output), ' ');
    emitChar(output, 'z');
    expected.back() = 'z';
    EXPECT_EQ(outputLength(output), static_cast<std::int64_t>(expected.size()));
    ASSERT_TRUE(closeOutputFile(output));
    EXPECT_EQ(readFile(scratch.file("out")), expected);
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
