// The batch driver of both tools, run as built on real files in scratch
// directories: command line, banner and usage, which files a pattern
// finds, the refusals that keep a run from damaging its own files, the
// 500-name table, directory parts, links, long names, and a console that
// stops listening.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using cli::Expected;
using cli::Fate;
using cli::Tool;

// sameName and tooMany open with a newline and leave their line unended, so several can follow one
// another and the test adds one closing newline. noFiles carries its own, being all that follows
// the banner.
const std::string noFiles = "\nNo files were found matching file spec.\n";
const std::string sameName = "\nError - Input and output files cannot have the same name.";
const std::string tooMany = "\nError - More than 500 files match the file spec, only the first 500 were processed.";

// Holds its own closing newline, so banner plus usage is the entire output and a test can compare
// for equality.
std::string usageOf(const std::string& toolName)
{
    return "\nInvalid command line syntax. Proper syntax is:\n\n  " + toolName
           + " input_file_spec new_file_extension\n";
}

// What a run over the scratch directory that ends normally prints.
std::string wholeRun(const Tool& tool, const ScratchDirectory& scratch, const std::vector<Expected>& names)
{
    // The directory is listed when this is called, which the tests do after the run. The new
    // outputs are then in the listing too, but pairLines passes over entries that names doesn't
    // hold. The sources must keep their relative order while outputs are added.
    return bannerOf(tool.name) + cli::pairLines(tool, "", listDirectory(scratch.path()), names) + "\n";
}

// Pads to three digits: "Y", 7, ".A" gives "Y007.A". With a one-letter prefix and numbers below
// 1000 the base is always four bytes, which the tests rely on when they cut it out with substr(0,
// 4).
std::string numbered(const std::string& prefix, int number, const std::string& suffix)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return prefix + digits + suffix;
}

// target is stored as given, so a relative one counts from the link's own directory, and it need
// not exist. A failing ASSERT leaves only this helper: the test is marked failed, yet its caller
// goes on.
void makeLink(const std::string& target, const std::string& path)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Opening a FIFO for reading blocks until a writer comes, so a test that makes one has to limit
// the time of its run.
void makeFifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

// Makes one level only, so a parent has to be made first: "sub" before "sub/deeper" in a list of
// directories.
void makeDirectory(const std::string& path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// Each case starts in a fresh directory with one source that "*.*" would match. That the listing
// still holds only this file shows that the run ended before any output was made.
TEST(CommandLine, UsageWithFewerThanTwoArguments)
{
    const struct {
        const char* label;
        std::vector<std::string> arguments;
    } cases[] = {
        {"no argument", {}},
        {"only the file pattern", {"*.*"}},
        {"only an empty argument", {""}},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file("A." + tool.extension), tool.source);
            // The name in the usage text is the tool's own, not the one it was started under.
            std::vector<std::string> argv{"renamed-tool"};
            // argv[0] goes first and the case's arguments after it, so an empty argument list
            // still gives the tool a name to be started under.
            argv.insert(argv.end(), test.arguments.begin(), test.arguments.end());
            RunResult run = runProgram(tool.path, argv, RunOptions{scratch.path(), {}, ""});
            EXPECT_EQ(run.output, bannerOf(tool.name) + usageOf(tool.name));
            // Too few arguments end with status 0, unlike the refusals of a third argument or of a
            // slash in the extension, which end with 1.
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{"A." + tool.extension});
        }
    }
}

// Three matches and one file of another extension. The transcript is built from the directory's
// own listing order, so the test holds on a file system that doesn't list by name.
TEST(CommandLine, CompactsEveryMatchInDirectoryOrder)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        for (const char* base : {"A", "B", "C"})
            writeFile(scratch.file(std::string(base) + "." + tool.extension), tool.source);
        // Holds a valid source, so nothing but the pattern keeps it from being compacted.
        writeFile(scratch.file("NOTES.TXT"), tool.source);
        RunResult run = cli::runTool(tool, scratch, {"*." + tool.extension, "OUT"});
        std::vector<Expected> names{{"A." + tool.extension, Fate::compacted, "A.OUT"},
                                    {"B." + tool.extension, Fate::compacted, "B.OUT"},
                                    {"C." + tool.extension, Fate::compacted, "C.OUT"}};
        EXPECT_EQ(run.output, wholeRun(tool, scratch, names));
        EXPECT_EQ(run.exitCode, 0);
        for (const char* base : {"A", "B", "C"})
            EXPECT_EQ(readFile(scratch.file(std::string(base) + ".OUT")), tool.compacted) << base;
        EXPECT_FALSE(fileExists(scratch.file("NOTES.OUT")));
        // The input is only read: after the run it must still be the sample, byte for byte.
        EXPECT_EQ(readFile(scratch.file("A." + tool.extension)), tool.source);
    }
}

// The transcript and the copy are written out here instead of being taken from the shared sample,
// so a mistake in the sample's own report or compacted text can't hide by agreeing with itself.
TEST(CommandLine, TranscriptOfOneFileInAPipe)
{
    ScratchDirectory scratch;
    Tool tool = cli::slimdlg();
    writeFile(scratch.file("A.DCL"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"*.DCL", "DCX"});
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + "\nCompressing A.DCL to A.DCX % 26 58 89 92, reduced by 43.4%.\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("A.DCX")), "name:tile{height=15;width=20;}");
}

TEST(CommandLine, HelpIsTheHelpWhateverFollows)
{
    // Options come first: -h and --help ask for the help, whatever follows
    // them; a file spec spelt like them needs -- before it.
    for (const Tool& tool : cli::bothTools()) {
        // The help spells the command in lower case, while tool.name is the upper-case spelling
        // that the banner is made from.
        std::string command = tool.name == "SLIMDLG" ? "slimdlg" : "slimexpr";
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(tool.name + ": " + help);
            ScratchDirectory scratch;
            // A file really called "--help" or "-h" lies in the directory, so a tool that took the
            // word for a file spec would find a match and write an output.
            writeFile(scratch.file(help), tool.source);
            for (const std::vector<std::string>& arguments :
                 {std::vector<std::string>{help}, std::vector<std::string>{help, "OUT"}}) {
                RunResult run = cli::runTool(tool, scratch, arguments);
                // rfind from position 0 tests for a prefix: only the first line of the help is
                // fixed here, and the text after it may change freely.
                EXPECT_EQ(run.output.rfind("Usage: " + command + " [OPTION]... FILESPEC EXTENSION\n", 0), 0u)
                    << run.output;
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{help});
            }

            // After "--" the same word is a file spec. It has no dot, so the extension is appended
            // to the whole name and "--help" becomes "--help.OUT".
            RunResult asSpec = cli::runTool(tool, scratch, {"--", help, "OUT"});
            std::string output = std::string(help) + ".OUT";
            EXPECT_EQ(asSpec.output, bannerOf(tool.name) + "\nCompressing " + help + " to " + output + " "
                                         + tool.report + "\n");
            EXPECT_EQ(asSpec.exitCode, 0);
            EXPECT_EQ(readFile(scratch.file(output)), tool.compacted);
        }
    }
}

