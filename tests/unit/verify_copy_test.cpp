// The comparison of a source with its copy: where the streams part, which
// tokens show there and on which line, and the copies the rules write from
// many sources, which must read as them.

#include "verify/dcl_tokens.h"
#include "verify/lisp_tokens.h"
#include "verify/verify_copy.h"

#include "compaction_harness.h"
#include "compact/dcl_rules.h"
#include "compact/lisp_rules.h"
#include "platform/file_access.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Checked {
    Verdict verdict;
    VerifyReport report;
};

Checked verifyBytes(const TokenGrammar& grammar, const std::string& source, const std::string& copy)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("source"), source);
    writeFile(scratch.file("copy"), copy);
    int file;
    std::int64_t size;
    EXPECT_EQ(openInputFile(scratch.file("copy").c_str(), file, size), InputOpening::opened);
    Checked checked;
    checked.verdict = verifyCopy(scratch.file("source").c_str(), file, grammar, checked.report);
    closeFile(file);
    return checked;
}

struct PairCase {
    const char* label;
    const TokenGrammar& grammar;
    std::string source;
    std::string copy;
    Verdict verdict;
    unsigned line;
    const char* sourceToken;
    const char* copyToken;
};

TEST(VerifyCopy, TellsTheFirstDifference)
{
    const std::string manyLines = [] {
        std::string text;
        for (int i = 0; i < 30000; ++i)
            text += "x = " + std::to_string(i) + ";\n";
        return text;
    }();
    std::string changed = manyLines;
    changed.replace(changed.find("x = 25000;"), 10, "x = 2500;;");
    const std::string longString = "\"" + std::string(300000, 'y') + "\"";
    // 40 bytes of the token: the quote, a, the line feed, b, ESC, c and 34 more.
    const std::string cutShown = "\"a\\nb\\033c" + std::string(34, 'd');
    const std::string cutShownCopy = "\"a\\nb\\033c" + std::string(34, 'e');
    const std::string longShown = "\"" + std::string(39, 'y');
    const std::vector<PairCase> cases = {
        {"same tokens", dclTokens, "a : b {\n  c = \"x\";\n}\n", "a:b{c=\"x\";}", Verdict::verified, 0, "", ""},
        {"words run together", dclTokens, "a b = \"x\";\n", "ab=\"x\";", Verdict::differs, 1, "a", "ab"},
        {"a token too many", dclTokens, "a;\n\n", "a;b", Verdict::differs, 2, "end of file", "b"},
        {"a token missing", dclTokens, "a;\nb;\n", "a;", Verdict::differs, 2, "b", "end of file"},
        {"both empty", dclTokens, "\n\n", "", Verdict::verified, 0, "", ""},
        {"the first token", lispTokens, "(a)", "[a)", Verdict::differs, 1, "(", "[a"},
        {"cut to 40 bytes, line breaks and controls escaped", lispTokens,
         "x\n\"a\nb\033c" + std::string(50, 'd') + "\"", "x \"a\nb\033c" + std::string(50, 'e') + "\"",
         Verdict::differs, 2, cutShown.c_str(), cutShownCopy.c_str()},
        {"far into a long file", dclTokens, manyLines, changed, Verdict::differs, 25001, "25000", "2500"},
        {"at the end of a long token", lispTokens, "a\n" + longString, "a " + longString.substr(0, 300000) + "z\"", Verdict::differs, 2,
         longShown.c_str(), longShown.c_str()},
        {"a long token against end of file", lispTokens, "a\n\n" + longString + "\n", "a", Verdict::differs, 3,
         longShown.c_str(), "end of file"},
        {"ends inside a string", lispTokens, "(a\n \"b\nc", "(a \"b\nc", Verdict::endsInString, 2, "", ""},
        {"ends inside a comment", dclTokens, "a;\n/* x\n", "a;", Verdict::endsInComment, 2, "", ""},
        {"a difference before an open string", dclTokens, "a;\nb \"x", "a;c \"x", Verdict::differs, 2, "b", "c"},
    };
    for (const PairCase& example : cases) {
        SCOPED_TRACE(example.label);
        Checked checked = verifyBytes(example.grammar, example.source, example.copy);
        EXPECT_EQ(checked.verdict, example.verdict);
        EXPECT_EQ(checked.report.verdict, example.verdict);
        if (example.verdict == Verdict::verified)
            continue;
        EXPECT_EQ(checked.report.line, example.line);
        if (example.verdict != Verdict::differs)
            continue;
        EXPECT_STREQ(checked.report.sourceToken, example.sourceToken);
        EXPECT_STREQ(checked.report.copyToken, example.copyToken);
    }
}

TEST(VerifyCopy, ReportsASourceThatCantBeRead)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("copy"), "a");
    int file;
    std::int64_t size;
    ASSERT_EQ(openInputFile(scratch.file("copy").c_str(), file, size), InputOpening::opened);
    VerifyReport report;
    EXPECT_EQ(verifyCopy(scratch.file("missing").c_str(), file, dclTokens, report), Verdict::sourceUnreadable);
    closeFile(file);
}

} // namespace
