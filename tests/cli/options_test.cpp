// The options of both tools, run as built on real files in scratch
// directories: each option alone and with others, every refusal of a
// command line, an output folder, a whole tree, quiet runs, and the filter.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using cli::Tool;

// The command name as typed, which the help text and the messages quote. Any name but "SLIMDLG"
// counts as slimexpr, so a further tool in bothTools would need a branch of its own.
std::string commandOf(const Tool& tool)
{
    return tool.name == "SLIMDLG" ? "slimdlg" : "slimexpr";
}

// Changes A to Z alone and leaves other bytes as they are, whatever the locale. It makes the
// prefix of messages on standard error: "SLIMDLG" gives "slimdlg".
std::string lower(std::string text)
{
    for (char& c : text)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// Standard error of a run made with errorsTo, its CR LF line ends (from a
// Windows tool) read as line feeds.
std::string errorsOf(const ScratchDirectory& scratch)
{
    std::string text = readFile(scratch.file("errors.txt"));
    std::string lines;
    // A carriage return is dropped only in front of a line feed. One that stands alone stays in
    // the text and makes the comparison fail, as it should.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

// Runs tool in scratch with standard error kept in errors.txt and, after
// it, the redirections of suffix.
RunResult runKeepingErrors(const Tool& tool, const ScratchDirectory& scratch, const std::vector<std::string>& arguments,
                           const std::string& suffix = "")
{
    std::vector<std::string> argv{tool.path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The redirection empties errors.txt at the start of a run, so errorsOf tells about the latest
    // run only. The suffix is shell text and may hold more than redirections: the filter tests use
    // it for pipes, background jobs and wait.
    return runProgram(tool.path, argv,
                      RunOptions{scratch.path(), {cli::withoutLeakCheck()}, "2> errors.txt " + suffix});
}

void makeFolder(const std::string& path)
{
    // Makes the parents too and accepts a folder that is already there; a real failure throws and
    // so fails the test.
    std::filesystem::create_directories(path);
}

// The file form's copy of source: what the filter must print.
std::string compactedByFileForm(const Tool& tool, const std::string& source)
{
    // A directory of its own keeps IN.SRC and IN.OUT out of the caller's, whose listing or files
    // may be under test.
    ScratchDirectory scratch;
    writeFile(scratch.file("IN.SRC"), source);
    RunResult run = cli::runTool(tool, scratch, {"-q", "IN.SRC", "OUT"});
    EXPECT_EQ(run.exitCode, 0);
    return readFile(scratch.file("IN.OUT"));
}

// Where the message goes depends on the form. A file-form run prints it on standard output after
// the banner; with -q, or when "-" asks for the filter, it goes to standard error behind the
// tool's name. The exit status is 1 in both forms.
TEST(Options, CommandLinesRefused)
{
    // Options are read letter by letter: in "-rx" the r is accepted and x is blamed, and "-a.SRC"
    // is taken for an option a. For "--frob=1" the message leaves out the value. An empty message
    // marks the one row that is not a refusal of the command line, handled separately below.
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        std::string message;   // %c stands for the command's name
    } cases[] = {
        {"an unknown letter", {"-x", "*.SRC", "OUT"}, "Error - Unknown option '-x': %c --help lists the options; "
                                                      "put -- before a file spec that begins with '-'."},
        {"an unknown letter in a group", {"-rx", "*.SRC", "OUT"},
         "Error - Unknown option '-x': %c --help lists the options; put -- before a file spec that begins with '-'."},
        {"an unknown long option with a value", {"--frob=1", "*.SRC", "OUT"},
         "Error - Unknown option '--frob': %c --help lists the options; put -- before a file spec that begins with "
         "'-'."},
        {"a file spec beginning with '-' without --", {"-a.SRC", "OUT"},
         "Error - Unknown option '-a': %c --help lists the options; put -- before a file spec that begins with '-'."},
        {"-o without its value", {"-r", "-o"}, "Error - Option '-o' needs a value."},
        {"--output-dir without its value", {"--output-dir"}, "Error - Option '--output-dir' needs a value."},
        {"no operand", {"-r"}, "Error - A file spec and an extension are needed (or - alone); %c --help shows how."},
        {"one operand", {"-r", "*.SRC"},
         "Error - A file spec and an extension are needed (or - alone); %c --help shows how."},
        {"three operands", {"-r", "A.SRC", "B.SRC", "OUT"},
         "Error - A file spec and an extension are needed (or - alone); %c --help shows how."},
        {"- with -o", {"-o", "dist", "-"},
         "Error - A file spec and an extension are needed (or - alone); %c --help shows how."},
        {"- with -r", {"-r", "-"}, "Error - A file spec and an extension are needed (or - alone); %c --help shows how."},
        {"- with an extension", {"--", "-", "OUT"}, ""},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            std::string message = test.message;
            // Runs until no %c is left. It ends because the command names put in contain no %c
            // themselves.
            for (std::size_t at; (at = message.find("%c")) != std::string::npos;)
                message.replace(at, 2, commandOf(tool));
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), tool.source);
            if (message.empty()) {
                // A file named "-" is a file spec like any other after --.
                RunResult run = runKeepingErrors(tool, scratch, test.arguments);
                EXPECT_EQ(run.output, bannerOf(tool.name) + "\nNo files were found matching file spec.\n");
                EXPECT_EQ(run.exitCode, 1);
                continue;
            }
            // In the filter form standard output is meant for the compacted text, so a message
            // there would end up in somebody's file. The form is told by a final "-", which the
            // row with "-" as a file spec does not have.
            bool filterForm = test.arguments.back() == "-";
            RunResult loud = runKeepingErrors(tool, scratch, test.arguments);
            if (filterForm) {
                EXPECT_EQ(loud.output, "");
                EXPECT_EQ(errorsOf(scratch), lower(tool.name) + ": " + message + "\n");
            } else {
                EXPECT_EQ(loud.output, bannerOf(tool.name) + "\n" + message + "\n");
                EXPECT_EQ(errorsOf(scratch), "");
            }
            EXPECT_EQ(loud.exitCode, 1);

            // -q goes first so that it has been read by the time the faulty argument is met.
            std::vector<std::string> quietArguments{"-q"};
            quietArguments.insert(quietArguments.end(), test.arguments.begin(), test.arguments.end());
            RunResult quiet = runKeepingErrors(tool, scratch, quietArguments);
            EXPECT_EQ(quiet.output, "");
            EXPECT_EQ(errorsOf(scratch), lower(tool.name) + ": " + message + "\n");
            EXPECT_EQ(quiet.exitCode, 1);
            // A refused command line must leave nothing behind: no A.OUT, and no dist folder in
            // the row that names one. errors.txt comes from the test's own redirection.
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({"A.SRC", "errors.txt"}));
        }
    }
}

