/*
 * Feeds rows of source text to compactBytes under the DCL and the LISP rules and compares the
 * result with the compacted text written beside them. Each row is also written out as two files
 * and put to verifyCopy, which must find the same tokens in both unless the test names the row as
 * an exception. Rows about comments and quotes are compacted again with pieces of 1 to 40 bytes.
 * The last test runs the two programs on scratch directories and compares exit code, transcript,
 * compacted copies and the number of files left behind.
 */
#include "compaction_harness.h"

#include "compact/dcl_rules.h"
#include "compact/lisp_rules.h"
#include "platform/file_access.h"
#include "test_support.h"
#include "verify/dcl_tokens.h"
#include "verify/lisp_tokens.h"
#include "verify/verify_copy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The label is more than trace text: expectWorkedExamples looks it up in losingTokens, so a
// renamed row must be renamed there too. The texts are std::string because some rows hold a NUL in
// the middle, where a plain C string would end.
struct WorkedExample {
    const char* label;
    std::string input;
    std::string output;
};

// Every byte value that none of the language's classes holds and that ends
// no text or line, each after blanks (" ! # $ ..."), and what that gives
// where blanks count (in LISP text, in DCL text after a string): a single
// blank before each. A byte that joins a class shows there.
struct PlainBytes {
    // The two strings are built in step, so a row that puts one in its input must put the other at
    // the same place in its output.
    std::string text;
    std::string compacted;
};

// The caller passes the bytes to leave out. The blank has to be among them: taken as an ordinary
// byte it would lengthen the run before it, and the expected text would then hold two blanks in a
// row.
PlainBytes plainBytesOf(const std::string& specials)
{
    PlainBytes plain;
    // Starting at 1 leaves out NUL whatever the caller passes.
    for (int value = 1; value < 256; ++value) {
        char c = static_cast<char>(value);
        if (specials.find(c) != std::string::npos)
            continue;
        // Runs of one to three blanks show that the length of a run makes no difference: '!' is 33
        // and gets one blank, '#' is 35 and gets three, and both come out after a single one.
        plain.text += std::string(value % 3 + 1, ' ') + c;
        plain.compacted += std::string(" ") + c;
    }
    return plain;
}

// The verifier's view of a row: its source and its copy read as the same
// tokens, except in the rows named, the limits of the rules.
bool readsAlike(const CompactionRules& rules, const WorkedExample& example)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("source"), example.input);
    writeFile(scratch.file("copy"), example.output);
    int file;
    std::int64_t size;
    // A failed open is noted with EXPECT, since the ASSERT macros return without a value and
    // cannot stand in a function that gives a bool.
    EXPECT_EQ(openInputFile(scratch.file("copy").c_str(), file, size), InputOpening::opened);
    VerifyReport report;
    // The token reader is chosen by the address of the rules object, not by its contents. A copy
    // of dclRules, or a third set of rules, would be read with lispTokens.
    Verdict verdict = verifyCopy(scratch.file("source").c_str(), file, &rules == &dclRules ? dclTokens : lispTokens,
                                 report);
    closeFile(file);
    // A verdict other than verified counts as not alike, whatever its cause, so a row in
    // losingTokens does not tell why the two texts differ.
    return verdict == Verdict::verified;
}

// The set works in both directions: a row named in it must fail the verifier, and a row not named
// must pass. When a change of the rules makes a listed row read alike, the test fails until its
// label is taken out.
void expectWorkedExamples(const CompactionRules& rules, const std::vector<WorkedExample>& examples,
                          const std::set<std::string>& losingTokens = {})
{
    for (const WorkedExample& example : examples) {
        SCOPED_TRACE(example.label);
        EXPECT_EQ(compactBytes(rules, example.input).output, example.output);
        // The verifier gets the output written in the row, not what compactBytes just returned, so
        // the two checks fail independently of each other.
        EXPECT_EQ(readsAlike(rules, example), losingTokens.count(example.label) == 0);
    }
}