// The example in the message uses the tool's own usual extensions, so the expected text is chosen
// by the tool's name.
std::string moreThanTwo(const Tool& tool)
{
    return "\nError - More than two arguments: quote the file spec, as in "
           + std::string(tool.name == "SLIMDLG" ? "slimdlg '*.dcl' dcx" : "slimexpr '*.lsp' lsx") + "\n";
}

// The extension is shown as it was typed, path and all: "x/../../evil" appears whole between the
// quotes.
std::string slashInExtension(const std::string& extension)
{
    return "\nError - The extension '" + extension + "' holds a '/'.\n";
}

// Every case must leave the two sources and the empty directory x just as they were, whichever
// message it ends with.
TEST(CommandLine, RefusedBeforeAnyFileIsTouched)
{
    // Checked in this order, before the search: more than two arguments,
    // then the extension.
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        // Two cases fix the order of the checks. "x/y" with a third argument expects the message
        // about the count, and "a/b" with a pattern that matches nothing expects the one about the
        // slash, not noFiles.
        bool tooMany;                  // else the extension is refused
        std::string extension;
    } cases[] = {
        {"a third argument", {"*.SRC", "X", "extra"}, true, ""},
        {"what a shell makes of an unquoted spec", {"A.SRC", "B.SRC", "OUT"}, true, ""},
        {"an empty third argument", {"*.SRC", "X", ""}, true, ""},
        {"many", {"a", "b", "c", "d", "e", "f"}, true, ""},
        {"more arguments and an extension with a slash", {"*.SRC", "x/y", "z"}, true, ""},
        {"an extension that leaves the directory", {"*.SRC", "x/../../evil"}, false, "x/../../evil"},
        {"an extension that is a slash", {"*.SRC", "/"}, false, "/"},
        {"an extension ending in a slash", {"*.SRC", "OUT/"}, false, "OUT/"},
        {"a slash and no file that matches", {"*.NONE", "a/b"}, false, "a/b"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            makeDirectory(scratch.file("x"));
            writeFile(scratch.file("A.SRC"), tool.source);
            writeFile(scratch.file("B.SRC"), tool.source);
            RunResult run = cli::runTool(tool, scratch, test.arguments);
            EXPECT_EQ(run.output,
                      bannerOf(tool.name) + (test.tooMany ? moreThanTwo(tool) : slashInExtension(test.extension)));
            EXPECT_EQ(run.exitCode, 1);
            // Both sides are sorted, since here only the set of names counts and the listing order
            // is up to the file system.
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({"A.SRC", "B.SRC", "x"}));
            EXPECT_TRUE(listDirectory(scratch.file("x")).empty());
        }
    }
}

// With two arguments the count is right, so nothing can be refused: the first name is the spec and
// the second is taken for the extension, and the run ends with status 0.
TEST(CommandLine, UnquotedSpecWithTheExtensionForgottenStaysATrap)
{
    // Two matches expanded by the shell look like a spec and an extension.
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    writeFile(scratch.file("a.lsp"), tool.source);
    writeFile(scratch.file("b.lsp"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"a.lsp", "b.lsp"});
    // The base "a" is joined by a dot to the whole second argument, "b.lsp", which gives
    // "a.b.lsp". An extension may thus hold dots, though not a slash.
    EXPECT_EQ(run.output, bannerOf(tool.name) + "\nCompressing a.lsp to a.b.lsp " + tool.report + "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("a.b.lsp")), tool.compacted);
}

// Covers what a pattern must pass over: other names, dot-files even when named in full, and
// directories, FIFOs, devices and dangling links that do have a matching name. Each ends with the
// same message and status 1.
TEST(Matching, NoMatchingFile)
{
    const struct {
        const char* label;
        // Fills the fresh scratch directory before the run. Each case has its own function because
        // some need links or directories and not just files.
        std::function<void(const ScratchDirectory&)> prepare;
        std::string pattern;
    } cases[] = {
        {"empty directory", [](const ScratchDirectory&) {}, "*.*"},
        {"other extensions only", [](const ScratchDirectory& s) { writeFile(s.file("A.TXT"), "x"); }, "*.DCL"},
        {"a directory only", [](const ScratchDirectory& s) { makeDirectory(s.file("A.DCL")); }, "*.DCL"},
        {"a dot-file only", [](const ScratchDirectory& s) { writeFile(s.file(".A.DCL"), "x"); }, "*.DCL"},
        {"a dot-file named in full", [](const ScratchDirectory& s) { writeFile(s.file(".A.DCL"), "x"); }, ".A.DCL"},
        {"a dot-file and every name", [](const ScratchDirectory& s) { writeFile(s.file(".profile"), "x"); }, "*"},
        {"a FIFO only", [](const ScratchDirectory& s) { makeFifo(s.file("A.DCL")); }, "*.DCL"},
        {"a dangling link only", [](const ScratchDirectory& s) { makeLink("missing.DCL", s.file("A.DCL")); }, "*.DCL"},
        {"a link to a directory only",
         [](const ScratchDirectory& s) {
             makeDirectory(s.file("sub"));
             // The target is the bare name "sub", which is resolved from the directory that holds
             // the link, here the scratch directory.
             makeLink("sub", s.file("A.DCL"));
         },
         "*.DCL"},
        {"a link to a device only", [](const ScratchDirectory& s) { makeLink("/dev/null", s.file("A.DCL")); }, "*.DCL"},
        {"a name without wildcards that is absent", [](const ScratchDirectory& s) { writeFile(s.file("B.DCL"), "x"); },
         "A.DCL"},
        {"a pattern that names a directory", [](const ScratchDirectory& s) { makeDirectory(s.file("sub")); },
         "sub"},
        {"a directory part that does not exist", [](const ScratchDirectory& s) { writeFile(s.file("A.DCL"), "x"); },
         "nowhere/*.DCL"},
        {"a directory part that is a file", [](const ScratchDirectory& s) { writeFile(s.file("A.DCL"), "x"); },
         "A.DCL/*"},
        {"a longer name only", [](const ScratchDirectory& s) { writeFile(s.file("AB.DCL"), "x"); }, "?.DCL"},
        {"a name with a further extension only", [](const ScratchDirectory& s) { writeFile(s.file("A.DCL.BAK"), "x"); },
         "*.DCL"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            test.prepare(scratch);
            // Taken before the run and compared after it, so a run that finds nothing must also
            // create nothing and remove nothing.
            std::vector<std::string> before = cli::sorted(listDirectory(scratch.path()));
            // A tool that took the FIFO for a file would wait for a writer for ever.
            std::vector<std::string> command{"timeout", "30"};
            // commandFor may give more than one word to start the tool, so all of them are placed
            // after timeout's own and before the tool's arguments.
            for (const std::string& word : commandFor(tool.path))
                command.push_back(word);
            command.insert(command.end(), {test.pattern, "OUT"});
            // When the time is up, timeout itself ends with 124, so a run that hangs fails the
            // check for status 1 below instead of blocking the whole suite.
            RunResult run = runProgram("/usr/bin/timeout", command, RunOptions{scratch.path(), {}, ""});
            EXPECT_EQ(run.output, bannerOf(tool.name) + noFiles);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), before);
        }
    }
}

