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

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs the comparison of a source with its copy on pairs of byte strings and checks the verdict,
// the line and the two tokens it reports. One test walks a table of hand-written pairs; another
// draws random sources from a seeded generator, compacts each with its language's rules and
// expects the comparison to pass. Both go through one helper, which writes the two texts to a
// scratch directory and returns the verdict beside the report.
struct Checked {
    Verdict verdict;
    VerifyReport report;
};

// The source goes in by path and the copy as an open file, so the copy is opened here and closed
// once the comparison returns. EXPECT_EQ is used because ASSERT_EQ can't leave a function that
// returns a value.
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

// A row expecting verified fills the line and tokens with 0 and empty text, and one ending in an
// open string or comment leaves the tokens empty; the loop skips those fields.
struct PairCase {
    const char* label;
    const TokenGrammar& grammar;
    std::string source;
    std::string copy;
    Verdict verdict;
    unsigned line;
    // Only pointers are kept, so a string whose c_str() goes into a row must outlive the table.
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
    // Both texts are 10 bytes long, so the files keep equal lengths and only the tokens tell them
    // apart.
    changed.replace(changed.find("x = 25000;"), 10, "x = 2500;;");
    // With its quotes this is 300002 bytes. The altered copy keeps the first 300000 and adds z and
    // a quote, so the two part at byte 300001.
    const std::string longString = "\"" + std::string(300000, 'y') + "\"";
    // 40 bytes of the token: the quote, a, the line feed, b, ESC, c and 34 more.
    const std::string cutShown = "\"a\\nb\\033c" + std::string(34, 'd');
    const std::string cutShownCopy = "\"a\\nb\\033c" + std::string(34, 'e');
    // The quote and 39 letters fill the 40 bytes shown, so a pair that parts later reports the
    // same text on both sides.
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
        // The verdict comes back both as the result and inside the report, and the two must agree.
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
    // Leaves the test on failure, as there would be no open copy to compare or close.
    ASSERT_EQ(openInputFile(scratch.file("copy").c_str(), file, size), InputOpening::opened);
    VerifyReport report;
    EXPECT_EQ(verifyCopy(scratch.file("missing").c_str(), file, dclTokens, report), Verdict::sourceUnreadable);
    closeFile(file);
}

// Random sources whose meaning the rules keep, for both languages: tokens
// apart by blanks, tabs, line ends (LF or CR LF), comments, and lines a NUL
// cuts short; strings with escapes, line breaks, CR CR LF and comment
// markers. DCL keeps away from its limits: no quote in a block comment, no
// word after a word with only blanks, comments or a line end between them
// before the first string of a line.
struct Generator {
    std::mt19937 random;
    // Must not be empty, since word() draws an index below its size.
    std::string letters;

    // Gives 0 to limit - 1, so below(3) == 0 holds about one time in three; limit must be at least
    // 1.
    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); }

    std::string lineEnd()
    {
        std::string end = below(3) == 0 ? "\r\n" : "\n";
        // Now and then a NUL and what it drops, or a line of only a NUL.
        std::string text;
        switch (below(10)) {
        case 0:
            // The length is given because the text begins with a NUL. Were these bytes not
            // dropped, the quote or the comment opener would swallow what follows.
            text.assign("\0x\"/*", 5);
            break;
        case 1:
            text = end;
            text.push_back('\0');
            break;
        default: break;
        }
        return text + end;
    }

    std::string word()
    {
        std::string text;
        for (int n = 1 + below(8); n > 0; --n)
            text.push_back(letters[static_cast<std::size_t>(below(static_cast<int>(letters.size())))]);
        // A line feed may come next, and a CR here would then be read as half of a CR LF instead
        // of as part of the word.
        if (text.back() == '\r')
            text.back() = 'r';
        return text;
    }

    // Words hold no quote or backslash, and escapes are added as whole pairs, so the closing quote
    // is never escaped. With no pieces drawn the string is empty.
    std::string string()
    {
        std::string text = "\"";
        for (int n = below(10); n > 0; --n) {
            switch (below(8)) {
            case 0: text += "\\\\"; break;
            case 1: text += "\\\""; break;
            case 2: text += lineEnd(); break;
            case 3: text += "\r\r\n"; break;
            case 4: text += " ; ;| |; // /* */ "; break;
            default: text += word(); break;
            }
        }
        return text + "\"";
    }
};

