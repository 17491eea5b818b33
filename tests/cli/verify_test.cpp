// --verify on the real tools: every limit of the rules a user could meet,
// and every source left open at its end, is caught, named and kept from
// replacing the previous copy; sources the rules keep the meaning of pass
// and give the copies a plain run gives.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using cli::Tool;

namespace {

// A source that --verify must refuse. The message is compared whole, from behind "Error, " to the
// end of its line, so a different line number or quoted word fails the case.
struct CaughtCase {
    const char* label;
    Tool tool;
    std::string source;
    std::string message;   // after the file's report
};

// Nothing is put between the repeats, so the caller brings the line break inside the text.
std::string repeated(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// Lines enough for a source long enough that its copy is read beside it,
// on a thread of its own.
constexpr int longSourceLines = 300000;

TEST(Verify, CatchesEveryLimitAndOpenEndKeepingThePreviousCopy)
{
    const std::string longLines = std::to_string(longSourceLines + 1);
    const std::vector<CaughtCase> cases = {
        {"DCL: words before the first string run together", cli::slimdlg(), "a b = \"x\";\n",
         "the copy of 'A.SRC' does not read as its source: line 1, 'a' became 'ab'."},
        {"DCL: the indentation takes back the line end's blank", cli::slimdlg(), "a = \"x\" b\n    c = 1;\n",
         "the copy of 'A.SRC' does not read as its source: line 1, 'b' became 'bc'."},
        {"DCL: words across lines before a string", cli::slimdlg(), "k = 1;\nc\nd = \"y\";\n",
         "the copy of 'A.SRC' does not read as its source: line 2, 'c' became 'cd'."},
        {"DCL: an odd quote in a block comment before a string", cli::slimdlg(),
         "a = 1;\n/* a \" b */ y = \"z\";\nc = 1;\n",
         "the copy of 'A.SRC' does not read as its source: line 2, 'y' became 'end of file'."},
        {"DCL: a string that closes in a block comment", cli::slimdlg(), "/* \"a */\" */ k = 1;\n",
         "the copy of 'A.SRC' does not read as its source: line 1, '\" */ k = 1;\\n' became 'k'."},
        {"DCL: a '/' at a line's end and a '*' at the next line's start", cli::slimdlg(), "a/\n*b*/c\n",
         "the copy of 'A.SRC' does not read as its source: line 1, '/' became 'c'."},
        {"DCL: an unclosed string", cli::slimdlg(), "a = 1;\nb = \"x;\nc = 2;\n",
         "'A.SRC' ends inside a string opened on line 2."},
        {"DCL: an unclosed block comment", cli::slimdlg(), "a = 1;\n\n/* x\n",
         "'A.SRC' ends inside a comment opened on line 3."},
        {"LISP: an unclosed string", cli::slimexpr(), "(f)\n(princ \"x)\n(g)\n",
         "'A.SRC' ends inside a string opened on line 2."},
        {"DCL: words that run together after two megabytes", cli::slimdlg(),
         repeated("k = \"v\";\r\n", longSourceLines) + "a b = \"x\";\n" + repeated("k = 1;\n", 1000),
         "the copy of 'A.SRC' does not read as its source: line " + longLines + ", 'a' became 'ab'."},
        {"LISP: an unclosed string after two megabytes", cli::slimexpr(),
         repeated("(f \"v\")\n", longSourceLines) + "(princ \"x)\n(g)\n",
         "'A.SRC' ends inside a string opened on line " + longLines + "."},
    };
    // A.SRC is the bad source and B.SRC the tool's own sample, both picked by the pattern ?.SRC.
    // One run so shows the refusal and that it stops nothing else; the exit status is 1 although
    // B.SRC succeeds.
    for (const CaughtCase& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeFile(scratch.file("A.SRC"), test.source);
        writeFile(scratch.file("A.OUT"), "the previous copy");
        writeFile(scratch.file("B.SRC"), test.tool.source);
        RunResult run = cli::runTool(test.tool, scratch, {"--verify", "?.SRC", "OUT"});
        EXPECT_EQ(run.exitCode, 1);
        std::size_t line = run.output.find("\nCompressing A.SRC to A.OUT %");
        // The offsets below are counted from this position, so nothing after it makes sense when
        // the report is missing.
        ASSERT_NE(line, std::string::npos) << run.output;
        std::size_t end = run.output.find('\n', line + 1);
        // Cuts out the report without the line breaks around it. It must end in "%.", where the
        // line of a verified copy goes on with ", verified.".
        std::string report = run.output.substr(line + 1, end - line - 1);
        EXPECT_EQ(report.substr(report.size() - 2), "%.") << report;
        // The slice starts with the line break that closes the report and stops before the next
        // one, so the error has to be the very next line.
        EXPECT_EQ(run.output.substr(end, run.output.find('\n', end + 1) - end), "\n  Error, " + test.message);
        // The run went on with the next file.
        EXPECT_NE(run.output.find("Compressing B.SRC to B.OUT "), std::string::npos);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), "the previous copy");
        EXPECT_EQ(readFile(scratch.file("B.OUT")), test.tool.compacted);
        // The exact list also catches a temporary file left behind. It is sorted because a
        // folder's listing has no fixed order.
        EXPECT_EQ(cli::sorted(listDirectory(scratch.path())),
                  (std::vector<std::string>{"A.OUT", "A.SRC", "B.OUT", "B.SRC"}));
    }
}