// bind is what creates the socket's entry in the directory; nothing needs to listen or connect for
// the name to be there with a type that isn't a regular file.
TEST(Matching, SocketIsNotANormalFile)
{
    ScratchDirectory scratch;
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = scratch.file("A.DCL");
    // sun_path is a short fixed array. Strictly less leaves room for the terminator, which is
    // already there because address starts as zeros; a scratch path that is too long stops the
    // test here.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    RunResult run = cli::runTool(cli::slimdlg(), scratch, {"*.DCL", "DCX"});
    close(listener);
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + noFiles);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fileExists(scratch.file("A.DCX")));
}

// Each case names the files that must match. The rest need no check of their own: one extra match
// would add a line to the transcript and break the comparison of the whole output.
TEST(Matching, WildcardsAndLetterCase)
{
    const struct {
        const char* label;
        std::vector<std::string> files;
        std::string pattern;
        std::vector<std::string> matched;
    } cases[] = {
        {"upper-case pattern finds lower-case names", {"a.dcl", "B.DCL", "c.Dcl", "d.txt"}, "*.DCL",
         {"a.dcl", "B.DCL", "c.Dcl"}},
        {"lower-case pattern finds upper-case names", {"a.dcl", "B.DCL", "d.txt"}, "*.dcl", {"a.dcl", "B.DCL"}},
        {"question mark is one character", {"A.DCL", "AB.DCL", "ABC.DCL"}, "??.DCL", {"AB.DCL"}},
        {"star spans dots", {"a.b.DCL", "c.DCL", "d.DCL.x"}, "*.DCL", {"a.b.DCL", "c.DCL"}},
        {"star-dot-star also finds names without a dot", {"MAKEFILE", "A.DCL", "x.y.z"}, "*.*",
         {"MAKEFILE", "A.DCL", "x.y.z"}},
        {"a name without wildcards", {"A.DCL", "B.DCL"}, "a.dcl", {"A.DCL"}},
        {"letters outside A to Z keep their case", {"\xE9.DCL", "\xC9.DCL"}, "\xE9.DCL", {"\xE9.DCL"}},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        for (const std::string& name : test.files)
            writeFile(scratch.file(name), tool.source);
        RunResult run = cli::runTool(tool, scratch, {test.pattern, "OUT"});
        std::vector<Expected> names;
        // The output's base ends at the first dot, so "a.b.DCL" gives "a.OUT". For MAKEFILE find
        // returns npos, substr then takes the whole name, and the output is "MAKEFILE.OUT".
        for (const std::string& name : test.matched)
            names.push_back({name, Fate::compacted, name.substr(0, name.find('.')) + ".OUT"});
        EXPECT_EQ(run.output, wholeRun(tool, scratch, names));
        EXPECT_EQ(run.exitCode, 0);
        for (const Expected& name : names)
            EXPECT_EQ(readFile(scratch.file(name.output)), tool.compacted) << name.output;
    }
}

TEST(Matching, QuestionMarkIsOneUtf8Character)
{
    // On both systems: a name of one letter of two, three or four bytes is
    // one character long. (A byte that is not UTF-8, one character too, is
    // a name only Linux can hold: see the pattern tests of the matcher.)
    const struct {
        std::string pattern;
        std::vector<std::string> matched;
    } cases[] = {
        {"?.lsp", {"a.lsp", "\xC3\xA9.lsp", "\xE2\x82\xAC.lsp", "\xF0\x9F\x98\x80.lsp"}},
        {"??.lsp", {"ab.lsp", "\xC3\xA9\xC3\xA9.lsp"}},
        {"?b.lsp", {"ab.lsp"}},
    };
    Tool tool = cli::slimexpr();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pattern);
        ScratchDirectory scratch;
        // The names before the extension are one or two characters long but one to four bytes: C3
        // A9 twice is four bytes and two characters, F0 9F 98 80 is four bytes and one.
        for (const char* name : {"a.lsp", "ab.lsp", "\xC3\xA9.lsp", "\xC3\xA9\xC3\xA9.lsp", "\xE2\x82\xAC.lsp",
                                 "\xF0\x9F\x98\x80.lsp"})
            writeFile(scratch.file(name), tool.source);
        RunResult run = cli::runTool(tool, scratch, {test.pattern, "lsx"});
        std::vector<Expected> names;
        for (const std::string& name : test.matched)
            names.push_back({name, Fate::compacted, name.substr(0, name.find('.')) + ".lsx"});
        EXPECT_EQ(run.output, wholeRun(tool, scratch, names));
        EXPECT_EQ(run.exitCode, 0);
        for (const Expected& name : names)
            EXPECT_EQ(readFile(scratch.file(name.output)), tool.compacted) << name.output;
    }
}

// The names are compared without regard to the case of A to Z, so "A.DCL" with "dcl" is refused
// even where the file system would hold A.dcl as a second file beside it.
TEST(Refusals, SameNameInAnyMixOfCase)
{
    const struct {
        const char* label;
        std::string name;
        std::string extension;
    } cases[] = {
        {"same letters, same case", "A.DCL", "DCL"},
        {"lower-case extension", "A.DCL", "dcl"},
        {"mixed-case extension", "A.DCL", "dCl"},
        {"lower-case name, upper-case extension", "a.dcl", "DCL"},
        {"mixed case on both sides", "Box.Dcl", "dCL"},
        {"digits and signs", "a1-b.x_9", "X_9"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file(test.name), tool.source);
            // The pattern "*" finds the one file whatever its letters, so only the extension
            // decides the outcome.
            RunResult run = cli::runTool(tool, scratch, {"*", test.extension});
            EXPECT_EQ(run.output, bannerOf(tool.name) + sameName + "\n");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{test.name});
            EXPECT_EQ(readFile(scratch.file(test.name)), tool.source);
        }
    }
}

// A refusal passes on to the next file and leaves the status at 0. The two messages are identical,
// as they hold no file name, so the listing order doesn't matter here.
TEST(Refusals, EveryPairRefusedStillEndsTheRun)
{
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    writeFile(scratch.file("A.DCL"), tool.source);
    writeFile(scratch.file("B.DCL"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"*.DCL", "dcl"});
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + sameName + sameName + "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({"A.DCL", "B.DCL"}));
}