// Help and version are ordinary output: they go to standard output with status 0, so they can be
// piped to a pager.
TEST(Options, HelpAndVersion)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        std::string command = commandOf(tool);
        ScratchDirectory scratch;
        // --help wins over -q, which would silence a run, and over the unknown -x after it, which
        // would be refused by itself.
        RunResult help = runKeepingErrors(tool, scratch, {"-q", "--help", "-x"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(errorsOf(scratch), "");
        const std::string& text = help.output;
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the usage lines.
        EXPECT_EQ(text.rfind("Usage: " + command + " [OPTION]... FILESPEC EXTENSION\n  or:  " + command
                                 + " [OPTION]... -\n",
                             0),
                  0u)
            << text;
        // The leading line feed ties each piece to the start of a line, and the blanks after the
        // option names hold the column of the descriptions in place.
        for (const std::string& line :
             {std::string("\n  -o, --output-dir=DIR  "), std::string("\n  -r, --recursive       "),
              std::string("\n  -q, --quiet           "), std::string("\n      --verify          "),
              std::string("\n  -h, --help            "),
              std::string("\n      --version         "), std::string("\n  --                    "),
              "\n  " + command + (command == "slimdlg" ? " '*.dcl' dcx\n" : " '*.lsp' lsx\n"),
              "\n  " + command + (command == "slimdlg" ? " -o dist 'src/*.dcl' dcl" : " -o dist 'src/*.lsp' lsp"),
              "\n  " + command + (command == "slimdlg" ? " - < a.dcl > a.dcx" : " - < a.lsp > a.lsx"),
              std::string("\nExit status: 0"), "man " + command + "\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 30);
        // Goes from line feed to line feed and measures what lies between, so 79 is the width
        // without the line end and the text fits a terminal of 80 columns.
        for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            EXPECT_LE(end - from, 79u) << text.substr(from, end - from);

        RunResult version = cli::runTool(tool, scratch, {"--version"});
        EXPECT_EQ(version.output, command + " (slim) " SLIM_TEST_VERSION "\n"
                                  "slim, a compactor for DCL and LISP sources, free software under the MIT License\n");
        EXPECT_EQ(version.exitCode, 0);
        // Ties the banner to the same version: the first "Ver. " in it must be the one followed by
        // this number and a line end.
        EXPECT_EQ(bannerOf(tool.name).find("Ver. " SLIM_TEST_VERSION "\n"), bannerOf(tool.name).find("Ver. "));
    }
}

// A deploy run: src compacted into dist under the same names.
TEST(Options, OutputFolderKeepsTheNames)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        makeFolder(scratch.file("src"));
        writeFile(scratch.file("src/A.SRC"), tool.source);
        writeFile(scratch.file("src/B.SRC"), tool.source + tool.source);
        // Neither out nor out/dist exists yet, so the tool has to make both levels. The extension
        // equals the input's, which is allowed here because the output lies in another folder.
        RunResult run = cli::runTool(tool, scratch, {"-o", "out/dist", "src/A.SRC", "SRC"});
        EXPECT_EQ(run.output, bannerOf(tool.name) + "\nCompressing src/A.SRC to out/dist/A.SRC " + tool.report + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("out/dist/A.SRC")), tool.compacted);
        EXPECT_EQ(readFile(scratch.file("src/A.SRC")), tool.source);

        // Into the input's own folder, however spelt, a same name is refused.
        for (const char* folder : {"src", "./src/", "out/../src"}) {
            SCOPED_TRACE(folder);
            // Three spellings of one folder, so comparing the paths as text would not be enough.
            // "out/../src" can be followed only because the run above made out. The extension is
            // in lower case, yet A.src is still taken for the same name as A.SRC.
            RunResult same = cli::runTool(tool, scratch, {"--output-dir", folder, "src/*.SRC", "src"});
            EXPECT_EQ(same.output, bannerOf(tool.name)
                                       + "\nError - Input and output files cannot have the same name."
                                         "\nError - Input and output files cannot have the same name.\n");
            // Each of the two inputs gets its message and is skipped, but a skipped file does not
            // make the run fail.
            EXPECT_EQ(same.exitCode, 0);
        }
        EXPECT_EQ(readFile(scratch.file("src/A.SRC")), tool.source);

        // Nothing found, nothing made; no folder to be had, nothing touched.
        RunResult none = cli::runTool(tool, scratch, {"-o", "empty", "src/*.NONE", "SRC"});
        EXPECT_EQ(none.output, bannerOf(tool.name) + "\nNo files were found matching file spec.\n");
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_FALSE(fileExists(scratch.file("empty")));
        writeFile(scratch.file("plain"), "a file");
        // A file where the folder should be, a file in the place of its parent, and an empty name.
        // In all three the run ends before the first input, so the message appears once although
        // two files match.
        for (const char* folder : {"plain", "plain/below", ""}) {
            SCOPED_TRACE(folder);
            RunResult refused = cli::runTool(tool, scratch, {"-o", folder, "src/*.SRC", "OUT"});
            EXPECT_EQ(refused.output, bannerOf(tool.name) + "\nError - can't make the output folder '" + folder
                                          + "'.\n");
            EXPECT_EQ(refused.exitCode, 1);
        }
        EXPECT_EQ(readFile(scratch.file("plain")), "a file");
        // A tool that fell back on writing beside the inputs would have left .OUT files here.
        EXPECT_EQ(cli::sorted(listDirectory(scratch.file("src"))), cli::sorted({"A.SRC", "B.SRC"}));
    }
}