std::string wordBytes(const char* punctuation)
{
    std::string bytes;
    // Starts at 1, leaving NUL to lineEnd().
    for (int value = 1; value < 256; ++value)
        if (value != ' ' && value != '\n' && value != 0x1a && value != '"' && value != '\\'
            && std::strchr(punctuation, value) == nullptr)
            bytes.push_back(static_cast<char>(value));
    return bytes;
}

std::string lispSource(Generator& g)
{
    std::string text;
    for (int i = 1 + g.below(200); i > 0; --i) {
        switch (g.below(6)) {
        case 0: text += "("; break;
        case 1: text += ")"; break;
        case 2: text += "'"; break;
        case 3: text += g.string(); break;
        default: text += g.word(); break;
        }
        // Each arm writes a blank, tab or line end, so neighbouring words don't run together. The
        // comments hold a lone quote, which must not open a string.
        switch (g.below(8)) {
        case 0: text += "  "; break;
        case 1: text += g.lineEnd() + "  "; break;
        case 2: text += "\t"; break;
        case 3: text += " ; " + g.word() + " \"x" + g.lineEnd(); break;
        case 4: text += " ;| " + g.word() + g.lineEnd() + "\"|; "; break;
        default: text += " "; break;
        }
    }
    // A box line is one only where no closer follows.
    return text + "\n;| box |" + g.lineEnd() + ";| |\n(end)";
}

std::string dclSource(Generator& g)
{
    std::string text;
    bool afterWord = false;
    bool firstSegment = true;
    for (int i = 1 + g.below(200); i > 0; --i) {
        int kind = g.below(10);
        // A word here would follow a word before the line's first string, so the kind is drawn
        // again from 0 to 4: punctuation or a string.
        if (kind >= 5 && afterWord && firstSegment)
            kind = g.below(5);
        switch (kind) {
        case 0: text += "{"; break;
        case 1: text += "}"; break;
        case 2: text += ":"; break;
        case 3: text += ";"; break;
        case 4:
            text += g.string();
            firstSegment = false;
            break;
        default: text += g.word(); break;
        }
        afterWord = kind >= 5;
        // The default arm writes nothing, so tokens may touch; two touching words are one longer
        // word in the source itself.
        switch (g.below(7)) {
        case 0: text += "  "; break;
        case 1:
            text += g.lineEnd() + (g.below(2) == 0 ? "  " : "");
            // afterWord stays set across the line end, so a word ending one line still keeps a
            // word from opening the next.
            firstSegment = true;
            break;
        case 2:
            text += "\t";
            // A tab lifts the limit: a word may follow a word across it.
            afterWord = false;
            break;
        case 3: text += " /* " + g.word() + " */ "; break;
        case 4:
            text += " // " + g.word() + " \"q" + g.lineEnd();
            firstSegment = true;
            break;
        case 5:
            text += "/*" + g.lineEnd() + g.word() + "*/";
            firstSegment = true;
            break;
        default: break;
        }
    }
    return text;
}

void expectVerified(const CompactionRules& rules, const TokenGrammar& grammar, std::string (*generate)(Generator&),
                    const char* punctuation)
{
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // One generator serves all rounds, so a failing round is reached again by running from the
    // same seed, not by its number alone.
    Generator g{std::mt19937(seed), wordBytes(punctuation)};
    for (int round = 0; round < 200; ++round) {
        std::string source = generate(g);
        std::string copy = compactBytes(rules, source).output;
        Checked checked = verifyBytes(grammar, source, copy);
        ASSERT_EQ(checked.verdict, Verdict::verified)
            << "round " << round << ", line " << checked.report.line << ": " << checked.report.sourceToken
            << " became " << checked.report.copyToken << "\nsource:\n" << source << "\ncopy:\n" << copy;
    }
}

TEST(VerifyCopy, PassesRandomSourcesWhoseMeaningIsKept)
{
    expectVerified(lispRules, lispTokens, lispSource, "();'");
    // Slash and star count as punctuation here so that no word can open or close a comment; for
    // Lisp, leaving out the semicolon does the same.
    expectVerified(dclRules, dclTokens, dclSource, "{}:;=/*");
}

} // namespace