TEST(Refusals, LettersOutsideAToZAreNotFolded)
{
    // Each pair differs only in a byte whose case a folding of every byte
    // (or of bit 0x20) would wrongly ignore.
    const struct {
        const char* label;
        // In each pair the differing bytes are 0x20 apart, as the two cases of an ASCII letter
        // are: '[' is 0x5B and '{' 0x7B, and E9 against C9 is the same step.
        std::string name;
        std::string extension;
    } cases[] = {
        {"Latin-1 e acute against E acute", "A.\xE9", "\xC9"},
        {"UTF-8 e acute against E acute", "A.\xC3\xA9", "\xC3\x89"},
        {"bracket against brace", "A.[", "{"},
        {"at sign against grave accent", "A.@", "`"},
        {"caret against tilde", "A.^", "~"},
        {"backslash against bar", "A.\\", "|"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file(test.name), tool.source);
            // The name itself serves as the pattern, so this also shows that '[', '^' and '\' have
            // no special meaning in a file spec.
            RunResult run = cli::runTool(tool, scratch, {test.name, test.extension});
            std::string output = "A." + test.extension;
            EXPECT_EQ(run.output,
                      bannerOf(tool.name) + "\nCompressing " + test.name + " to " + output + " " + tool.report + "\n");
            EXPECT_EQ(run.exitCode, 0);
            // An ASSERT, so that a missing output is reported as missing and the case doesn't go
            // on to read it.
            ASSERT_TRUE(fileExists(scratch.file(output)));
            EXPECT_EQ(readFile(scratch.file(output)), tool.compacted);
            EXPECT_EQ(readFile(scratch.file(test.name)), tool.source);
        }
    }
}

// With the extension DCL, A.TXT would be written to A.DCL, which the same pattern matched as a
// source. The pair is refused wherever A.DCL stands in the listing, and A.DCL itself is refused as
// its own output.
TEST(Refusals, OutputThatWouldReplaceAnotherMatchedFile)
{
    const struct {
        const char* label;
        std::vector<std::string> files;
        std::string pattern;
        std::string extension;
        // May be in any order: pairLines follows the directory's listing and only looks the fates
        // up here.
        std::vector<Expected> names;
    } cases[] = {
        {"the output is another matched source", {"A.TXT", "A.DCL"}, "*.*", "DCL",
         {{"A.TXT", Fate::wouldOverwrite, "A.DCL"}, {"A.DCL", Fate::sameName, "A.DCL"}}},
        {"the output matches another source in another case", {"A.TXT", "a.dcl"}, "*.*", "DCL",
         {{"A.TXT", Fate::wouldOverwrite, "A.DCL"}, {"a.dcl", Fate::sameName, "a.DCL"}}},
        {"a name without a dot is another source's output", {"MAKE", "MAKE.X"}, "*", "X",
         {{"MAKE", Fate::wouldOverwrite, "MAKE.X"}, {"MAKE.X", Fate::sameName, "MAKE.X"}}},
        {"outputs of the other sources are still written", {"A.TXT", "A.DCL", "B.TXT"}, "*.*", "DCL",
         {{"A.TXT", Fate::wouldOverwrite, "A.DCL"},
          {"A.DCL", Fate::sameName, "A.DCL"},
          {"B.TXT", Fate::compacted, "B.DCL"}}},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        for (const std::string& name : test.files)
            writeFile(scratch.file(name), tool.source);
        RunResult run = cli::runTool(tool, scratch, {test.pattern, test.extension});
        EXPECT_EQ(run.output, wholeRun(tool, scratch, test.names));
        EXPECT_EQ(run.exitCode, 0);
        // All the sources are checked, the refused and the compacted ones alike, since none may be
        // written in any of these cases.
        for (const std::string& name : test.files)
            EXPECT_EQ(readFile(scratch.file(name)), tool.source) << name;
    }
}

TEST(Refusals, UnmatchedFileOfTheOutputNameIsReplaced)
{
    // Only the run's own files are protected: an old copy is what an output is for.
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    writeFile(scratch.file("A.DCL"), tool.source);
    // Differs from the compacted sample, so a run that left the old copy in place would be
    // noticed.
    writeFile(scratch.file("A.DCX"), "an older compacted copy");
    RunResult run = cli::runTool(tool, scratch, {"*.DCL", "DCX"});
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + "\nCompressing A.DCL to A.DCX " + tool.report + "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("A.DCX")), tool.compacted);
}

// Both names are cut at their first dot, so a.v1.dcl and a.v2.dcl each lead to a.X. The first in
// the listing is written and the second refused, also where the outputs differ only in case.
TEST(Refusals, TwoSourcesWithOneOutputName)
{
    const struct {
        const char* label;
        std::string first;
        std::string second;
        std::string firstOutput;
        std::string secondOutput;
    } cases[] = {
        {"same case", "a.v1.dcl", "a.v2.dcl", "a.X", "a.X"},
        {"outputs differ in case only", "a.v1.dcl", "A.v2.dcl", "a.X", "A.X"},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeFile(scratch.file(test.first), tool.source);
        writeFile(scratch.file(test.second), tool.source);
        // Taken before the run, while the two sources are the only files; the order decides which
        // one is expected to win.
        std::vector<std::string> order = cli::inListingOrder(scratch.path(), {test.first, test.second});
        std::string written = order[0] == test.first ? test.firstOutput : test.secondOutput;
        std::string refused = order[0] == test.first ? test.secondOutput : test.firstOutput;
        RunResult run = cli::runTool(tool, scratch, {"*.DCL", "X"});
        std::vector<Expected> names{{order[0], Fate::compacted, written}, {order[1], Fate::wouldOverwrite, refused}};
        EXPECT_EQ(run.output, bannerOf("SLIMDLG") + cli::pairLines(tool, "", order, names) + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file(written)), tool.compacted);
        // Exactly three files may remain. In the second case this proves that the refused output
        // wasn't created under its other spelling, which a case-sensitive file system would allow.
        EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({test.first, test.second, written}));
    }
}

TEST(Links, OutputThatIsTheInputUnderAnotherName)
{
    // Each case makes the output name (A.OUT) lead to the source itself.
    using Source = const std::string&;
    const struct {
        const char* label;
        std::function<void(const ScratchDirectory&, Source)> link;
    } cases[] = {
        {"hard link",
         [](const ScratchDirectory& s, Source source) {
             ASSERT_EQ(link(s.file(source).c_str(), s.file("A.OUT").c_str()), 0);
         }},
        {"symbolic link", [](const ScratchDirectory& s, Source source) { makeLink(source, s.file("A.OUT")); }},
        {"symbolic link through the directory",
         [](const ScratchDirectory& s, Source source) { makeLink("./" + source, s.file("A.OUT")); }},
        {"symbolic link by full path",
         [](const ScratchDirectory& s, Source source) { makeLink(s.file(source), s.file("A.OUT")); }},
        {"chain of two links",
         [](const ScratchDirectory& s, Source source) {
             // A.OUT leads to hop and hop to the source, so looking through one link only would
             // end at a name that isn't the source's. hop itself doesn't match the pattern.
             makeLink(source, s.file("hop"));
             makeLink("hop", s.file("A.OUT"));
         }},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            std::string source = "A." + tool.extension;
            writeFile(scratch.file(source), tool.source);
            test.link(scratch, source);
            RunResult run = cli::runTool(tool, scratch, {"*." + tool.extension, "OUT"});
            // The names A.OUT and the source's differ, so comparing text can't find this: the
            // refusal has to rest on which file the output name leads to.
            EXPECT_EQ(run.output, bannerOf(tool.name) + sameName + "\n");
            EXPECT_EQ(run.exitCode, 0);
            // Opening A.OUT for writing would go through the link and replace the source, so its
            // content is the real proof that the pair was refused in time.
            EXPECT_EQ(readFile(scratch.file(source)), tool.source);
        }
    }
}

