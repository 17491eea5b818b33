#include "compaction_harness.h"

#include "compact/dcl_rules.h"
#include "compact/lisp_rules.h"
#include "sample_dialog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const std::string fourLines = sampleDialog.source;

TEST(CompactionPass, ReportsFiguresAndReductionInAPipe)
{
    const struct {
        const char* label;
        std::string input;
        std::string output;
        std::string console;
    } cases[] = {
        {"carriage returns count on disk only", fourLines, sampleDialog.compacted, sampleDialog.report},
        {"bare line feeds", "name : tile {\n    height = 15;\n    width = 20;\n}\n", "name:tile{height=15;width=20;}",
         "% 29 63 96100, reduced by 38.8%."},
        {"Ctrl-Z ends the text", fourLines + "\x1a", "name:tile{height=15;width=20;}",
         "% 26 57 87 91, reduced by 44.4%."},
        {"empty input", "", "", "%, reduced by 0.0%."},
        {"only blanks", "   \n", "", "%100, reduced by 100.0%."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Compacted result = compactBytes(dropBlankRules, test.input);
        EXPECT_EQ(result.output, test.output);
        EXPECT_EQ(result.console, test.console);
    }
}

// The pass tests run in memory; the pass on real files, a file for its
// input and one for its output, with standard output a file, gives the same
// output, figures and outcome, whatever the path the lines take.
TEST(CompactionPass, RealFilesGiveWhatMemoryGives)
{
    const PassLimits piecesOnly{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                standardPassLimits.slotWidth, false};
    std::string manyLines;
    for (int i = 0; i < 20000; ++i)
        manyLines += i % 3 == 0 ? "  key = \"v\" ;  // c\r\n" : ": row  { a = 1; }\n";
    const struct {
        const char* label;
        const CompactionRules* rules;
        std::string input;
    } cases[] = {
        {"carriage returns", &dropBlankRules, fourLines},
        {"a line of three pieces", &dropBlankRules, std::string(1000, 'a') + "\n"},
        {"Ctrl-Z and a NUL", &markerRules, std::string("a \"x\" b") + '\0' + "c\nd\x1a e\n"},
        {"output past the output buffer", &dclRules, manyLines},
        {"the test language", &hashRules, "a   #c\n  \"b  c\"   d\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        for (const PassLimits* limits : {&standardPassLimits, &piecesOnly}) {
            Compacted onDisk = compactFileBytes(*test.rules, test.input, *limits);
            Compacted inMemory = compactBytes(*test.rules, test.input, *limits);
            EXPECT_EQ(onDisk.outcome, PassOutcome::done);
            EXPECT_EQ(inMemory.outcome, PassOutcome::done);
            EXPECT_EQ(onDisk.output, inMemory.output);
            EXPECT_EQ(onDisk.console, inMemory.console);
        }
    }
}

// In memory the reads and writes are counted: the input is read once
// through, its size learnt once, and the output handed to the file once per
// buffer, never read back (a look back stays in the buffer).
TEST(CompactionPass, ReadsTheInputOnceAndNeverReadsTheOutputBack)
{
    std::string manyLines;
    for (int i = 0; i < 30000; ++i)
        manyLines += i % 2 == 0 ? "(setq  a  \"s  t\")   ; c\n" : "  (f   x) \r\n";
    const struct {
        const char* label;
        const CompactionRules* rules;
        std::string input;
    } cases[] = {
        {"one short line", &lispRules, "(a  b)  \n"},
        {"lines past the output buffer", &lispRules, manyLines},
        {"a line longer than the input block", &dclRules, std::string(300000, ' ') + "a = 1;\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Compacted result = compactBytes(*test.rules, test.input);
        ASSERT_EQ(result.outcome, PassOutcome::done);
        EXPECT_EQ(result.input.bytesRead, static_cast<std::int64_t>(test.input.size()));
        EXPECT_EQ(result.input.bytesAhead, 0);
        EXPECT_EQ(result.input.sizeLookups, 1u);
        EXPECT_EQ(result.file.readBacks, 0u);
        EXPECT_EQ(result.file.bytesWritten, static_cast<std::int64_t>(result.output.size()));
        EXPECT_LE(result.file.writes, 1 + result.output.size() / (1 << 17) + 1);
    }
}

// A read that fails at a chosen byte ends the pass as a read error, with no
// report; a write that fails at a chosen byte ends it as a write error, the
// output holding the bytes before it. Bytes early in the input, in the
// middle and in its last block.
TEST(CompactionPass, AFailingReadOrWriteEndsThePassAtItsByte)
{
    std::string manyLines;
    for (int i = 0; i < 40000; ++i)
        manyLines += i % 2 == 0 ? "  key = \"v\" ;  // c\n" : ": row  { a = 1; }\r\n";
    const std::string whole = compactBytes(dclRules, manyLines).output;
    ASSERT_GT(whole.size(), std::size_t{300000});
    const std::int64_t size = static_cast<std::int64_t>(manyLines.size());
    // Not the last byte: the CR of a CR LF whose LF is never read is a
    // lone CR, a byte like a letter.
    for (std::int64_t at : {std::int64_t{0}, std::int64_t{1}, std::int64_t{70000}, size / 2, size - 2}) {
        SCOPED_TRACE("read fails at " + std::to_string(at));
        PlantedFaults faults;
        faults.readFailsAt = at;
        Compacted result = compactBytes(dclRules, manyLines, standardPassLimits, faults);
        EXPECT_EQ(result.outcome, PassOutcome::readFailed);
        EXPECT_EQ(result.console.find("reduced"), std::string::npos);
        EXPECT_LE(result.input.bytesRead, at);
        // A blank written last is one the whole run may have replaced.
        std::string kept = result.output;
        if (!kept.empty() && kept.back() == ' ')
            kept.pop_back();
        EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << "what was written is the output's start";
    }
    const std::int64_t written = static_cast<std::int64_t>(whole.size());
    for (std::int64_t at : {std::int64_t{0}, std::int64_t{5}, std::int64_t{140000}, written / 2, written - 1}) {
        SCOPED_TRACE("write fails at " + std::to_string(at));
        PlantedFaults faults;
        faults.writeFailsAt = at;
        Compacted result = compactBytes(dclRules, manyLines, standardPassLimits, faults);
        EXPECT_EQ(result.outcome, PassOutcome::writeFailed);
        EXPECT_EQ(result.console.find("reduced"), std::string::npos);
        EXPECT_EQ(result.output, whole.substr(0, static_cast<std::size_t>(at)));
    }
}

TEST(CompactionPass, HandsSegmentsToTheRules)
{
    // markerRules: blanks dropped in a line's first segment and after '=',
    // others kept; "//" ends the line; "<<" to ">>" is a comment that also
    // swallows strings.
    const struct {
        const char* label;
        std::string input;
        std::string output;
    } cases[] = {
        {"line feed becomes a blank", "\"x\" a\n", "\"x\" a "},
        {"last line without line feed gets no blank", "\"x\" a", "\"x\" a"},
        {"segment of only the line feed", "\"x\"\n", "\"x\" "},
        {"NUL ends the line's text, line feed included", std::string("\"x\" ab\0cd\n\"y\"\n", 14), "\"x\" ab\"y\" "},
        {"line comment drops the rest, strings too", "\"x\" a // \"y\" b\n\"z\"\n", "\"x\" a \"z\" "},
        {"string spanning lines keeps its line feed", "(f \"ab\ncd\")\n", "(f\"ab\ncd\") "},
        {"string dropped by a comment does not go on", "a <<\"x\nb>> c\n", "ac"},
        {"string after a line comment does not go on", "a // \"x\nb \"y\"\n", "ab\"y\" "},
        {"escaped backslash closes the string", "\"C:\\\\\" a // \"\nb\n", "\"C:\\\\\" a b"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(compactBytes(markerRules, test.input).output, test.output);
    }
}

TEST(CompactionPass, PrintsAFigureForEveryPiece)
{
    std::string line(1000, 'a');
    Compacted result = compactBytes(dropBlankRules, line + "\n");
    // 498 + 498 + 5 bytes: three pieces.
    EXPECT_EQ(result.console, "% 50100100, reduced by 0.1%.");
    EXPECT_EQ(result.output, line);
}

// Lines compacted whole where they lie in the input block must give what the
// same lines give piece by piece and segment by segment: the same output
// and the same figures.
TEST(CompactionPass, WholeLinesGiveWhatPiecesGive)
{
    const PassLimits piecesOnly{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                standardPassLimits.slotWidth, false};
    std::string longDcl;
    std::string longLisp;
    for (int i = 0; i < 60; ++i) {
        longDcl += "  key = \"k" + std::to_string(i) + " \\\"q\\\"\";  : button { label = \"x\"; }";
        longLisp += " (setq a" + std::to_string(i) + "  \"s \\\"t\\\" ;\")  ";
    }
    // Output past the output buffer, long lines landing at its end.
    std::string manyDcl;
    std::string manyLisp;
    for (int i = 0; i < 1000; ++i) {
        manyDcl += (i % 3 == 0 ? longDcl : "  : row { key = \"r\"; } // note") + (i % 2 == 0 ? "\r\n" : "\n");
        manyLisp += (i % 3 == 0 ? longLisp : "  (defun f (x) (g x)) ; note") + (i % 2 == 0 ? "\r\n" : "\n");
    }
    // More lines than the pass notes at once, strings going over lines.
    std::string shortDcl;
    std::string shortLisp;
    for (int i = 0; i < 9000; ++i) {
        const char* end = i % 7 == 0 ? "\r\n" : "\n";
        shortDcl += std::string(i % 5 == 0 ? " a = \"s" : i % 5 == 1 ? "t \";" : i % 5 == 2 ? "/* c" : i % 5 == 3 ? "*/b" : " x") + end;
        shortLisp += std::string(i % 4 == 0 ? " (a \"s" : i % 4 == 1 ? "t\")" : i % 4 == 2 ? "b ;c" : " ") + end;
    }
    // An inline comment over more lines than the pass notes at once, with
    // halves of its closer at the ends and starts of its lines.
    std::string longComment = "(a ;| x\n";
    for (int i = 0; i < 9000; ++i)
        longComment += i % 3 == 0 ? "|\n" : i % 3 == 1 ? ";\"q\n" : " ;|\r\n";
    longComment += "|; b)\n(c)\n";
    // Escapes and stray backslashes at every place around the edges of the
    // blocks the rules look at.
    std::string shiftedLisp;
    std::string shiftedDcl;
    for (int shift = 0; shift < 140; ++shift) {
        std::string lead(static_cast<std::size_t>(shift % 70), shift % 3 == 0 ? ' ' : 'q');
        shiftedLisp += lead + "(a \\\"b\" \"c\\\\\" \"d\\\"e\" x\\y \"f\\\\\\\"g\" (h))\n";
        shiftedDcl += lead + ": t { a = \"b\\\"c\"; d = \"e\\\\\"; } // \"f\n";
    }
    // Strings longer than the blocks the rules look at, lying over their
    // edges at every place, with a run of backslashes (of one to four) and
    // an escaped quote at every place too.
    std::string crossingLisp;
    for (int shift = 0; shift < 200; ++shift) {
        std::string inside(static_cast<std::size_t>(shift % 90), shift % 2 == 0 ? 's' : ' ');
        std::string backslashes(static_cast<std::size_t>(1 + shift % 4), '\\');
        crossingLisp += std::string(static_cast<std::size_t>(shift % 67), ' ') + "(a \"" + inside + backslashes +
                        "\"" + (shift % 3 == 0 ? " b" : "") + " \"" + inside + "\\\"q\" ( c )" +
                        (shift % 5 == 0 ? "\r\n" : "\n");
    }
    // Strings of every length to past the 64 bytes from their quote that
    // whole lines write in one go, 32 at a time: plain, with an escaped
    // quote or an escaped backslash at every place around the edges of
    // those blocks, with a lone carriage return, and over two lines.
    std::string shortStrings;
    for (std::size_t length = 0; length < 72; ++length) {
        std::string body(length, 's');
        shortStrings += "  k = \"" + body + "\";\n";
        for (std::size_t at = 0; at + 2 <= length; ++at) {
            if (at % 32 < 26 && at % 32 > 2)
                continue;
            std::string quoteEscaped = body;
            quoteEscaped.replace(at, 2, "\\\"");
            std::string backslashEscaped = body;
            backslashEscaped.replace(at, 2, "\\\\");
            shortStrings += ": a { k = \"" + quoteEscaped + "\"; } l = \"" + backslashEscaped + "\"  ;\r\n";
        }
        shortStrings += "  k = \"" + body + "\r" + body + "\" ;\n";
        shortStrings += "k=\"" + body + "\n" + body + "\";\n";
    }
    // Runs of one to nine line feeds between short lines, so that steps
    // hold every count of line feeds from none to past the four noted
    // without a loop, at every distance from the end of the record of line
    // ends (more lines than it holds).
    std::string feedRuns;
    for (int i = 0; i < 12000; ++i)
        feedRuns += std::string(i % 3 == 0 ? "  a = b;" : i % 3 == 1 ? " }" : ": c {") +
                    std::string(static_cast<std::size_t>(1 + i % 9), '\n') + (i % 11 == 0 ? "\r\n" : "");
    const struct {
        const char* label;
        const CompactionRules* rules;
        std::string input;
    } cases[] = {
        {"dcl runs of line feeds", &dclRules, feedRuns},
        {"lisp strings over the edges of blocks", &lispRules, crossingLisp},
        {"dcl escapes at every place", &dclRules, shiftedDcl},
        {"dcl strings of every length", &dclRules, shortStrings},
        {"lisp escapes at every place", &lispRules, shiftedLisp},
        {"dcl long line", &dclRules, "a {\n" + longDcl + "\n}\n"},
        {"dcl many short lines", &dclRules, shortDcl},
        {"lisp many short lines", &lispRules, shortLisp},
        {"dcl long line in a block comment", &dclRules, "/* start\n" + longDcl + "*/ b\n"},
        {"dcl string over lines", &dclRules, "  label = \"one\n   two \\\n three\";\n x\n"},
        {"dcl output past the buffer", &dclRules, manyDcl},
        {"lisp long line", &lispRules, "(progn\n" + longLisp + "\n)\n"},
        {"lisp long line after a comment", &lispRules, "; c \"open\n" + longLisp + "\n"},
        {"lisp string over lines", &lispRules, "(princ \"a\n  b\\\n\")  \n (x)\n"},
        {"lisp output past the buffer", &lispRules, manyLisp},
        {"lisp inline comment over many lines", &lispRules, longComment},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Compacted whole = compactBytes(*test.rules, test.input);
        Compacted pieces = compactBytes(*test.rules, test.input, piecesOnly);
        EXPECT_EQ(whole.output, pieces.output);
        EXPECT_EQ(whole.console, pieces.console);
    }
}

// A line whose text a NUL ends before it begins leaves every state as it
// was: an open string, a block comment, a backslash at the end of the line
// before. So the output is that of the text without the line, whichever
// path and piece size takes it.
TEST(CompactionPass, NulAtALineStartLeavesEveryStateAsItWas)
{
    using namespace std::string_literals;
    const std::string nulLine = "\0tail\n"s;
    const struct {
        const char* label;
        const CompactionRules* rules;
        std::string before;     // the text before the NUL's line
        std::string after;      // the text after it
        std::string expected;   // where worked out by hand
    } cases[] = {
        {"lisp: inside a string", &lispRules, "\"a\n", " b ; not a comment\n(  x  )\"\n",
         "\"a\n b ; not a comment\n(  x  )\" "},
        {"dcl: inside a string", &dclRules, "a = \"x\n", " b ; // not\n{  y  }\";\n", "a=\"x\n b ; // not\n{  y  }\"; "},
        {"lisp: two such lines in a string", &lispRules, "(princ \"a\n" + nulLine, "b\")\n", "(princ \"a\nb\") "},
        {"lisp: a backslash ends the line before", &lispRules, "(p \"a\\\n", "\" b) ; c\n(q)\n", ""},
        {"dcl: a backslash ends the line before", &dclRules, "k = \"a\\\n", "\"; m = 1; // c\n", ""},
        {"dcl: inside a block comment", &dclRules, "a = 1; /* one\n", "two */ b = 2;\n", ""},
        {"dcl: a string inside a block comment", &dclRules, "/* \"x\n", "*/ y = 1;\n", ""},
        {"lisp: after a line comment", &lispRules, "(a) ; c \"x\n", "(b \"y\")\n", ""},
        {"dcl: after a line comment", &dclRules, "a = 1; // \"x\n", "b = \"y\";\n", ""},
        {"lisp: the first line", &lispRules, "", "(a  b)\n", ""},
        {"dcl: the last line", &dclRules, "k = \"v\n", "", ""},
    };
    const PassLimits piecesOnly{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                standardPassLimits.slotWidth, false};
    const PassLimits smallPieces{3, 2, 5, false};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::string expected =
            test.expected.empty() ? compactBytes(*test.rules, test.before + test.after).output : test.expected;
        if (!test.expected.empty()) {
            EXPECT_EQ(compactBytes(*test.rules, test.before + test.after).output, expected);
        }
        std::string input = test.before + nulLine + test.after;
        EXPECT_EQ(compactBytes(*test.rules, input).output, expected);
        EXPECT_EQ(compactBytes(*test.rules, input, piecesOnly).output, expected);
        EXPECT_EQ(compactBytes(*test.rules, input, smallPieces).output, expected);
    }
}

// Random text with what makes pieces and tables matter: long lines, strings
// with escapes and line breaks, many short strings, comment markers, NULs;
// and bytes of every value, so that a byte one path treats apart and
// another copies shows as a difference. Up to mostLines lines; with
// withLongLines, one in six is longer than a piece.
std::string randomText(std::mt19937& random, int mostLines, bool withLongLines)
{
    static const char* const pieces[] = {
        "a", "b", "word", " ", " ", "  ", "\t", "\n", "\r\n", "\"", "\"\"", "\\", "\\\\", "\\\"", ";", "/", "//", "/*",
        "*/", "*", "(", ")", "{", "}", "=", ":", "<<", ">>", "x\"\"", ";|", "|;", "|",
        "",   // stands for a NUL byte
    };
    std::string text;
    std::uniform_int_distribution<int> lines(1, mostLines);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> longLine(0, 5);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int l = lines(random); l > 0; --l) {
        int count = withLongLines && longLine(random) == 0 ? 600 : length(random);
        for (int i = 0; i < count; ++i) {
            if (random() % 3 == 0) {
                // A Ctrl-Z ends the text, so it is drawn seldom.
                int byte = anyByte(random);
                text.push_back(static_cast<char>(byte == 0x1A ? anyByte(random) : byte));
                continue;
            }
            int chosen = pick(random);
            if (std::string(pieces[chosen]).empty())
                text.push_back('\0');
            else
                text += pieces[chosen];
        }
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST(CompactionPass, OutputDoesNotDependOnPieceOrTableSize)
{
    const struct {
        const char* name;
        const CompactionRules* rules;
    } ruleSets[] = {{"dcl", &dclRules},         {"lisp", &lispRules},           {"hash", &hashRules},
                    {"markers", &markerRules}, {"drop blanks", &dropBlankRules}};
    const PassLimits piecesOnly{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                standardPassLimits.slotWidth, false};
    unsigned seed = testSeed();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::uniform_int_distribution<unsigned> pieceSize(1, 40);
    std::uniform_int_distribution<unsigned> slotCount(1, 6);
    std::uniform_int_distribution<unsigned> extraWidth(2, 8);
    for (int round = 0; round < 120; ++round) {
        std::string input = randomText(random, 12, true);
        for (const auto& ruleSet : ruleSets) {
            SCOPED_TRACE(ruleSet.name);
            std::string reference = compactBytes(*ruleSet.rules, input).output;
            ASSERT_EQ(compactBytes(*ruleSet.rules, input, piecesOnly).output, reference)
                << "round " << round << ", segment by segment, input of " << input.size() << " bytes";
            unsigned piece = pieceSize(random);
            PassLimits small{piece, slotCount(random), piece + extraWidth(random), false};
            ASSERT_EQ(compactBytes(*ruleSet.rules, input, small).output, reference)
                << "round " << round << ", pieces of " << small.pieceBytes << ", " << small.slotCount
                << " slots of " << small.slotWidth << ", input of " << input.size() << " bytes";
        }
    }
}

// Lines of dialog text and pieces of them: closers and replacers next to
// blanks, strings with escapes and line breaks, comments of either kind
// over one line and several, empty lines, CR LF and lone CRs.
std::string dialogLikeText(std::mt19937& random)
{
    static const char* const pieces[] = {
        "}", ": row {", ": button {", "key = \"ok\";", "label = \"a \\\"b\\\" c\";", "is_default = true;",
        "width = 12 ;", "/* note", "still in the note */", "/* one */ x = 1;", "// line comment", "a = b; // tail",
        "label = \"open", "continued\";", "value = \"x/*y\";", ":  text  {  }", "x = \"*/\";", "\t", "a=b;",
        "=", "{", ";", ": a", "b :", "word word", "\"s\" }", "} \"s\"", "*/", "\r", "\"\"",
    };
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> lines(20, 160);
    std::uniform_int_distribution<int> count(0, 3);
    std::uniform_int_distribution<int> blanks(0, 3);
    std::string text;
    for (int l = lines(random); l > 0; --l) {
        text.append(static_cast<std::size_t>(blanks(random)), ' ');
        for (int k = count(random); k > 0; --k) {
            text += pieces[pick(random)];
            text.append(static_cast<std::size_t>(blanks(random)), ' ');
        }
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// The second half of a run of lines, compacted on the thread beside the
// pass, joins the first as if one thread had compacted both, figures and
// all: at seams after closers, after blanks stepped back over, inside
// comments and strings (where the pass compacts the half again itself).
TEST(CompactionPass, LinesCompactedBesideJoinAsIfCompactedInTurn)
{
    PassLimits inTurn = standardPassLimits;
    inTurn.besideFrom = 0;
    PassLimits beside = standardPassLimits;
    beside.besideFrom = 16;
    beside.besideProcessors = 1;
    unsigned seed = testSeed();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::uint64_t joinedBefore = linesJoinedBeside;
    for (int round = 0; round < 600; ++round) {
        std::string input = round % 4 == 3 ? randomText(random, 60, false) : dialogLikeText(random);
        Compacted once = compactBytes(dclRules, input, inTurn);
        Compacted split = compactBytes(dclRules, input, beside);
        ASSERT_EQ(split.output, once.output) << "round " << round << ", input:\n" << input;
        ASSERT_EQ(split.console, once.console) << "round " << round;
    }
    EXPECT_GT(linesJoinedBeside - joinedBefore, 200u);
}

// Short lines, nearly all of which the rule sets compact whole: a byte
// that the whole-line path and the segment path read differently shows.
TEST(CompactionPass, WholeLinesGiveWhatPiecesGiveOnRandomBytes)
{
    const PassLimits piecesOnly{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                standardPassLimits.slotWidth, false};
    unsigned seed = testSeed();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 400; ++round) {
        std::string input = randomText(random, 60, false);
        for (const CompactionRules* rules : {&dclRules, &lispRules, &hashRules}) {
            SCOPED_TRACE(rules == &dclRules ? "dcl" : rules == &lispRules ? "lisp" : "hash");
            ASSERT_EQ(compactBytes(*rules, input).output, compactBytes(*rules, input, piecesOnly).output)
                << "round " << round << ", input of " << input.size() << " bytes";
        }
    }
}

// The test language, worked out on its own: the text read as the pass
// reads it (CR LF as a line feed; no NUL or Ctrl-Z here), strings copied
// with the line feeds inside them, '#' dropping the rest of its line, and
// every run of blanks and line ends outside strings one blank.
std::string compactedAsHash(const std::string& input)
{
    std::string output;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n')
            continue;
        if (inString) {
            output += c;
            if (escaped || c == '\n')
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            output += c;
            inString = true;
            escaped = false;
            continue;
        }
        if (c == '#' || c == ' ' || c == '\n') {
            if (output.empty() || output.back() != ' ')
                output += ' ';
            if (c == '#')
                while (i < input.size() && input[i] != '\n')
                    ++i;
            continue;
        }
        output += c;
    }
    return output;
}

// Through every path: lines whole (where blank runs longer than a step and
// strings across the edges of steps and blocks go through the 64-byte
// masks), segment by segment, and in small pieces and tables.
void expectHashOnEveryPath(const std::string& input, const std::string& expected)
{
    const PassLimits piecesOnly{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                standardPassLimits.slotWidth, false};
    EXPECT_EQ(compactBytes(hashRules, input).output, expected) << "lines whole";
    EXPECT_EQ(compactBytes(hashRules, input, piecesOnly).output, expected) << "segment by segment";
    for (unsigned piece : {1u, 7u, 63u, 65u}) {
        PassLimits small{piece, 3, piece + 2, false};
        EXPECT_EQ(compactBytes(hashRules, input, small).output, expected) << "pieces of " << piece;
    }
}

TEST(TestLanguage, CompactsOnEveryPath)
{
    const std::string longRun(150, ' ');
    const std::string longString = std::string("\"") + std::string(100, 's') + "  \\\" #  " + std::string(70, 't') + "\"";
    const struct {
        const char* label;
        std::string input;
        std::string expected;
    } cases[] = {
        {"blanks collapse", "a   b  c\n", "a b c "},
        {"a comment separates like a blank", "a#c\nb #d\n  #e\nc\n", "a b c "},
        {"a blank run longer than a step", "x" + longRun + "y" + longRun + "\n" + longRun + "z\n", "x y z "},
        {"a blank run across lines", "a" + longRun + "\r\n\n" + longRun + "\r\nb\n", "a b "},
        {"a string keeps its blanks and '#'", "a  \"b  # c\"  d\n", "a \"b  # c\" d "},
        {"a string across steps", std::string(60, 'q') + " " + longString + "  e\n",
         std::string(60, 'q') + " " + longString + " e "},
        {"a string over lines keeps its line feed", "a \"b\r\n  c\" d\n", "a \"b\n  c\" d "},
        {"an escaped quote", "\"a\\\"  b\"  c\n", "\"a\\\"  b\" c "},
        {"a lone CR is a byte", "a\rb  c\n", "a\rb c "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(compactedAsHash(test.input), test.expected) << "the model";
        expectHashOnEveryPath(test.input, test.expected);
    }
}

TEST(TestLanguage, CompactsRandomTextAsWorkedOut)
{
    static const char* const pieces[] = {"a", "bc", " ", "  ", "\n", "\r\n", "\r", "\"", "\\", "\\\"", "#", "\t"};
    unsigned seed = testSeed();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> count(1, 400);
    std::uniform_int_distribution<int> runLength(60, 200);
    for (int round = 0; round < 60; ++round) {
        // Long blank runs and long stretches of letters, to be read in
        // steps of 64 bytes with quotes and line ends at every place.
        std::string input;
        for (int i = count(random); i > 0; --i) {
            int kind = static_cast<int>(random() % 10);
            if (kind == 0)
                input += std::string(static_cast<std::size_t>(runLength(random)), ' ');
            else if (kind == 1)
                input += std::string(static_cast<std::size_t>(runLength(random)), 'w');
            else
                input += pieces[pick(random)];
        }
        input += "\n";
        SCOPED_TRACE("round " + std::to_string(round) + ", input of " + std::to_string(input.size()) + " bytes");
        expectHashOnEveryPath(input, compactedAsHash(input));
        if (HasFailure())
            return;
    }
}

} // namespace