// Many rows turn on where a line has its first quote. Before it blanks vanish, line end included,
// so "b = 2;" gives "b=2;". After it a run shrinks to one blank and the line end leaves one as
// well, hence the blank that closes so many outputs. A closer, a replacer or the indentation of
// the next line can still take that blank away.
TEST(DclRules, CompactTheWorkedExamples)
{
    // The opening is 12 bytes, so after 484 c's the statement at the end begins at byte 497, far
    // from the marker but on the same line. It must vanish with the rest of the comment.
    const std::string longComment = "a = \"x\"; // " + std::string(484, 'c') + " d = 1 ;\n";
    // The blank, closers, replacers, comment lead and the bytes that end text
    // or a line or open a string.
    const PlainBytes plain = plainBytesOf(std::string(" {}:;=/\"\n\x1a", 10));
    expectWorkedExamples(dclRules, {
        {"dialog", "name : tile {\n    label = \"OK\";\n    : button { width = 10; is_ok = true; }\n}\n",
         "name:tile{label=\"OK\";:button{width=10;is_ok=true;}}"},
        {"blank runs around ';'", "a = \"x\"   ;   b = c ;\n", "a=\"x\"; b=c; "},
        {"words join in a first segment", "a b = \"x\";\n", "ab=\"x\"; "},
        {"words stay apart in a later segment", "a = \"1\"; b = c d;\n", "a=\"1\"; b=c d; "},
        {"indentation replaces the line-end blank", "a = \"x\";\n    b = 2;\n", "a=\"x\";b=2;"},
        {"unindented line keeps the line-end blank", "a = \"x\";\nb = 2;\n", "a=\"x\"; b=2;"},
        {"block comment over lines swallows a string", "/* title \"one\"\n   end */\nt : row { }\n", "t:row{}"},
        {"markers inside strings are text", "v = \"a//b /*c*/\"; // note \"q\"\n", "v=\"a//b /*c*/\"; "},
        {"/*/ opens and closes", "p = 1 /*/ q = 2;\n", "p=1q=2;"},
        {"slash before a string", "x = 1/\"y\"\n", "x=1/\"y\" "},
        {"*/ inside a string does not close", "/* \"a */\" */ k = 1;\n", " k=1; "},
        {"comment between statements", "a = \"1\"; /* b = \"2\"; */ c = \"3\";\n", "a=\"1\"; c=\"3\"; "},
        {"*/ outside a comment is text", "k = \"v\"; */ z\n", "k=\"v\"; */ z "},
        {"blanks collapse after a string", "\"x\" a  b\n", "\"x\" a b "},
        {"slash at the end of a line", "a/\n*b*/c\n", "a/*b*/c"},
        {"indented comment line", "a = \"1\";\n   /* c */\nb = 2;\n", "a=\"1\";b=2;"},
        {"stepped-over blank stays at the end", "a = \"1\";\n   \n", "a=\"1\"; "},
        {"string spanning lines keeps its line feed", "a = \"abc\ndef\";\n", "a=\"abc\ndef\"; "},
        {"string spanning lines keeps its indentation", "a = \"abc\n   def\";\n", "a=\"abc\n   def\"; "},
        {"a tab is not a blank", "\tk\t=\t5;\n", "\tk\t=\t5;"},
        {"a line comment stays a comment however long", longComment, "a=\"x\"; "},
        {"a line comment separates like a blank", "a = \"1\"; b//c\nd = 2;\n", "a=\"1\"; b d=2;"},
        {"a block comment separates like a blank", "a = \"1\"; b/*c*/d;\n", "a=\"1\"; b d; "},
        {"every closer and replacer after a string", "a = \"x\"; : b { c } d = e ; f\n", "a=\"x\";:b{c}d=e; f "},
        {"bytes of no class after a string", "k = \"v\";" + plain.text + "  \n", "k=\"v\";" + plain.compacted + " "},
        {"escaped quote inside a string", "a = \"x\\\" } y\"; b = 1;\n", "a=\"x\\\" } y\"; b=1; "},
        {"escaped backslash closes the string", "a = \"C:\\\\\"; b = 1;\n", "a=\"C:\\\\\"; b=1; "},
        {"backslash outside a string", "k = \"1\"; \\\"x  y\"\n", "k=\"1\"; \\\"x  y\" "},
        {"'/' and '*' alone are text", "k = \"1\"; a / b * c\n", "k=\"1\"; a / b * c "},
    }, {"words join in a first segment", "/*/ opens and closes", "*/ inside a string does not close",
        "slash at the end of a line"});
}