// src: B.SRC a.SRC, .hidden/, link -> x, x/b.SRC, x/up -> .., x/y/c.SRC.
void makeTree(const Tool& tool, const ScratchDirectory& scratch)
{
    makeFolder(scratch.file("src/x/y"));
    makeFolder(scratch.file("src/.hidden"));
    for (const char* name : {"src/a.SRC", "src/B.SRC", "src/x/b.SRC", "src/x/y/c.SRC", "src/.hidden/h.SRC"})
        writeFile(scratch.file(name), tool.source);
    writeFile(scratch.file("src/x/notes.txt"), tool.source);
    ASSERT_EQ(symlink("x", scratch.file("src/link").c_str()), 0);
    ASSERT_EQ(symlink("..", scratch.file("src/x/up").c_str()), 0);
}

// Expected report lines for pairs of input and output. Each line begins with its line feed and has
// none at the end, so callers add the last one. The same report is used throughout, which is right
// only for inputs that hold exactly tool.source.
std::string compressing(const Tool& tool, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string text;
    for (const auto& [input, output] : pairs)
        text += "\nCompressing " + input + " to " + output + " " + tool.report;
    return text;
}

// A folder's own files come before those of its subfolders. Within a folder the order is by byte
// value: 'B' is 66 and 'a' is 97, so B.SRC precedes a.SRC, where a dictionary order would put it
// after.
TEST(Options, RecursiveInBytewiseOrder)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        makeTree(tool, scratch);
        RunResult beside = cli::runTool(tool, scratch, {"-r", "src/*.SRC", "OUT"});
        EXPECT_EQ(beside.output, bannerOf(tool.name)
                                     + compressing(tool, {{"src/B.SRC", "src/B.OUT"},
                                                          {"src/a.SRC", "src/a.OUT"},
                                                          {"src/x/b.SRC", "src/x/b.OUT"},
                                                          {"src/x/y/c.SRC", "src/x/y/c.OUT"}})
                                     + "\n");
        EXPECT_EQ(beside.exitCode, 0);
        // The search does not enter folders whose names begin with a dot.
        EXPECT_FALSE(fileExists(scratch.file("src/.hidden/h.OUT")));
        EXPECT_EQ(readFile(scratch.file("src/x/y/c.OUT")), tool.compacted);

        // With an output folder, the part of the path below src is kept: src/x/y/c.SRC goes to
        // dist/x/y/c.OUT. The .OUT files of the run before lie in the tree but do not match the
        // pattern.
        RunResult mirrored = cli::runTool(tool, scratch, {"--recursive", "--output-dir=dist", "src/*.SRC", "OUT"});
        EXPECT_EQ(mirrored.output, bannerOf(tool.name)
                                       + compressing(tool, {{"src/B.SRC", "dist/B.OUT"},
                                                            {"src/a.SRC", "dist/a.OUT"},
                                                            {"src/x/b.SRC", "dist/x/b.OUT"},
                                                            {"src/x/y/c.SRC", "dist/x/y/c.OUT"}})
                                       + "\n");
        EXPECT_EQ(mirrored.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("dist/x/y/c.OUT")), tool.compacted);
        // x is the only folder made. A link entered by mistake would have appeared as dist/link.
        EXPECT_EQ(cli::sorted(listDirectory(scratch.file("dist"))), cli::sorted({"B.OUT", "a.OUT", "x"}));
    }
}