// A.X, the output of A.DCL, is made to lead to B.DCL, another source of the run. Only that pair is
// refused; B.DCL goes to B.X, which leads nowhere else.
TEST(Links, OutputThatIsAnotherMatchedFile)
{
    const struct {
        const char* label;
        bool hard;
    } cases[] = {
        {"hard link", true},
        {"symbolic link", false},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeFile(scratch.file("A.DCL"), tool.source);
        writeFile(scratch.file("B.DCL"), tool.source);
        // A hard link shares the file itself and leaves no link to follow, while a symbolic one
        // has to be resolved. The refusal must come out the same for both.
        if (test.hard) {
            ASSERT_EQ(link(scratch.file("B.DCL").c_str(), scratch.file("A.X").c_str()), 0);
        } else {
            makeLink("B.DCL", scratch.file("A.X"));
        }
        RunResult run = cli::runTool(tool, scratch, {"*.DCL", "X"});
        std::vector<Expected> names{{"A.DCL", Fate::wouldOverwrite, "A.X"}, {"B.DCL", Fate::compacted, "B.X"}};
        EXPECT_EQ(run.output, wholeRun(tool, scratch, names));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("B.DCL")), tool.source);
        EXPECT_EQ(readFile(scratch.file("B.X")), tool.compacted);
    }
}

TEST(Links, OutputThatLeadsToAnEarlierOutput)
{
    // Q.X points at P.X, which does not exist until the run writes it (or
    // writes it through Q.X): the second pair must not write it again.
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    writeFile(scratch.file("P.DCL"), tool.source);
    writeFile(scratch.file("Q.DCL"), tool.source);
    makeLink("P.X", scratch.file("Q.X"));
    // Either source may come first. With P first, P.X is written and Q.X leads to it; with Q
    // first, writing through Q.X creates P.X, and P is the one refused.
    std::vector<std::string> order = cli::inListingOrder(scratch.path(), {"P.DCL", "Q.DCL"});
    auto outputOf = [](const std::string& name) { return name.substr(0, 1) + ".X"; };
    RunResult run = cli::runTool(tool, scratch, {"*.DCL", "X"});
    std::vector<Expected> names{{order[0], Fate::compacted, outputOf(order[0])},
                                {order[1], Fate::wouldOverwrite, outputOf(order[1])}};
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + cli::pairLines(tool, "", order, names) + "\n");
    EXPECT_EQ(run.exitCode, 0);
    // Holds in both orders, since either way the single output ends up in P.X.
    EXPECT_EQ(readFile(scratch.file("P.X")), tool.compacted);
    std::error_code ignored;
    // Q.X must still be a link: an output is written through it, not put in its place as a new
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.file("Q.X"), ignored));
}

// The output takes its name and its place from the link, not from the target: L.DCX is written
// beside L.DCL, and store gets no new file.
TEST(Links, MatchedLinkToARegularFileIsFollowed)
{
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    makeDirectory(scratch.file("store"));
    writeFile(scratch.file("store/real.txt"), tool.source);
    makeLink("store/real.txt", scratch.file("L.DCL"));
    RunResult run = cli::runTool(tool, scratch, {"*.DCL", "DCX"});
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + "\nCompressing L.DCL to L.DCX " + tool.report + "\n");
    EXPECT_EQ(run.exitCode, 0);
    std::error_code ignored;
    // is_symlink is also false for a name that doesn't exist, so this check means something only
    // together with the read of L.DCX after it.
    EXPECT_FALSE(std::filesystem::is_symlink(scratch.file("L.DCX"), ignored));
    EXPECT_EQ(readFile(scratch.file("L.DCX")), tool.compacted);
    EXPECT_EQ(readFile(scratch.file("store/real.txt")), tool.source);
}

TEST(LongNames, NamesAndOutputsAtTheirLimits)
{
    // With a dot and three letters these give names of 79, 80 and 81 bytes, just around the
    // limits: slimdlg takes names up to 80 bytes, slimexpr up to 79.
    const std::string n75(75, 'N');
    const std::string n76(76, 'N');
    const std::string n77(77, 'N');
    const struct {
        const char* label;
        Tool tool;
        std::string name;
        std::string extension;
        // The output has a limit of its own, 79 bytes for both tools. A name of 80 bytes thus
        // passes in slimdlg with the extension X, giving 78, but not with DCX, which gives 80.
        Fate fate;
        std::string output;
    } cases[] = {
        {"80-byte name fits slimdlg", cli::slimdlg(), n76 + ".DCL", "X", Fate::compacted, n76 + ".X"},
        {"81-byte name is too long for slimdlg", cli::slimdlg(), n77 + ".DCL", "X", Fate::nameTooLong, ""},
        {"79-byte name fits slimexpr", cli::slimexpr(), n75 + ".LSP", "X", Fate::compacted, n75 + ".X"},
        {"80-byte name is too long for slimexpr", cli::slimexpr(), n76 + ".LSP", "X", Fate::nameTooLong, ""},
        {"255-byte name in slimdlg", cli::slimdlg(), std::string(251, 'L') + ".DCL", "X", Fate::nameTooLong, ""},
        {"255-byte name in slimexpr", cli::slimexpr(), std::string(251, 'L') + ".LSP", "X", Fate::nameTooLong, ""},
        {"79-byte output", cli::slimdlg(), n75 + ".DCL", "DCX", Fate::compacted, n75 + ".DCX"},
        {"80-byte output", cli::slimdlg(), n76 + ".DCL", "DCX", Fate::outputNameTooLong, ""},
        {"80-byte output in slimexpr", cli::slimexpr(), n75 + ".LSP", "LSXX", Fate::outputNameTooLong, ""},
        {"77-byte extension gives 79 bytes", cli::slimdlg(), "A.DCL", std::string(77, 'E'), Fate::compacted,
         "A." + std::string(77, 'E')},
        {"78-byte extension gives 80 bytes", cli::slimdlg(), "A.DCL", std::string(78, 'E'), Fate::outputNameTooLong,
         ""},
        {"long name with a short base", cli::slimdlg(), "AB." + std::string(78, 'x'), "X", Fate::nameTooLong, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeFile(scratch.file(test.name), test.tool.source);
        RunResult run = cli::runTool(test.tool, scratch, {"*", test.extension});
        // The one file is its own listing, so the expected line is built without reading the
        // directory.
        EXPECT_EQ(run.output, bannerOf(test.tool.name)
                                  + cli::pairLines(test.tool, "", {test.name}, {{test.name, test.fate, test.output}})
                                  + "\n");
        EXPECT_EQ(run.exitCode, 0);
        if (test.fate == Fate::compacted) {
            EXPECT_EQ(readFile(scratch.file(test.output)), test.tool.compacted);
        } else {
            // A refused pair must not leave an empty or cut-off output behind, so the source has
            // to be alone.
            EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{test.name});
        }
    }
}