// A blank is dropped before a parenthesis but kept after one, so "( a ) ( b )" gives "( a)( b)". A
// line end counts as a blank under the same rule: between "(x)" and "(y)" it disappears, at the
// end of the text it stays, and a last line without a line feed gets none. No labels are passed as
// exceptions, so each of these rows must also satisfy the verifier.
TEST(LispRules, CompactTheWorkedExamples)
{
    // The form "(b c)" stands more than 600 bytes into the comment's line. Were the comment
    // forgotten partway, the form would show up between (a) and (d).
    const std::string longComment = "(a) ; " + std::string(600, 'c') + " (b c)\n(d)\n";
    // The blanks, ';' and '(' in the middle, from byte 305 on, would be squeezed or taken for a
    // comment if the open string were forgotten. The expected text is therefore the input itself
    // with only its line feed turned into a blank.
    const std::string longString = "(s \"" + std::string(300, 'x') + "  ;  (" + std::string(300, 'y') + "\")\n";
    // The blank, parentheses, comment opener and the bytes that end text or
    // a line or open a string.
    const PlainBytes plain = plainBytesOf(std::string(" ();\"\n\x1a", 8));
    expectWorkedExamples(lispRules, {
        {"blanks before parentheses", "(defun f ( x )  ( + x 1 ) )\n", "(defun f( x)( + x 1)) "},
        {"comments and indented comments",
         "; header comment\n(setq a 1) ; set a\n   ; indented comment\n(setq b 2)\n", "(setq a 1)(setq b 2) "},
        {"string spanning lines keeps its line feed", "(setq msg \"Hello\n  world\")\n",
         "(setq msg \"Hello\n  world\") "},
        {"';' inside a string is text", "(princ \"a;b\") ; note\n", "(princ \"a;b\") "},
        {"a comment separates like a blank", "(list a;first\nb)\n", "(list a b) "},
        {"comment then indentation", "a;c\n  b\n", "a b "},
        {"empty lines", "(x)\n\n\n(y)\n", "(x)(y) "},
        {"blank at the start of the output", "\n  foo\n", " foo "},
        {"blanks between strings", "(a \"x\" \"y\" )\n", "(a \"x\" \"y\") "},
        {"escaped quotes", "(setq s \"say \\\"hi\\\"\")\n", "(setq s \"say \\\"hi\\\"\") "},
        {"parenthesis inside a spanning string", "(princ \"abc\n(def)\")\n", "(princ \"abc\n(def)\") "},
        {"escaped backslash closes the string", "(princ \"x\\\\\") ; c\n(f)\n", "(princ \"x\\\\\")(f) "},
        {"a tab is not a blank", "(a\t b)\n", "(a\t b) "},
        {"last line without line feed", "(a b)", "(a b)"},
        {"a comment stays a comment however long", longComment, "(a)(d) "},
        {"a string crossing the piece edge is copied", longString, longString.substr(0, longString.size() - 1) + " "},
        {"bytes of no class", "(a" + plain.text + "  )\n", "(a" + plain.compacted + ") "},
        {"blank after each parenthesis stays", "( a ) ( b )\n", "( a)( b) "},
        {"backslash outside a string", "(f x\\\"y  z\")\n", "(f x\\\"y  z\") "},
    });
}