// Two folders of outputs that are one folder: the second copy of a name
// would replace the first, so it is refused.
TEST(Options, TreeOutputsNeverReplaceEachOther)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        makeFolder(scratch.file("src/x"));
        makeFolder(scratch.file("src/y"));
        makeFolder(scratch.file("dist/x"));
        // dist/y/a.OUT and dist/x/a.OUT are now one file under two paths that differ as text, so
        // the clash can be noticed only by asking what file a path leads to.
        ASSERT_EQ(symlink("x", scratch.file("dist/y").c_str()), 0);
        writeFile(scratch.file("src/x/a.SRC"), tool.source);
        // Twice the text of the other input, so that its copy, had it replaced the first one,
        // would not compare equal at the end.
        writeFile(scratch.file("src/y/a.SRC"), tool.source + tool.source);
        RunResult run = cli::runTool(tool, scratch, {"-r", "-o", "dist", "src/*.SRC", "OUT"});
        EXPECT_EQ(run.output, bannerOf(tool.name) + compressing(tool, {{"src/x/a.SRC", "dist/x/a.OUT"}})
                                  + "\nError - Output file 'dist/y/a.OUT' would overwrite a file of this run, "
                                    "'src/y/a.SRC' skipped.\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("dist/x/a.OUT")), tool.compacted);
    }
}

