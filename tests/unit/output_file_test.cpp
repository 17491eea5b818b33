/*
 * Checks the output file against real files in a scratch directory: bytes go in through a cursor
 * or as whole runs, and the result is read back once the file is closed. A cursor is taken with
 * beginOutput and handed back with endOutput before the file is flushed, measured or closed. The
 * later tests cover how an output gets its name: checkOutputName looks at what stands there,
 * openOutputFile takes that finding, and closeOutputFile or discardOutputFile decides whether the
 * new bytes replace the old. createOutputFile is the direct way, without that check.
 */
#include "compact/compaction_rules.h"
#include "platform/output_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What backOverBlank found written last, or -1 when nothing was.
int lookBack(OutputCursor& cursor)
{
    // Looking also moves the cursor: a blank found last is stepped over, so a second call sees the
    // byte before it. Any other byte stays where it is.
    WrittenLast last = backOverBlank(cursor);
    return last.written ? last.byte : -1;
}

TEST(OutputFile, StepsBackOverABlankSoTheNextByteReplacesIt)
{
    ScratchDirectory scratch;
    OutputFile output;
    ASSERT_TRUE(createOutputFile(output, scratch.file("out").c_str()));
    OutputCursor cursor = beginOutput(output);
    EXPECT_EQ(lookBack(cursor), -1) << "nothing written yet";
    emitChar(cursor, 'a');
    EXPECT_EQ(lookBack(cursor), 'a');
    emitChar(cursor, ' ');
    EXPECT_EQ(lookBack(cursor), ' ');
    // The cursor stands on the stepped-over blank, so '(' overwrites it and the bytes are "a(",
    // not "a (".
    emitChar(cursor, '(');
    emitChar(cursor, ' ');
    EXPECT_EQ(lookBack(cursor), ' ');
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
        // Every third byte is a blank, and the byte before it is a letter, so a blank never meets
        // a blank here. One is dropped only where a letter at a multiple of 7 follows it: i = 7,
        // 28, 49 and so on, where expected loses its last byte too.
        unsigned char c = (i % 3 == 0) ? ' ' : static_cast<unsigned char>('a' + i % 26);
        if (c == ' ' || i % 7 == 0) {
            int before = lookBack(cursor);
            if (before == ' ')
                expected.pop_back();
        }
        emitChar(cursor, c);
        expected.push_back(static_cast<char>(c));
    }
    // Step back over a blank the file already holds, then replace it.
    emitChar(cursor, ' ');
    expected.push_back(' ');
    // The flush works on the file, not on the cursor, so the cursor is handed back first and a new
    // one taken afterwards.
    endOutput(cursor);
    ASSERT_TRUE(flushOutputFile(output));
    cursor = beginOutput(output);
    EXPECT_EQ(lookBack(cursor), ' ');
    emitChar(cursor, 'z');
    expected.back() = 'z';
    endOutput(cursor);
    // The 'z' took the blank's place, so the length must not have grown by it.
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
    // Goes to the file directly, with no cursor open: 201 bytes, the 'a' and 200 blanks.
    writeOutputBytes(output, reinterpret_cast<const unsigned char*>(run.data()), run.size());
    ASSERT_TRUE(flushOutputFile(output));
    OutputCursor cursor = beginOutput(output);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(lookBack(cursor), ' ') << "step " << i;
    // The 'a' is seen but not stepped over, so the next byte lands at offset 1.
    EXPECT_EQ(lookBack(cursor), 'a');
    emitChar(cursor, 'x');
    emitChar(cursor, 'y');
    endOutput(cursor);
    // Position and length part here: 'x' and 'y' move the position from 1 to 3, while the length
    // still counts the 201 bytes written before. Closing keeps the 198 blanks beyond the position.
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
    // The parent directory is not made on the way; the failure comes back as false.
    EXPECT_FALSE(createOutputFile(output, scratch.file("missing/out").c_str()));
}

// Names in the scratch directory other than the ones a test made.
std::vector<std::string> namesBesides(const ScratchDirectory& scratch, const std::vector<std::string>& made)
{
    std::vector<std::string> others;
    for (const std::string& name : listDirectory(scratch.path()))
        if (std::find(made.begin(), made.end(), name) == made.end())
            others.push_back(name);
    return others;
}