std::string exampleFile(const std::string& name)
{
    // Binary mode hands over the bytes as stored, line ends included. A file that doesn't open
    // gives an empty text.
    std::ifstream in(std::string(SLIM_TEST_EXAMPLES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// All the bytes of a literal, its NULs too.
template <std::size_t size>
std::string withNuls(const char (&bytes)[size])
{
    // size counts the literal's closing NUL, which is left off. The length has to be passed, since
    // a string built from the pointer alone ends at its first NUL: withNuls("a\0b") has size 4 and
    // gives 3 bytes.
    return std::string(bytes, size - 1);
}

// No expected copy is listed here; a plain run on the same source supplies it.
struct PassingCase {
    const char* label;
    Tool tool;
    std::string source;
};

TEST(Verify, PassesWhatTheRulesKeepAndWritesWhatAPlainRunWrites)
{
    // Some of these only look open: a quote behind a Ctrl-Z lies past the end of the text, and a
    // quote in a line comment opens no string. Verifying must not report either.
    const std::vector<PassingCase> cases = {
        {"examples/export.dcl", cli::slimdlg(), exampleFile("export.dcl")},
        {"examples/greeting.dcl", cli::slimdlg(), exampleFile("greeting.dcl")},
        {"examples/greeting.lsp", cli::slimexpr(), exampleFile("greeting.lsp")},
        {"examples/paths.lsp", cli::slimexpr(), exampleFile("paths.lsp")},
        {"DCL: the sample of CR LF lines", cli::slimdlg(), cli::slimdlg().source},
        {"DCL: a string of CR LF lines", cli::slimdlg(), "a = \"x\r\n y\";\r\nb = 2;\r\n"},
        {"DCL: CR CR LF inside a string", cli::slimdlg(), "a = \"x\r\r\ny\";\n"},
        {"DCL: a Ctrl-Z ends the text", cli::slimdlg(), "a = 1;\n\x1a b c \"d\n"},
        {"DCL: NUL lines", cli::slimdlg(), withNuls("a = 1;\0 b c\n\0\nd = \"x\0y\nz\";\n")},
        {"DCL: tabs", cli::slimdlg(), "\tk\t=\t5;\n"},
        {"DCL: a quote in a line comment", cli::slimdlg(), "a = \"1\"; // it\"s\nb = 2;\n"},
        {"LISP: CR LF lines and a string over them", cli::slimexpr(), "(princ \"a\r\nb\")\r\n(f) ; c\r\n"},
        {"LISP: CR CR LF inside a string", cli::slimexpr(), "(princ \"x\r\r\ny\")\n"},
        {"LISP: a Ctrl-Z ends the text", cli::slimexpr(), "(a)\x1a (b \"c\n"},
        {"LISP: NUL lines", cli::slimexpr(), withNuls("(a b\0 c)\n\0\n(d \"x\0y\nz\")\n")},
        {"LISP: inline comments and a box line", cli::slimexpr(),
         ";| box |\n(setq a 1 ;| note\n \"x |; b 2)\n;| end |\n"},
        {"LISP: |...| names read alike on both sides", cli::slimexpr(), "(setq |a   b| 1)\n"},
        {"LISP: #\\; read alike on both sides", cli::slimexpr(), "(list #\\; x)\n(y)\n"},
        {"an empty file", cli::slimexpr(), ""},
        {"DCL: two megabytes", cli::slimdlg(), repeated(exampleFile("export.dcl"), 2000)},
        {"LISP: two megabytes of CR LF lines", cli::slimexpr(),
         repeated("(setq a \"x\r\n y\") ;| c |; (b)\r\n", 60000)},
    };
    for (const PassingCase& test : cases) {
        SCOPED_TRACE(test.label);
        // Each run gets its own folder. Only the verified one starts with a previous copy, so
        // equal A.OUT files at the end prove that it was replaced.
        ScratchDirectory plain, verified;
        writeFile(plain.file("A.SRC"), test.source);
        writeFile(verified.file("A.SRC"), test.source);
        writeFile(verified.file("A.OUT"), "the previous copy");
        RunResult expected = cli::runTool(test.tool, plain, {"A.SRC", "OUT"});
        RunResult run = cli::runTool(test.tool, verified, {"--verify", "A.SRC", "OUT"});
        EXPECT_EQ(run.exitCode, 0);
        std::size_t reportStart = expected.output.find("\nCompressing");
        ASSERT_NE(reportStart, std::string::npos) << "status " << expected.exitCode << ": " << expected.output;
        std::string report = expected.output.substr(reportStart);
        ASSERT_EQ(report.substr(report.size() - 3), "%.\n");
        // The verified report is the plain one with its full stop and line break traded for the
        // new ending: "40%." would turn into "40%, verified.". Comparing the whole output, banner
        // included, leaves no room for an extra line.
        EXPECT_EQ(run.output, bannerOf(test.tool.name) + report.substr(0, report.size() - 2) + ", verified.\n");
        EXPECT_EQ(readFile(verified.file("A.OUT")), readFile(plain.file("A.OUT")));
        EXPECT_EQ(cli::sorted(listDirectory(verified.path())), (std::vector<std::string>{"A.OUT", "A.SRC"}));
    }
}

TEST(Verify, RefusesACopyThatWouldBeWrittenInPlace)
{
    // Where the folder takes no new file, a plain run writes the older copy
    // in place; a verified one can't check a copy before it replaces it.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        // Other users may enter and read the folder but add no file to it, which is the condition
        // this test needs.
        chmod(scratch.path().c_str(), 0755);
        if (!cli::nobodyCanRun(tool, scratch))
            GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
        writeFile(scratch.file("A.SRC"), tool.source);
        writeFile(scratch.file("A.OUT"), "an older copy");
        // The old copy itself is open to writing by anyone, so the refusal can't come from the
        // file's own mode. chmod sets these bits whatever the umask held back at creation.
        chmod(scratch.file("A.OUT").c_str(), 0666);
        RunResult run = cli::runAsNobody(tool, scratch, {"--verify", "A.SRC", "OUT"});
        EXPECT_EQ(run.output, bannerOf(tool.name) + "\nCompressing A.SRC to A.OUT \n  Error, can't open 'A.OUT' for output.\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), "an older copy");
    }
}

std::string withoutCarriageReturns(std::string text)
{
    // remove only moves the kept characters forward and returns their new end; erase then cuts off
    // what is left. Messages with CR LF and LF line ends compare alike after this.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(Verify, FilterHoldsTheCopyUntilItReadsAsItsSource)
{
    const struct {
        const char* label;
        Tool tool;
        std::string source;
        // An empty text marks a case that must succeed and picks the branch taken below.
        std::string messages;   // on standard error, after the command's name
    } cases[] = {
        {"a copy that reads as its source", cli::slimdlg(), cli::slimdlg().source, ""},
        {"a LISP copy that reads as its source", cli::slimexpr(), "(a  \"b\r\r\nc\")\r\n", ""},
        {"words run together", cli::slimdlg(), "k = 1;\na b = \"x\";\n",
         ": Error, the copy of '-' does not read as its source: line 2, 'a' became 'ab'.\n"},
        {"an open string", cli::slimexpr(), "(a)\n(b \"c\n", ": Error, '-' ends inside a string opened on line 2.\n"},
    };
    for (const auto& test : cases) {
        // Standard input through a pipe, and a file standard input is read
        // in place from.
        for (const char* feed : {"cat A.SRC | ", ""}) {
            SCOPED_TRACE(std::string(test.label) + (*feed != '\0' ? ", through a pipe" : ", from a file"));
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), test.source);
            // The quotes hold a tool path with blanks together. In the piped form the shell
            // returns the status of the last command, which is the tool and not cat. The copy and
            // the messages go to separate files so that each can be compared alone.
            std::string command = std::string(feed) + shellRunnerFor(test.tool.path) + "'" + test.tool.path
                                  + "' --verify -" + (*feed != '\0' ? "" : " < A.SRC") + " > A.OUT 2> A.ERR";
            RunResult run = runProgram("/bin/sh", {"/bin/sh", "-c", command}, RunOptions{scratch.path(), {}, ""});
            // The expected copy comes from a plain run on a named file, so the filter has to give
            // the same bytes.
            ScratchDirectory plain;
            writeFile(plain.file("A.SRC"), test.source);
            cli::runTool(test.tool, plain, {"A.SRC", "OUT"});
            // Messages start with the command's name without folder or .exe: "/b/slimdlg.exe"
            // becomes "slimdlg". Where there is no slash or no .exe, the search finds nothing and
            // that step keeps the name whole.
            std::string command0 = test.tool.path.substr(test.tool.path.find_last_of("/\\") + 1);
            command0 = command0.substr(0, command0.find(".exe"));
            if (test.messages.empty()) {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(readFile(scratch.file("A.OUT")), readFile(plain.file("A.OUT")));
                EXPECT_EQ(readFile(scratch.file("A.ERR")), "");
            } else {
                EXPECT_EQ(run.exitCode, 1);
                // The shell creates A.OUT before the tool starts, so an empty file means that no
                // byte of the refused copy reached standard output.
                EXPECT_EQ(readFile(scratch.file("A.OUT")), "");
                EXPECT_EQ(withoutCarriageReturns(readFile(scratch.file("A.ERR"))), command0 + test.messages);
            }
        }
    }
}

} // namespace