// Here outputs match the file spec as well as inputs do. Without the exclusion, the second round
// would read src/dist/B.SRC and write src/dist/dist/B.SRC, and the tree would grow with each run.
TEST(Options, OutputFolderInsideTheTreeIsNeverSearched)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        makeTree(tool, scratch);
        // A deploy run keeping the extension, twice: the second finds the
        // same inputs, not the first one's outputs.
        std::string expected = bannerOf(tool.name)
                               + compressing(tool, {{"src/B.SRC", "src/dist/B.SRC"},
                                                    {"src/a.SRC", "src/dist/a.SRC"},
                                                    {"src/x/b.SRC", "src/dist/x/b.SRC"},
                                                    {"src/x/y/c.SRC", "src/dist/x/y/c.SRC"}})
                               + "\n";
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            RunResult run = cli::runTool(tool, scratch, {"-r", "-o", "src/dist", "src/*.SRC", "SRC"});
            // The same text in both rounds also shows that outputs left by an earlier run are
            // replaced without complaint; only files written by the current run are protected.
            EXPECT_EQ(run.output, expected);
            EXPECT_EQ(run.exitCode, 0);
        }
        EXPECT_FALSE(fileExists(scratch.file("src/dist/dist")));
        EXPECT_EQ(readFile(scratch.file("src/dist/x/y/c.SRC")), tool.compacted);
    }
}

// A bind mount shows one folder under two names: it is entered once.
TEST(Options, FolderReachedTwiceIsEnteredOnce)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        makeFolder(scratch.file("src/a"));
        makeFolder(scratch.file("src/b"));
        writeFile(scratch.file("src/a/x.SRC"), tool.source);
        // unshare gives the script a mount table of its own, so the bind mount is not seen
        // outside. Status 99 says that mounting was refused. The tool's own status goes into a
        // file, because umount runs last and its status is the one the script returns. "$0" is the
        // tool's path, passed after the script.
        const std::string script = "mount --bind src/a src/b || exit 99; " + shellRunnerFor(tool.path)
                                   + "\"$0\" -r 'src/*.SRC' OUT; echo $? > status; umount src/b";
        RunResult run = runProgram("/usr/bin/unshare", {"unshare", "-m", "/bin/sh", "-c", script, tool.path},
                                   RunOptions{scratch.path(), {cli::withoutLeakCheck()}, ""});
        // A status file that was never written covers the other way to fail: unshare itself was
        // not permitted, so the script did not start.
        if (run.exitCode == 99 || !fileExists(scratch.file("status")))
            GTEST_SKIP() << "no folder can be mounted here";
        // One line is expected, under the name that comes first in order. Entered twice, the
        // folder would also bring a line for src/b/x.SRC.
        EXPECT_EQ(run.output, bannerOf(tool.name) + compressing(tool, {{"src/a/x.SRC", "src/a/x.OUT"}}) + "\n");
        EXPECT_EQ(readFile(scratch.file("status")), "0\n");
        EXPECT_EQ(readFile(scratch.file("src/a/x.OUT")), tool.compacted);
    }
}

// With no banner and no "Compressing" line to give the context, a message has to name its input
// itself. A message about the run as a whole, such as nothing found, carries just the tool's name.
TEST(Options, QuietRunsNameTheFileOfEachMessage)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        std::string command = lower(tool.name);
        ScratchDirectory scratch;
        makeFolder(scratch.file("src/x"));
        writeFile(scratch.file("src/a.SRC"), tool.source);
        // Already has the extension asked for below, apart from case: b.OUT would become b.out,
        // which counts as the same name.
        writeFile(scratch.file("src/b.OUT"), tool.source);
        writeFile(scratch.file("src/x/c.SRC"), tool.source);
        makeFolder(scratch.file("dist"));
        writeFile(scratch.file("dist/x"), "a file where a folder of outputs goes");

        RunResult same = runKeepingErrors(tool, scratch, {"-q", "src/*.OUT", "out"});
        EXPECT_EQ(same.output, "");
        EXPECT_EQ(same.exitCode, 0);
        EXPECT_EQ(errorsOf(scratch), command + ": src/b.OUT: Error - Input and output files cannot have the same name.\n");

        // A failure in one folder does not stop the run: dist/x is a file, so c.OUT can't be made,
        // but a.OUT is written and checked below. The status is 1 all the same. "-rq" also shows
        // two letters in one option.
        RunResult combined = runKeepingErrors(tool, scratch, {"-rq", "-o", "dist", "src/*.SRC", "OUT"});
        EXPECT_EQ(combined.output, "");
        EXPECT_EQ(combined.exitCode, 1);
        EXPECT_EQ(errorsOf(scratch), command + ": src/x/c.SRC: Error, can't open 'dist/x/c.OUT' for output.\n");
        EXPECT_EQ(readFile(scratch.file("dist/a.OUT")), tool.compacted);

        RunResult none = runKeepingErrors(tool, scratch, {"-q", "src/*.NONE", "OUT"});
        EXPECT_EQ(none.output, "");
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(errorsOf(scratch), command + ": No files were found matching file spec.\n");
    }
}