TEST(OutputFile, WhatStandsUnderTheName)
{
    // The expected values stand in the order exists, regularFile, soleName, permissions.
    const struct {
        const char* label;
        std::function<void(const ScratchDirectory&)> prepare;
        bool usable;
        ExistingOutput expected;
    } cases[] = {
        {"nothing", [](const ScratchDirectory&) {}, true, {false, false, false, 0}},
        {"a regular file", [](const ScratchDirectory& s) { writeFile(s.file("out"), "x"); chmod(s.file("out").c_str(), 0640); },
         true, {true, true, true, 0640}},
        {"a file with a second name",
         [](const ScratchDirectory& s) {
             writeFile(s.file("other"), "x");
             chmod(s.file("other").c_str(), 0600);
             // A hard link: both names lead to one file, so it is still regular with mode 0600,
             // but "out" is not its sole name.
             link(s.file("other").c_str(), s.file("out").c_str());
         },
         true, {true, true, false, 0600}},
        {"a symbolic link to a regular file",
         [](const ScratchDirectory& s) {
             writeFile(s.file("other"), "x");
             // The target is relative to the link's own directory. The link itself is judged, so
             // the regular file behind it does not make regularFile true.
             symlink("other", s.file("out").c_str());
         },
         true, {true, false, false, 0}},
        {"a dangling link", [](const ScratchDirectory& s) { symlink("missing/out", s.file("out").c_str()); }, true,
         {true, false, false, 0}},
        {"a FIFO", [](const ScratchDirectory& s) { mkfifo(s.file("out").c_str(), 0644); }, true, {true, false, false, 0}},
        {"a directory", [](const ScratchDirectory& s) { mkdir(s.file("out").c_str(), 0755); }, false,
         {true, false, false, 0}},
        {"a folder that does not exist", [](const ScratchDirectory&) {}, false, {false, false, false, 0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        test.prepare(scratch);
        // The row is picked by its label, so a changed label must be changed here as well;
        // otherwise the row would test the free name "out".
        std::string path = std::string(test.label) == "a folder that does not exist" ? scratch.file("missing/out")
                                                                                      : scratch.file("out");
        // Starts with every field set, so a field the check forgets to clear shows up in the rows
        // that expect false.
        ExistingOutput existing{true, true, true, 0777};
        EXPECT_EQ(checkOutputName(path.c_str(), existing), test.usable);
        if (!test.usable)
            continue;
        EXPECT_EQ(existing.exists, test.expected.exists);
        EXPECT_EQ(existing.regularFile, test.expected.regularFile);
        EXPECT_EQ(existing.soleName, test.expected.soleName);
        // Permissions count for a regular file only; the 0 in the other rows is not compared.
        if (existing.regularFile) {
            EXPECT_EQ(existing.permissions, test.expected.permissions);
        }
    }
}

TEST(OutputFile, TheCopyTakesTheNameOnlyWhenClosed)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("out"), "the previous copy");
    const std::string path = scratch.file("out");
    ExistingOutput existing;
    ASSERT_TRUE(checkOutputName(path.c_str(), existing));
    OutputFile output;
    ASSERT_TRUE(openOutputFile(output, path.c_str(), existing));
    writeOutputBytes(output, reinterpret_cast<const unsigned char*>("new"), 3);
    ASSERT_TRUE(flushOutputFile(output));
    // Flushed bytes have left the buffer, yet the name must still lead to the previous copy.
    EXPECT_EQ(readFile(scratch.file("out")), "the previous copy");
    // An unnamed file shows no name while it is written; a named one a
    // hidden one.
    std::vector<std::string> temporary = namesBesides(scratch, {"out"});
    ASSERT_LE(temporary.size(), 1u);
    if (!temporary.empty()) {
        // rfind from position 0 can match only at the start, so this asks whether the name begins
        // with ".out.".
        EXPECT_EQ(temporary[0].rfind(".out.", 0), 0u) << temporary[0];
        EXPECT_EQ(readFile(scratch.file(temporary[0])), "new");
    }
    ASSERT_TRUE(closeOutputFile(output));
    EXPECT_EQ(readFile(scratch.file("out")), "new");
    EXPECT_TRUE(namesBesides(scratch, {"out"}).empty());
}

TEST(OutputFile, ADiscardedCopyLeavesNothing)
{
    const struct {
        const char* label;
        bool previous;
    } cases[] = {
        {"with a previous copy", true},
        {"without one", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        if (test.previous)
            writeFile(scratch.file("out"), "the previous copy");
        const std::string path = scratch.file("out");
        ExistingOutput existing;
        ASSERT_TRUE(checkOutputName(path.c_str(), existing));
        OutputFile output;
        ASSERT_TRUE(openOutputFile(output, path.c_str(), existing));
        std::string big(300000, 'q');
        writeOutputBytes(output, reinterpret_cast<const unsigned char*>(big.data()), big.size());
        // Takes the place of closeOutputFile: the bytes written so far are given up and the name
        // is left as it was.
        discardOutputFile(output);
        if (test.previous) {
            EXPECT_EQ(readFile(scratch.file("out")), "the previous copy");
            // Comparing the whole listing also catches a temporary file left behind.
            EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{"out"});
        } else {
            EXPECT_TRUE(listDirectory(scratch.path()).empty());
        }
    }
}

TEST(OutputFile, WritingInPlaceDoesNotFollowALink)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("target"), "the link's target");
    ASSERT_EQ(symlink("target", scratch.file("out").c_str()), 0);
    OutputFile output;
    // checkOutputName accepts a link as a usable name, but createOutputFile must refuse it. The
    // unchanged target shows that it was not emptied before the refusal.
    EXPECT_FALSE(createOutputFile(output, scratch.file("out").c_str()));
    EXPECT_EQ(readFile(scratch.file("target")), "the link's target");
}

} // namespace