TEST(LongNames, RefusedNameDoesNotStopTheRun)
{
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    // 94 bytes, over the limit for a name.
    const std::string longName = std::string(90, 'L') + ".DCL";
    // As a name its 74 bytes fit. With the nine letters of EXTENSION the output would have 70 + 1
    // + 9 = 80 bytes, one too many.
    const std::string longOutput = std::string(70, 'O') + ".DCL";
    writeFile(scratch.file("A.DCL"), tool.source);
    writeFile(scratch.file(longName), tool.source);
    writeFile(scratch.file(longOutput), tool.source);
    writeFile(scratch.file("Z.DCL"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"*.DCL", "EXTENSION"});
    std::vector<Expected> names{{"A.DCL", Fate::compacted, "A.EXTENSION"},
                                {longName, Fate::nameTooLong, ""},
                                {longOutput, Fate::outputNameTooLong, ""},
                                {"Z.DCL", Fate::compacted, "Z.EXTENSION"}};
    EXPECT_EQ(run.output, wholeRun(tool, scratch, names));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("A.EXTENSION")), tool.compacted);
    EXPECT_EQ(readFile(scratch.file("Z.EXTENSION")), tool.compacted);
}

// Exactly 500 matches fill the table without going past it: the message about more than 500 must
// not appear, and the status is 0.
TEST(ManyFiles, FiveHundredMatches)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        std::vector<Expected> names;
        for (int i = 0; i < 500; ++i) {
            std::string name = numbered("N", i, "." + tool.extension);
            writeFile(scratch.file(name), tool.source);
            names.push_back({name, Fate::compacted, numbered("N", i, ".OUT")});
        }
        // Ten files that don't match bring the directory to 510 entries, which shows that the
        // limit counts matches and not what the directory holds.
        for (int i = 0; i < 10; ++i)
            writeFile(scratch.file(numbered("T", i, ".TXT")), tool.source);
        RunResult run = cli::runTool(tool, scratch, {"*." + tool.extension, "OUT"});
        EXPECT_EQ(run.output, wholeRun(tool, scratch, names));
        EXPECT_EQ(run.exitCode, 0);
        for (const Expected& name : names)
            ASSERT_EQ(readFile(scratch.file(name.output)), tool.compacted) << name.output;
    }
}

TEST(ManyFiles, FiveHundredAndOneMatches)
{
    // One of them has a name too long for a slot: it still takes its place
    // among the 500.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        std::vector<std::string> created;
        for (int i = 0; i < 500; ++i)
            created.push_back(numbered("N", i, "." + tool.extension));
        // 104 bytes with the dot and extension, too long for both tools.
        created.push_back(std::string(100, 'L') + "." + tool.extension);
        for (const std::string& name : created)
            writeFile(scratch.file(name), tool.source);
        // Which file is the 501st depends on the file system, so the listing is taken before the
        // run and the expectations follow it.
        std::vector<std::string> order = cli::inListingOrder(scratch.path(), created);
        ASSERT_EQ(order.size(), 501u);
        std::vector<Expected> names;
        for (std::size_t i = 0; i < 500; ++i) {
            // Tells the one long name from the others, which have eight bytes, as in "N012.DCL";
            // their first four are the base of the output.
            if (order[i].size() > 80)
                names.push_back({order[i], Fate::nameTooLong, ""});
            else
                names.push_back({order[i], Fate::compacted, order[i].substr(0, 4) + ".OUT"});
        }
        RunResult run = cli::runTool(tool, scratch, {"*." + tool.extension, "OUT"});
        // The message about the limit comes after the lines for the first 500, and the closing
        // newline after that.
        EXPECT_EQ(run.output, bannerOf(tool.name) + cli::pairLines(tool, "", order, names) + tooMany + "\n");
        EXPECT_EQ(run.exitCode, 1);
        // The file past the limit must have no output. When the long name happens to be last there
        // is nothing to look for, as it would have been refused anyway.
        if (order[500].size() <= 80) {
            EXPECT_FALSE(fileExists(scratch.file(order[500].substr(0, 4) + ".OUT"))) << order[500];
        }
        for (const Expected& name : names) {
            if (name.fate == Fate::compacted) {
                ASSERT_EQ(readFile(scratch.file(name.output)), tool.compacted) << name.output;
            }
        }
    }
}

TEST(ManyFiles, MatchPastTheFiveHundredthIsStillProtected)
{
    // Pairs Yk.A / Yk.B with the extension B: Yk.A's output is Yk.B, a file
    // of the run even where it lies past the 500th match. The files are
    // created in an order that puts some Yk.B past the 500th whether the
    // directory lists in creation order, its reverse, or by hash.
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    // The .A and .B of one k share their base, so pair(7, ".A") has pair(7, ".B") as its output.
    auto pair = [](int k, const char* extension) { return numbered("Y", k, extension); };
    // In creation order the .B files of 50 to 99 take places 550 to 599 and their .A files 50 to
    // 99. In reverse order the same holds for 0 to 49. Changing the order or the counts of these
    // loops can undo that.
    for (int k = 0; k < 50; ++k)
        writeFile(scratch.file(pair(k, ".B")), "source B " + std::to_string(k));
    for (int k = 50; k < 100; ++k)
        writeFile(scratch.file(pair(k, ".A")), tool.source);
    for (int i = 0; i < 400; ++i)
        writeFile(scratch.file(numbered("F", i, ".A")), tool.source);
    for (int k = 0; k < 50; ++k)
        writeFile(scratch.file(pair(k, ".A")), tool.source);
    // Each .B holds its own number, so a file that was overwritten, even with another pair's text,
    // is told apart.
    for (int k = 50; k < 100; ++k)
        writeFile(scratch.file(pair(k, ".B")), "source B " + std::to_string(k));

    std::vector<std::string> order = listDirectory(scratch.path());
    ASSERT_EQ(order.size(), 600u);
    bool protectedPastTheEnd = false;
    for (int k = 0; k < 100; ++k) {
        auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
        // Looks for what the test is about: a source among the first 500 whose output name is a
        // match beyond them.
        if (at(pair(k, ".A")) < 500 && at(pair(k, ".B")) >= 500)
            protectedPastTheEnd = true;
    }
    // Fails instead of passing without having tested anything, should a file system list the files
    // in an order where no such pair exists.
    ASSERT_TRUE(protectedPastTheEnd) << "no output name lies past the 500th match in this directory's order";

    std::vector<Expected> names;
    for (std::size_t i = 0; i < 500; ++i) {
        const std::string& name = order[i];
        std::string base = name.substr(0, 4);
        // No F file has a .B beside it, so its output is free. A .A of a pair would hit its .B,
        // and a .B with the extension B is its own output.
        if (name[0] == 'F')
            names.push_back({name, Fate::compacted, base + ".B"});
        else if (name.back() == 'A')
            names.push_back({name, Fate::wouldOverwrite, base + ".B"});
        else
            names.push_back({name, Fate::sameName, name});
    }
    RunResult run = cli::runTool(tool, scratch, {"*", "B"});
    EXPECT_EQ(run.output, bannerOf("SLIMDLG") + cli::pairLines(tool, "", order, names) + tooMany + "\n");
    EXPECT_EQ(run.exitCode, 1);
    // All hundred are checked, so also those past the 500th, which the transcript doesn't mention.
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(readFile(scratch.file(pair(k, ".B"))), "source B " + std::to_string(k)) << k;
}