// The limit of 500 is counted anew in each folder of the tree: 1002 files give 1000 outputs and
// the same message twice, once for src and once for src/x.
TEST(Options, FiveHundredNamesPerFolder)
{
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    for (const char* folder : {"src", "src/x"}) {
        makeFolder(scratch.file(folder));
        // The files are made from 500.SRC down to 000.SRC, against the order in which they must be
        // processed. A tool that kept the first 500 it came across could then easily keep 500.SRC,
        // the one that has to be left out.
        for (int i = 0; i < 501; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/%03d.SRC", 500 - i);
            writeFile(scratch.file(std::string(folder) + name), tool.source);
        }
    }
    RunResult run = runKeepingErrors(tool, scratch, {"-rq", "src/*.SRC", "OUT"});
    std::string tooMany = "slimexpr: Error - More than 500 files match the file spec, only the first 500 were "
                          "processed.\n";
    EXPECT_EQ(errorsOf(scratch), tooMany + tooMany);
    EXPECT_EQ(run.exitCode, 1);
    // The first 500 in bytewise order, in each folder.
    for (const char* folder : {"src", "src/x"}) {
        EXPECT_TRUE(fileExists(scratch.file(std::string(folder) + "/000.OUT")));
        EXPECT_TRUE(fileExists(scratch.file(std::string(folder) + "/499.OUT")));
        EXPECT_FALSE(fileExists(scratch.file(std::string(folder) + "/500.OUT")));
    }
}

TEST(Options, UnreadableFolderBelowIsReportedAndTheRunGoesOn)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        chmod(scratch.path().c_str(), 0777);
        // The run needs an unprivileged user, since root can read a folder whatever its mode and
        // the failure would not happen.
        if (!cli::nobodyCanRun(tool, scratch))
            GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
        for (const char* folder : {"src", "src/locked", "src/open"}) {
            makeFolder(scratch.file(folder));
            // chmod sets the exact mode, which the umask may have narrowed when the folder was
            // made; the other user must be able to write outputs here.
            chmod(scratch.file(folder).c_str(), 0777);
        }
        for (const char* name : {"src/a.SRC", "src/locked/b.SRC", "src/open/c.SRC"})
            writeFile(scratch.file(name), tool.source);
        // Locked only after b.SRC has been written into it, and opened again right after the run,
        // so that the checks and the removal of the tree can get in.
        chmod(scratch.file("src/locked").c_str(), 0);
        RunResult run = cli::runAsNobody(tool, scratch, {"-r", "src/*.SRC", "OUT"});
        chmod(scratch.file("src/locked").c_str(), 0755);
        EXPECT_EQ(run.output, bannerOf(tool.name) + compressing(tool, {{"src/a.SRC", "src/a.OUT"}})
                                  + "\nError - can't read the directory of 'src/locked/*.SRC'."
                                  + compressing(tool, {{"src/open/c.SRC", "src/open/c.OUT"}}) + "\n");
        // src/open, which comes after the locked folder, was still processed, but one unread
        // folder is enough for status 1.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(fileExists(scratch.file("src/locked/b.OUT")));
    }
}

// Sources of the bytes the rules care about, at random; a Ctrl-Z, which
// ends the text, would leave little of them.
std::string randomSource(std::mt19937& random, std::size_t length)
{
    // Quotes, backslashes, comment marks and line ends, whole and in halves, so that neighbours
    // also join into new marks: "/" followed by "*" opens a comment. The NUL is built with a
    // count, because a string made from the literal "\0" would be empty.
    static const std::string pieces[] = {" ", "  ", "\n", "\r\n", "\t", "\"", "\\", ";", ";|", "|;", "|", "/",
                                         "//", "/*", "*/", "*", "(", ")", "{", "}", "=", "a", "bc",
                                         std::string(1, '\0'), "'"};
    std::string text;
    // No piece is longer than two bytes, so the result exceeds length by at most one: 300 asked
    // for gives 300 or 301. Taking the remainder of the generator's number, not a library
    // distribution, makes a seed give the same text with every standard library.
    while (text.size() < length)
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    return text;
}