// Rows that must come out the same whatever the piece size: each is also
// compacted with pieces of 1 to 40 bytes, so that every marker and quote
// stands astride a piece edge somewhere.
void expectAtEveryPieceSize(const CompactionRules& rules, const std::vector<WorkedExample>& examples,
                            const std::set<std::string>& losingTokens = {})
{
    // The default limits come first, together with the verifier. The loop below compares output
    // only, as the verifier's answer depends on the row's texts and not on the piece size.
    expectWorkedExamples(rules, examples, losingTokens);
    for (const WorkedExample& example : examples) {
        SCOPED_TRACE(example.label);
        for (unsigned piece = 1; piece <= 40; ++piece) {
            PassLimits limits{piece, 200, piece + 2, false};
            // ASSERT leaves the function at the first size that differs, so one broken row does
            // not report up to 40 failures; the rows after it are not tried at small sizes either.
            ASSERT_EQ(compactBytes(rules, example.input, limits).output, example.output) << "pieces of " << piece;
        }
    }
}

TEST(DclRules, QuotesInsideComments)
{
    // The quote has no partner, and the closer stands over 600 bytes after it. What the quote
    // means can't be settled from a piece of 40 bytes, so this row needs the text that lies ahead.
    const std::string longLine = "/* " + std::string(600, 'c') + " \" " + std::string(600, 'q') + " */ k = 1;\n";
    expectAtEveryPieceSize(dclRules, {
        {"a lone quote does not hide the comment's end",
         "/* the \"OK\" button; a lone \" quote */\nd : dialog { }\n", " d:dialog{}"},
        {"an unterminated string ends at the first */", "/* 12\" wide */ k = 1;\n", " k=1; "},
        {"an unterminated string does not go on", "/* one \"\ntwo \" three */ k = 1;\n", " k=1; "},
        {"a string that closes hides its */", "/* \"a */\" */ k = 1;\n", " k=1; "},
        {"an odd quote before a string hides the */", "/* a \" b */ y = \"z\";\nc = 1;\n", ""},
        {"after the comment's end a quote opens a string", "/* 1\" */ k = \\\"v;\n", " k=\\\"v;\n"},
        {"an escaped quote does not close the string", "/* x\" \\\" */ k = 1;\n", " k=1; "},
        {"a quote in a line comment opens no string", "a = \"1\"; // it\"s\nb = 2;\n", "a=\"1\"; b=2;"},
        {"*/ inside a string outside comments is text", "k = \"a */ b\"; c = 1;\n", "k=\"a */ b\"; c=1; "},
        {"CR LF in an unterminated string", "/* 5\" */ a = 1;\r\nb = 2;\r\n", " a=1; b=2;"},
        {"the string longer than a piece", longLine, " k=1; "},
    }, {"a string that closes hides its */", "an odd quote before a string hides the */",
        // The source ends inside the string that the quote after the
        // comment opens.
        "after the comment's end a quote opens a string"});
}

// The opener's bar can't serve the closer too: ";|;" stays open up to the next "|;", while ";||;"
// is complete. If no closer can be reached, the opener acts as a plain line comment and the next
// line is code again. A NUL hides a closer on the rest of its line only, whereas nothing after
// Ctrl-Z is seen.
TEST(LispRules, InlineComments)
{
    // The comment runs over a line feed and has a lone quote in its second line, with over 1000
    // bytes between opener and closer. Neither the quote nor the length may keep the closer from
    // being found.
    const std::string longComment = "(a ;|" + std::string(700, 'c') + "\n\"" + std::string(300, 'd') + "|; b)\n";
    expectAtEveryPieceSize(lispRules, {
        {"an inline comment in a form", "(setq a 1 ;| note |; b 2)\n", "(setq a 1 b 2) "},
        {"it separates like a blank", "(a;|x|;b)\n", "(a b) "},
        {"its blank is replaced by a parenthesis", "(a ;|x|; )\n", "(a) "},
        {"over lines", ";|\n  units (m & mm)\n|;\n(princ 7)\n", "(princ 7) "},
        {"without a closer it is a line comment", "(a) ;| b\n(c)\n", "(a)(c) "},
        {"it ends at the first closer", ";| box |\n(c)\n;| x |;(d)\n", "(d) "},
        {";|; does not close itself", "(a ;|; b |; c)\n", "(a c) "},
        {";||; is a whole comment", "(a ;||; c)\n", "(a c) "},
        {"a quote inside opens no string", "(a ;| it\"s |; b)\n", "(a b) "},
        {"a quote in a line comment", "(a) ; it\"s\n(b)\n", "(a)(b) "},
        {";| inside a string is text", "(princ \";| x\") ;| y |; (z)\n", "(princ \";| x\")(z) "},
        {";| inside a line comment is text", "(a) ; x ;| y\n(b) |; (c)\n", "(a)(b) | "},
        {"CR LF lines inside", ";|\r\n x\r\n|;(a)\r\n", "(a) "},
        {"no closer after Ctrl-Z", "(a) ;| b\x1a |;\n", "(a) "},
        {"no closer after a NUL on its line", std::string("(a) ;| b\0 |;\n(c)\n", 18), "(a)(c) "},
        {"a closer after a NUL's line", std::string("(a) ;| b\0 x\n|; (c)\n", 20), "(a)(c) "},
        {"a comment longer than a piece", longComment, "(a b) "},
    });
}