TEST(DirectoryPart, FilesAreReadAndWrittenWhereThePatternPoints)
{
    const struct {
        const char* label;
        std::vector<std::string> directories;
        std::string pattern;
        // Kept apart from the real directory because messages repeat the directory part as it was
        // typed: "sub//" and "sub/../sub/" are both shown unchanged, though the files lie in sub.
        std::string shownDirectory;   // as the messages name it
        std::string directory;        // where the files are, inside the scratch directory
    } cases[] = {
        {"a subdirectory", {"sub"}, "sub/*.DCL", "sub/", "sub"},
        {"the current directory by name", {}, "./*.DCL", "./", "."},
        {"two levels", {"sub", "sub/deeper"}, "sub/deeper/*.DCL", "sub/deeper/", "sub/deeper"},
        {"a doubled slash kept as written", {"sub"}, "sub//*.DCL", "sub//", "sub"},
        {"a way round through the parent", {"sub"}, "sub/../sub/*.DCL", "sub/../sub/", "sub"},
        {"wildcards in a directory name are plain bytes", {"s*b"}, "s*b/*.DCL", "s*b/", "s*b"},
        {"a name without wildcards", {"sub"}, "sub/A.DCL", "sub/", "sub"},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        for (const std::string& directory : test.directories)
            makeDirectory(scratch.file(directory));
        writeFile(scratch.file(test.directory + "/A.DCL"), tool.source);
        // A decoy of the same name in the current directory: a tool that dropped the directory
        // part would read it and give a different copy. For "." it would be the source itself, so
        // it is left out.
        if (test.directory != ".")
            writeFile(scratch.file("A.DCL"), "not the file the pattern names");
        RunResult run = cli::runTool(tool, scratch, {test.pattern, "DCX"});
        EXPECT_EQ(run.output, bannerOf("SLIMDLG") + "\nCompressing " + test.shownDirectory + "A.DCL to "
                                  + test.shownDirectory + "A.DCX " + tool.report + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file(test.directory + "/A.DCX")), tool.compacted);
        // The output belongs beside its source. For "." the two places are one, and the file is
        // expected to be there.
        if (test.directory != ".") {
            EXPECT_FALSE(fileExists(scratch.file("A.DCX")));
        }
    }
}