// The file form serves as the measure: both forms must give the same bytes for the sample, an
// empty input, the example sources and random text.
TEST(Options, FilterPrintsWhatTheFileFormWrites)
{
    unsigned seed = testSeed();
    // Puts the seed into each failure message, so that a failing random text can be made again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const Tool& tool : cli::bothTools()) {
        std::vector<std::pair<std::string, std::string>> sources{{"sample", tool.source}, {"empty", ""}};
        std::string extension = tool.name == "SLIMDLG" ? ".dcl" : ".lsp";
        for (const auto& entry : std::filesystem::directory_iterator(SLIM_TEST_EXAMPLES))
            if (entry.path().extension() == extension)
                sources.push_back({entry.path().filename().string(), readFile(entry.path().string())});
        // Three short texts and three of 1.2 million bytes; the long ones don't fit a pipe at
        // once, so reading and writing have to go on in several steps.
        for (int i = 0; i < 6; ++i)
            sources.push_back({"random " + std::to_string(i), randomSource(random, i < 3 ? 300 : 1200000)});
        for (const auto& [label, source] : sources) {
            SCOPED_TRACE(tool.name + ": " + label);
            std::string expected = compactedByFileForm(tool, source);
            ScratchDirectory scratch;
            writeFile(scratch.file("in.src"), source);
            // A file at both ends, then a pipe at the output, then a fifo at the input. The fifo
            // needs a writer and a reader at once, so the tool runs in the background while cat
            // feeds it, and wait $! returns the tool's status, not cat's.
            for (const char* through : {"< in.src > out", "< in.src | cat > out", "< fifo > out & cat in.src > fifo; wait $!"}) {
                SCOPED_TRACE(through);
                if (std::string(through).find("fifo") != std::string::npos && !fileExists(scratch.file("fifo"))) {
                    ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0644), 0);
                }
                RunResult run = runKeepingErrors(tool, scratch, {"-"}, through);
                EXPECT_EQ(run.exitCode, 0) << errorsOf(scratch);
                EXPECT_EQ(run.output, "");
                EXPECT_EQ(errorsOf(scratch), "");
                // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a
                // failure, and they may be over a megabyte long.
                EXPECT_TRUE(readFile(scratch.file("out")) == expected);
            }
        }
    }
}

// A program started on an open file must go on from where the one before it stopped. Going back to
// the start, as for a file it opened itself, would bring the skipped bytes into the output.
TEST(Options, FilterReadsARedirectionFromItsOffset)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        std::string source = "skipped" + tool.source + tool.source;
        writeFile(scratch.file("in.src"), source);
        // The first redirections give the run started by runKeepingErrors nothing to do. The real
        // one is inside the braces, where dd and the tool share one open file: dd reads a single
        // block of 7 bytes, the length of "skipped", and the tool finds the offset there.
        std::string suffix = "< /dev/null > /dev/null; { dd bs=7 count=1 of=/dev/null 2> /dev/null; "
                             + shellRunnerFor(tool.path) + "\"$0\" -; } < in.src > out";
        RunResult run = runKeepingErrors(tool, scratch, {"-"}, suffix);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("out")), compactedByFileForm(tool, source.substr(7)));
    }
}

// The copy of a pipe has no name: nothing is left in the temporary folder,
// and a temporary folder that is missing falls back on the system's own.
TEST(Options, FilterCopyOfAPipeLeavesNoFile)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        ScratchDirectory temporary;
        writeFile(scratch.file("in.src"), tool.source);
        std::string expected = compactedByFileForm(tool, tool.source);
        // The second folder does not exist inside the first. The listing at the end of each round
        // therefore also shows that the tool did not create it.
        for (const std::string& folder : {temporary.path(), temporary.file("missing")}) {
            SCOPED_TRACE(folder);
            if (!fileExists(scratch.file("fifo"))) {
                ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0644), 0);
            }
            std::vector<std::string> argv{tool.path, "-"};
            // Calls runProgram directly because TMPDIR has to be set for the tool, and
            // runKeepingErrors takes no environment.
            RunResult run = runProgram(
                tool.path, argv,
                RunOptions{scratch.path(), {"TMPDIR=" + folder}, "< fifo > out & cat in.src > fifo; wait $!"});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(readFile(scratch.file("out")), expected);
            EXPECT_EQ(listDirectory(temporary.path()), std::vector<std::string>{});
        }
    }
}

