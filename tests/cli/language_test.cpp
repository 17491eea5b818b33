// A tool made from the test-only language: the driver takes all it prints
// and uses from the language's description, and nothing else tells the
// tools apart.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string slimhash = SLIMHASH_PATH;

TEST(ThirdLanguage, IsAToolOfItsOwn)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("a.txt"), "one   two # note\n  \"a  # b\"   three\n");
    RunResult run = runProgram(slimhash, {slimhash, "*.txt", "out"}, {scratch.path(), {}, ""});
    EXPECT_EQ(run.exitCode, 0);
    // 17 of 36 bytes in the first line; 23 written.
    EXPECT_EQ(run.output, bannerOf("SLIMHASH") + "\nCompressing a.txt to a.out % 47100, reduced by 36.1%.\n");
    EXPECT_EQ(readFile(scratch.file("a.out")), "one two \"a  # b\" three ");

    RunResult spread = runProgram(slimhash, {slimhash, "a.txt", "b.txt", "out"}, {scratch.path(), {}, ""});
    EXPECT_EQ(spread.exitCode, 1);
    EXPECT_EQ(spread.output, bannerOf("SLIMHASH")
                                 + "\nError - More than two arguments: quote the file spec, as in slimhash '*.txt' out\n");
}

} // namespace
