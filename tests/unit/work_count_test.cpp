// The work of the pass, counted: the bytes it takes from the input, the
// bytes it reads ahead, and the bytes its searches for a closer or a quote
// look at, on inputs that each press on one rule. The pass reads the text
// from memory through the text reader's in-memory form, so every read, read
// ahead and size lookup is counted where it happens; this test binary is
// built with the searches counted.
#include "bench/families.h"
#include "compact/compaction_pass.h"
#include "compact/dcl_rules.h"
#include "compact/lisp_rules.h"
#include "compact/search_count.h"
#include "compaction_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes the counted work may come to per input byte: each byte read once,
// read ahead once and looked at by a search or two.
constexpr double mostWorkPerByte = 4.0;

struct CountedRun {
    PassOutcome outcome;
    MemoryText memory;
    std::uint64_t searched;
    std::string output;
};

// Runs the pass in memory (its reads failing at failAt, -1 for never),
// its searches counted.
CountedRun runCounted(const CompactionRules& rules, const std::string& text, std::int64_t failAt = -1)
{
    PlantedFaults faults;
    faults.readFailsAt = failAt;
    bytesSearched = 0;
    Compacted result = compactBytes(rules, text, standardPassLimits, faults);
    return CountedRun{result.outcome, result.input, bytesSearched, result.output};
}

double workPerByte(const CountedRun& run, std::size_t inputBytes)
{
    double work = static_cast<double>(run.memory.bytesRead) + static_cast<double>(run.memory.bytesAhead)
                  + static_cast<double>(run.searched);
    return work / static_cast<double>(inputBytes);
}

const CompactionRules& rulesOf(const Family& family)
{
    return family.language == FamilyLanguage::dcl ? dclRules : lispRules;
}

// The 16 MiB inputs are left out where the suite runs slowed down (under
// the sanitizers, under an emulator).
#if defined(SLIM_COUNT_LARGE_INPUTS)
constexpr bool largeInputs = true;
#else
constexpr bool largeInputs = false;
#endif

TEST(WorkCount, StaysInProportionToTheInputOnEveryFamily)
{
    for (std::size_t k = 0; k < familyCount; ++k) {
        for (bool crLf : {false, true}) {
            const Family& family = families[k];
            SCOPED_TRACE(std::string(family.name) + (crLf ? " CR LF" : " LF"));
            std::string text;
            makeFamilyText(family, crLf, std::size_t{1} << 20, text);
            CountedRun small = runCounted(rulesOf(family), text);
            ASSERT_EQ(small.outcome, PassOutcome::done);
            EXPECT_EQ(small.memory.bytesRead, static_cast<std::int64_t>(text.size()));
            EXPECT_EQ(small.memory.sizeLookups, 1u);
            double smallWork = workPerByte(small, text.size());
            EXPECT_LE(smallWork, mostWorkPerByte) << small.memory.bytesRead << " read, " << small.memory.bytesAhead
                                                  << " read ahead, " << small.searched << " searched";
            EXPECT_GE(smallWork, 1.0);
            if (!largeInputs)
                continue;
            makeFamilyText(family, crLf, std::size_t{16} << 20, text);
            CountedRun large = runCounted(rulesOf(family), text);
            ASSERT_EQ(large.outcome, PassOutcome::done);
            double largeWork = workPerByte(large, text.size());
            EXPECT_LE(largeWork, mostWorkPerByte);
            EXPECT_NEAR(largeWork / smallWork, 1.0, 0.1) << smallWork << " at 1 MiB, " << largeWork << " at 16 MiB";
        }
    }
}

// Text in memory gives what the same text in a file gives.
TEST(WorkCount, MemoryInputGivesWhatAFileGives)
{
    for (std::size_t k = 0; k < familyCount; ++k) {
        const Family& family = families[k];
        SCOPED_TRACE(family.name);
        std::string text;
        makeFamilyText(family, k % 2 == 1, 400000, text);
        EXPECT_EQ(runCounted(rulesOf(family), text).output, compactFileBytes(rulesOf(family), text).output);
    }
}

// A read that fails at a chosen byte fails the pass there, also when the
// bytes lie ahead of the block and are first read ahead: the look-ahead's
// failure ends the pass before the reads reach that byte, never as a
// closer that does not follow.
TEST(WorkCount, ReadFailingAtAChosenByteFailsThePass)
{
    std::string comment = "(a) ;| a note\n";
    for (int line = 0; line < 30000; ++line)
        comment += "   of many lines\n";
    comment += "|; (b)\n";
    const struct {
        const char* label;
        std::int64_t failAt;
        bool readAheadFirst;
    } cases[] = {
        {"first byte", 0, false},
        {"within the first block", 1000, false},
        {"past the first block, read ahead first", 300000, true},
        {"at the last byte", static_cast<std::int64_t>(comment.size()) - 1, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        CountedRun run = runCounted(lispRules, comment, test.failAt);
        EXPECT_EQ(run.outcome, PassOutcome::readFailed);
        if (test.readAheadFirst)
            EXPECT_LT(run.memory.bytesRead, test.failAt);
        else
            EXPECT_EQ(run.memory.bytesRead, test.failAt);
    }
    CountedRun whole = runCounted(lispRules, comment);
    EXPECT_EQ(whole.outcome, PassOutcome::done);
    EXPECT_EQ(whole.output, "(a)(b) ");
}

} // namespace