TEST(Options, FilterFailures)
{
    // A folder can be opened for reading, so the shell's redirection succeeds and the tool meets
    // the error at its first read. /dev/full accepts the opening too and then fails writes as a
    // full disk would, so the loss must be noticed when the text is written.
    const struct {
        const char* label;
        const char* redirection;
        const char* message;
    } cases[] = {
        {"standard input a folder", "< . > out", "Error, can't read standard input."},
        {"standard output a full device", "< in.src > /dev/full", "Error, can't write standard output."},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file("in.src"), tool.source);
            RunResult run = runKeepingErrors(tool, scratch, {"-"}, test.redirection);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(errorsOf(scratch), lower(tool.name) + ": " + test.message + "\n");
        }
    }
}

// Memory stays flat however long the input: it is copied, not held.
TEST(Options, FilterThroughAPipeRunsInLittleMemory)
{
#if SLIM_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory would be counted";
#endif
    if (toolsRunThroughRunner())
        GTEST_SKIP() << "the runner's own memory (Wine, an emulator) would be counted";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    {
        // Gone before the run: a forked child counts what it shares.
        std::string block;
        while (block.size() < (1 << 20))
            block += "(defun f ( x )  ; a comment\n  ( + x 1 ) ) \"a  string\"\n";
        // Cuts the last repeated line so that a block is exactly 1 MiB and 64 of them make 64 MiB.
        block.resize(1 << 20);
        std::string source;
        for (int i = 0; i < 64; ++i)
            source += block;
        writeFile(scratch.file("in.src"), source);
    }
    ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0644), 0);
    RunResult run = runKeepingErrors(tool, scratch, {"-"}, "< fifo > /dev/null & cat in.src > fifo; wait $!");
    EXPECT_EQ(run.exitCode, 0);
    struct rusage usage;
    // For finished children ru_maxrss is the peak of the largest one, not a sum. It covers the
    // whole life of this process, so a bigger child of an earlier test would count here as well.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LE(usage.ru_maxrss, 4 * 1024) << "KiB at the peak";
}

// A standard input the kernel can't move into a file unread (a socket, as a
// service manager hands over) is copied by plain reads, whole. (Last in the
// file: its forked child shares the test's memory, which the memory test
// above would count when the tests run in one process.)
TEST(Options, FilterCopiesASocketWhole)
{
    if (toolsRunThroughRunner())
        GTEST_SKIP() << "the runner (Wine, an emulator) stands between the socket and the tool";
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        std::string source = randomSource(random, 900000);
        std::string expected = compactedByFileForm(tool, source);
        ScratchDirectory scratch;
        int ends[2];
        // Two connected ends: the test writes into ends[0], and ends[1] becomes the tool's
        // standard input. A shell redirection can't name such a socket, hence the fork by hand.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        std::string out = scratch.file("out");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The output goes to a file, not back through a pipe, so the parent can write the
            // whole source without having to read at the same time.
            int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // _exit leaves the child at once. A plain exit would flush buffers copied from the
            // test process and could print its pending output twice.
            if (output < 0 || dup2(ends[1], STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0)
                _exit(127);
            // The child must give up the writing end. If the tool kept it open, its own copy would
            // hold the connection open and it would wait forever for the end of its input.
            close(ends[0]);
            close(ends[1]);
            execl(tool.path.c_str(), tool.path.c_str(), "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the parent's copy gone, a tool that dies early makes the writes below fail;
        // otherwise they would fill the socket's buffer and block.
        close(ends[1]);
        // A write may take less than it is offered, so the loop goes on from the first byte not
        // yet sent.
        for (std::size_t at = 0; at < source.size();) {
            ssize_t sent = write(ends[0], source.data() + at, source.size() - at);
            ASSERT_GT(sent, 0);
            at += static_cast<std::size_t>(sent);
        }
        // This is the end of the tool's input. It has to come before waitpid, or the two processes
        // would wait for each other.
        close(ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status has a meaning only after a normal end, so a tool killed by a signal
        // fails here as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(readFile(out) == expected);
    }
}

} // namespace