// The tool is started in a second, empty directory, so an output written to the current directory
// instead of beside the source would show up there.
TEST(DirectoryPart, FullPath)
{
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    ScratchDirectory elsewhere;
    writeFile(scratch.file("F.LSP"), tool.source);
    RunResult run = cli::runTool(tool, elsewhere, {scratch.path() + "/*.LSP", "LSX"});
    EXPECT_EQ(run.output, bannerOf("SLIMEXPR") + "\nCompressing " + scratch.file("F.LSP") + " to "
                              + scratch.file("F.LSX") + " " + tool.report + "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("F.LSX")), tool.compacted);
    EXPECT_TRUE(listDirectory(elsewhere.path()).empty());
}

// Only the name after the last slash is matched with wildcards and without regard to case. The
// directory is opened as spelt, so these patterns lead to no directory and the run finds no file.
TEST(DirectoryPart, UsedByteForByte)
{
    const struct {
        const char* label;
        std::string directory;
        std::string pattern;
    } cases[] = {
        {"no case folding in the directory", "sub", "SUB/*.DCL"},
        {"no wildcards in the directory", "sub", "s*b/*.DCL"},
        {"no single-byte wildcard in the directory", "sub", "s?b/*.DCL"},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        makeDirectory(scratch.file(test.directory));
        writeFile(scratch.file(test.directory + "/A.DCL"), tool.source);
        RunResult run = cli::runTool(tool, scratch, {test.pattern, "DCX"});
        EXPECT_EQ(run.output, bannerOf("SLIMDLG") + noFiles);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(listDirectory(scratch.file(test.directory)), std::vector<std::string>{"A.DCL"});
    }
}

// Every message that names a file gives it with the directory part, while the comparisons for a
// refusal are made within sub.
TEST(DirectoryPart, RefusalsNameTheFilesAsOpened)
{
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    makeDirectory(scratch.file("sub"));
    const std::string longName = std::string(85, 'L') + ".TXT";
    for (const std::string& name : {std::string("A.TXT"), std::string("A.DCL"), std::string("B.TXT"), longName})
        writeFile(scratch.file("sub/" + name), tool.source);
    // Has a namesake in sub, so a run that lost the directory part would write A.DCL beside this
    // file.
    writeFile(scratch.file("A.TXT"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"sub/*.*", "DCL"});
    std::vector<Expected> names{{"A.TXT", Fate::wouldOverwrite, "A.DCL"},
                                {"A.DCL", Fate::sameName, "A.DCL"},
                                {"B.TXT", Fate::compacted, "B.DCL"},
                                {longName, Fate::nameTooLong, ""}};
    EXPECT_EQ(run.output,
              bannerOf("SLIMDLG") + cli::pairLines(tool, "sub/", listDirectory(scratch.file("sub")), names) + "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("sub/A.DCL")), tool.source);
    EXPECT_EQ(readFile(scratch.file("sub/B.DCL")), tool.compacted);
    // Just sub and A.TXT: nothing may have been written to the current directory.
    EXPECT_EQ(listDirectory(scratch.path()).size(), 2u);
}

// Standard output is only a report: when nobody reads it the files must
// come out the same. The big sources print a progress figure for each of
// their many lines, far more than a pipe holds, so a closed pipe is met
// while the first of them is still being compacted.
const std::vector<std::string> consoleSources{"BIG1.DCL", "A.DCL", "BIG2.DCL", "B.DCL"};

// The BIG sources are 12000 copies of the sample, the others one copy. The small files show that
// the run goes on to further files after its output has failed.
void writeConsoleSources(const ScratchDirectory& directory)
{
    Tool tool = cli::slimdlg();
    std::string big;
    for (int i = 0; i < 12000; ++i)
        big += tool.source;
    for (const std::string& name : consoleSources)
        writeFile(directory.file(name), name.rfind("BIG", 0) == 0 ? big : tool.source);
}

// Runs slimdlg with its standard output sent on as console says (a pipe or
// a redirection) and returns the tool's own exit status, which a pipeline
// would hide, as the shell saw it.
std::string runWithConsole(const ScratchDirectory& directory, const std::string& pattern, const std::string& console,
                           RunResult& run)
{
    // A directory of its own for the status file, so the one under test holds nothing but sources
    // and outputs and can be checked for being empty.
    ScratchDirectory statusDirectory;
    std::string statusPath = statusDirectory.file("status");
    // The paths and the pattern go in as positional parameters in quotes, so the shell neither
    // splits nor expands them; console is pasted in as shell syntax. The status is written inside
    // the braces to a file of its own, out of reach of the pipe or redirection.
    std::string command = "{ " + shellRunnerFor(slimdlgPath()) + "\"$0\" \"$1\" \"$2\"; echo $? > \"$3\"; } " + console;
    run = runProgram("/bin/sh", {"sh", "-c", command, slimdlgPath(), pattern, "DCX", statusPath},
                     RunOptions{directory.path(), {}, ""});
    // The content keeps echo's newline, so callers compare with "0\n" or "1\n". A missing file
    // gives a text that equals neither.
    return fileExists(statusPath) ? readFile(statusPath) : "no status";
}

const struct {
    const char* label;
    // With head, one byte gets through, the newline that the output begins with, and later writes
    // meet a closed pipe. /dev/full refuses each write for lack of space, so nothing arrives.
    std::string console;
    std::string printed;   // what reaches the test through the shell
} consoles[] = {
    {"standard output closed early", "| head -c 1", "\n"},
    {"standard output to a full device", "> /dev/full", ""},
};

// A run whose output is read in full gives the reference copies, and each failing console must
// lead to the same files, byte for byte.
TEST(ConsoleFailures, FilesComeOutWholeWhenNobodyReads)
{
    ScratchDirectory reference;
    writeConsoleSources(reference);
    RunResult referenceRun = cli::runTool(cli::slimdlg(), reference, {"*.DCL", "DCX"});
    ASSERT_EQ(referenceRun.exitCode, 0);
    // Makes sure that the transcript is far larger than a pipe's buffer. With a short one the tool
    // could finish writing before head had gone, and the closed pipe would never be met.
    ASSERT_GT(referenceRun.output.size(), 200000u);
    for (const auto& test : consoles) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeConsoleSources(scratch);
        RunResult run{};
        // A tool killed by the signal for a closed pipe would show here as 141, which is 128 + 13.
        EXPECT_EQ(runWithConsole(scratch, "*.DCL", test.console, run), "0\n");
        EXPECT_EQ(run.output, test.printed);
        for (const std::string& name : consoleSources) {
            // Drops the three letters of DCL and keeps the dot: "BIG1.DCL" becomes "BIG1.DCX".
            std::string output = name.substr(0, name.size() - 3) + "DCX";
            ASSERT_TRUE(fileExists(scratch.file(output))) << output;
            EXPECT_EQ(readFile(scratch.file(output)), readFile(reference.file(output))) << output;
        }
    }
}

// The directory is empty, so the run ends with 1 for finding no file. An output that can't be
// written must not turn that into a success or into another status.
TEST(ConsoleFailures, FailedRunKeepsItsExitCode)
{
    for (const auto& test : consoles) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        RunResult run{};
        EXPECT_EQ(runWithConsole(scratch, "*.DCL", test.console, run), "1\n");
        EXPECT_EQ(run.output, test.printed);
        EXPECT_TRUE(listDirectory(scratch.path()).empty());
    }
}

// A long dialog file has the second half of its runs of lines compacted on
// a thread beside the pass where the run has processors to spare: the copy
// and the transcript are those of a run on one processor, byte for byte.
TEST(Compaction, LongDialogFileGivesTheSameCopyOnOneProcessorAsOnMany)
{
    // The processors that this process may use, which can be fewer than the machine has, as in a
    // container; the tool inherits the same set.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 3)
        GTEST_SKIP() << "fewer than three processors: the pass keeps every line on its own thread";
    // Processor 0 need not be in the set, so the first allowed one is looked up for taskset. The
    // loop ends because at least three are set.
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    static const char* const lines[] = {
        ": row {", "}", "    key = \"ok\";", "  label = \"a \\\"b\\\" c\";", "is_default = true;", "/* a note",
        "  that goes on */ width = 12;", "// a line comment", "value = \"open", "  still open\";", "  :  text  {  }",
        "x = \"*/\";", "", "    ", "a=b;  ",
    };
    // The generator's numbers are fixed by the C++ standard and are used with % instead of a
    // library distribution, so one seed gives the same text with any standard library.
    std::mt19937 random(testSeed());
    std::string text;
    // Indented, some forty bytes to a line, as dialog files are.
    while (text.size() < (3u << 20)) {
        text.append(4 + random() % 12, ' ');
        text += lines[random() % std::size(lines)];
        text.append(random() % 3, ' ');
        text += lines[random() % std::size(lines)];
        // About one line in four ends in CR LF, so both line endings are met anywhere in the file.
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    // Two directories, so that both runs use the same file names and their transcripts can be
    // compared as they are.
    ScratchDirectory many;
    ScratchDirectory one;
    writeFile(many.file("LONG.DCL"), text);
    writeFile(one.file("LONG.DCL"), text);
    cli::Tool tool = cli::slimdlg();
    RunResult spread = cli::runTool(tool, many, {"LONG.DCL", "DCX"});
    // taskset limits the run to the one processor, and the tool started by it inherits that limit.
    std::vector<std::string> pinned{"taskset", "-c", std::to_string(first)};
    for (const std::string& word : commandFor(tool.path))
        pinned.push_back(word);
    pinned.insert(pinned.end(), {"LONG.DCL", "DCX"});
    RunResult single = runProgram("/usr/bin/taskset", pinned, RunOptions{one.path(), {}, ""});
    // An ASSERT, because a single run that failed gives nothing to compare the other with.
    ASSERT_EQ(single.exitCode, 0);
    EXPECT_EQ(spread.exitCode, 0);
    // Megabytes each: where they part is what tells.
    auto firstDifference = [](const std::string& a, const std::string& b) {
        // mismatch with both ends stops at the shorter text, so where one is the start of the
        // other it gives the shorter length: "abc" against "abcd" reads "at byte 3 of 3". Equality
        // is therefore tested on its own.
        std::size_t at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
        return a == b ? std::string("none") : "at byte " + std::to_string(at) + " of " + std::to_string(a.size());
    };
    EXPECT_EQ(firstDifference(spread.output, single.output), "none");
    EXPECT_EQ(firstDifference(readFile(many.file("LONG.DCX")), readFile(one.file("LONG.DCX"))), "none");
}

} // namespace