// The whole command line on a small directory: transcript and files.
TEST(Tools, CompactADirectoryInAPipe)
{
    struct File {
        std::string name;
        std::string contents;
        std::string report;     // its line of the transcript; empty: not matched
        std::string output;     // name of the compacted copy
        std::string compacted;
    };
    // The figures follow from the byte counts. The first line of path.dcl is 23 of 31 bytes, so 74
    // percent is shown and then 100; its copy has 13 bytes, 18 fewer, which is 58.1 percent. A
    // file of one line, like ok.dcl, goes straight to 100. The pattern in capitals must match
    // names in small letters.
    const struct {
        const char* tool;
        std::string program;
        const char* spec;
        const char* extension;
        std::vector<File> files;
    } runs[] = {
        {"SLIMDLG", slimdlgPath(), "*.dcl", "dcx",
         {{"ok.dcl", "ok : button { label = \"OK\"; } // the button\n",
           "\nCompressing ok.dcl to ok.dcx %100, reduced by 50.0%.", "ok.dcx", "ok:button{label=\"OK\";}"},
          {"path.dcl", "p = \"C:\\\\\"; /* gone */\n q = 1;\n",
           "\nCompressing path.dcl to path.dcx % 74100, reduced by 58.1%.", "path.dcx", "p=\"C:\\\\\";q=1;"},
          {"notes.txt", "not matched\n", "", "", ""}}},
        {"SLIMEXPR", slimexprPath(), "*.LSP", "lsx",
         {{"one.lsp", "(defun one ()\n  1) ; one\n", "\nCompressing one.lsp to one.lsx % 56100, reduced by 36.0%.",
           "one.lsx", "(defun one() 1) "},
          {"two.lsp", "(princ \"a\nb\")\n", "\nCompressing two.lsp to two.lsx % 71100, reduced by 0.0%.", "two.lsx",
           "(princ \"a\nb\") "}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.tool);
        ScratchDirectory scratch;
        for (const File& file : run.files)
            writeFile(scratch.file(file.name), file.contents);
        // The reports are joined in the order in which listDirectory gives the names, so the rows
        // need not be sorted. The program has to visit the files in that same order for the
        // transcripts to agree.
        std::string expected = bannerOf(run.tool);
        for (const std::string& name : listDirectory(scratch.path()))
            for (const File& file : run.files)
                if (file.name == name)
                    expected += file.report;
        // Each report begins with its line feed instead of ending with one, so the last line still
        // needs its own.
        expected += "\n";
        RunResult result = runProgram(run.program, {run.program, run.spec, run.extension}, {scratch.path(), {}, ""});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, expected);
        for (const File& file : run.files) {
            // An empty output name marks a file that the pattern must pass over.
            if (!file.output.empty()) {
                EXPECT_EQ(readFile(scratch.file(file.output)), file.compacted) << file.output;
            }
        }
        std::size_t outputs = 0;
        for (const File& file : run.files)
            outputs += file.output.empty() ? 0 : 1;
        // For the DCL run this is three files and two copies, five in all. A temporary file left
        // behind or a copy of notes.txt would raise the count.
        EXPECT_EQ(listDirectory(scratch.path()).size(), run.files.size() + outputs) << "no other file is written";
    }
}

} // namespace
