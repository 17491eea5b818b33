// What only the Windows tools do, run under Wine: directory parts with a
// backslash and a drive, wildcards that reach the tool unexpanded, an
// extension that would lead elsewhere, names that the file system folds,
// UTF-8 names, compacted files byte-identical to the Linux tools', and
// Ctrl-C on the console in the middle of a file.
// The command-line tests of tests/cli run the Windows tools as well.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cli::Expected;
using cli::Fate;
using cli::Tool;

// The path as Windows writes it on Wine's drive Z:, the root of the Linux
// file system.
std::string onDriveZ(const std::string& path)
{
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

std::string wholeRun(const Tool& tool, const std::string& directoryPart, const std::string& listed,
                     const std::vector<Expected>& names)
{
    return bannerOf(tool.name) + cli::pairLines(tool, directoryPart, listDirectory(listed), names) + "\n";
}

TEST(WindowsTools, DirectoryPartWithBackslashSlashOrDrive)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    for (const Tool& tool : cli::bothTools()) {
        ScratchDirectory scratch;
        std::filesystem::create_directory(scratch.file("sub"));
        const std::string source = "A." + tool.extension;
        const struct {
            const char* label;
            std::string directoryPart;   // as given and as the messages show it
        } cases[] = {
            {"a backslash", "sub\\"},
            {"a slash", "sub/"},
            {"a drive and a full path", onDriveZ(scratch.file("sub")) + "\\"},
            {"a drive, a full path and a slash", "Z:" + scratch.file("sub") + "/"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(tool.name + ": " + c.label);
            for (const std::string& name : listDirectory(scratch.file("sub")))
                std::filesystem::remove(scratch.file("sub/" + name));
            writeFile(scratch.file("sub/" + source), tool.source);
            RunResult run = cli::runTool(tool, scratch, {c.directoryPart + "*." + tool.extension, "OUT"});
            EXPECT_EQ(run.output, wholeRun(tool, c.directoryPart, scratch.file("sub"),
                                           {{source, Fate::compacted, "A.OUT"}}));
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(readFile(scratch.file("sub/A.OUT")), tool.compacted);
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), std::vector<std::string>{"sub"});
        }
    }
}

TEST(WindowsTools, DriveWithoutADirectoryIsItsCurrentDirectory)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    writeFile(scratch.file("A.LSP"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"Z:*.LSP", "OUT"});
    EXPECT_EQ(run.output, wholeRun(tool, "Z:", scratch.path(), {{"A.LSP", Fate::compacted, "A.OUT"}}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("A.OUT")), tool.compacted);
}

TEST(WindowsTools, WildcardsReachTheToolUnexpanded)
{
    // Were the C runtime to expand "*.LSP", the tool would get three
    // arguments and refuse the run.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    writeFile(scratch.file("A.LSP"), tool.source);
    writeFile(scratch.file("B.LSP"), tool.source);
    RunResult run = cli::runTool(tool, scratch, {"*.LSP", "OUT"});
    EXPECT_EQ(run.output, wholeRun(tool, "", scratch.path(),
                                   {{"A.LSP", Fate::compacted, "A.OUT"}, {"B.LSP", Fate::compacted, "B.OUT"}}));
    EXPECT_EQ(run.exitCode, 0);
}

TEST(WindowsTools, PatternIsMatchedOnTheLongNamesAlone)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    for (const char* name : {"x.lsp", "x.lspold", "long name.lsp", "caf\xC3\xA9.lsp", ".hidden.lsp"})
        writeFile(scratch.file(name), tool.source);
    std::filesystem::create_directory(scratch.file("dir.lsp"));
    RunResult run = cli::runTool(tool, scratch, {"*.lsp", "OUT"});
    EXPECT_EQ(run.output, wholeRun(tool, "", scratch.path(),
                                   {{"x.lsp", Fate::compacted, "x.OUT"},
                                    {"long name.lsp", Fate::compacted, "long name.OUT"},
                                    {"caf\xC3\xA9.lsp", Fate::compacted, "caf\xC3\xA9.OUT"}}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file("caf\xC3\xA9.OUT")), tool.compacted);
    EXPECT_FALSE(fileExists(scratch.file("x.lspold.OUT")));
    EXPECT_FALSE(fileExists(scratch.file(".hidden.OUT")));
}

TEST(WindowsTools, OutputsThatDifferOnlyInLetterCaseCollide)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    writeFile(scratch.file("A.LSP"), tool.source);
    writeFile(scratch.file("a.lsp"), tool.source);
    std::vector<std::string> order = listDirectory(scratch.path());
    ASSERT_EQ(order.size(), 2u);
    RunResult run = cli::runTool(tool, scratch, {"*.lsp", "lsx"});
    std::string first = order[0];
    std::string second = order[1];
    std::vector<Expected> names{{first, Fate::compacted, first.substr(0, 1) + ".lsx"},
                                {second, Fate::wouldOverwrite, second.substr(0, 1) + ".lsx"}};
    EXPECT_EQ(run.output, wholeRun(tool, "", scratch.path(), names));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(scratch.file(first.substr(0, 1) + ".lsx")), tool.compacted);
}

TEST(WindowsTools, ExtensionLeadingElsewhereIsRefused)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    const struct {
        const char* extension;
        const char* separator;
    } cases[] = {
        {"..\\up", "\\"},
        {"x\\y", "\\"},
        {"C:x", ":"},
        {"x/y", "/"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(tool.name + ": " + c.extension);
            ScratchDirectory scratch;
            writeFile(scratch.file("A." + tool.extension), tool.source);
            RunResult run = cli::runTool(tool, scratch, {"*." + tool.extension, c.extension});
            EXPECT_EQ(run.output, bannerOf(tool.name) + "\nError - The extension '" + c.extension + "' holds a '"
                                      + c.separator + "'.\n");
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{"A." + tool.extension});
        }
    }
}

TEST(WindowsTools, ExamplesCompactAsOnLinux)
{
    // The same files, compacted by the Linux build and by the Windows one:
    // outputs byte for byte, transcripts line for line.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    const std::string examples = std::string(SLIM_SOURCE_DIR) + "/examples";
    const struct {
        std::string windows;
        std::string linux;
        const char* spec;
        const char* extension;
    } tools[] = {
        {slimdlgPath(), nativeSlimdlgPath(), "*.dcl", "dcx"},
        {slimexprPath(), nativeSlimexprPath(), "*.lsp", "lsx"},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.spec);
        ScratchDirectory onWindows;
        ScratchDirectory onLinux;
        for (const std::string& name : listDirectory(examples)) {
            writeFile(onWindows.file(name), readFile(examples + "/" + name));
            writeFile(onLinux.file(name), readFile(examples + "/" + name));
        }
        RunResult windows = runProgram(tool.windows, {tool.windows, tool.spec, tool.extension}, {onWindows.path(), {}, ""});
        RunResult linux = runProgram(tool.linux, {tool.linux, tool.spec, tool.extension}, {onLinux.path(), {}, ""});
        EXPECT_EQ(windows.exitCode, 0);
        EXPECT_EQ(linux.exitCode, 0);
        std::vector<std::string> written;
        for (const std::string& name : listDirectory(onLinux.path()))
            if (!fileExists(examples + "/" + name))
                written.push_back(name);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(cli::sorted(listDirectory(onWindows.path())), cli::sorted(listDirectory(onLinux.path())));
        for (const std::string& name : written)
            EXPECT_EQ(readFile(onWindows.file(name)), readFile(onLinux.file(name))) << name;
        // Each file's line, in whatever order each system lists the folder.
        std::vector<std::string> windowsLines;
        std::vector<std::string> linuxLines;
        for (auto [text, lines] : {std::pair{&windows.output, &windowsLines}, std::pair{&linux.output, &linuxLines}})
            for (std::size_t at = 0; at < text->size();) {
                std::size_t end = text->find('\n', at);
                if (end == std::string::npos)
                    end = text->size();
                lines->push_back(text->substr(at, end - at));
                at = end + 1;
            }
        EXPECT_EQ(cli::sorted(windowsLines), cli::sorted(linuxLines));
    }
}

bool startsWithDot(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

bool anyDotName(const std::string& directory)
{
    for (const std::string& name : listDirectory(directory))
        if (startsWithDot(name))
            return true;
    return false;
}

// Waits up to 30 seconds for ready to hold.
template <typename Condition>
bool waitFor(Condition ready)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(WindowsTools, CtrlCOnTheConsoleLeavesThePreviousOutputAndNoTemporaryFile)
{
    // Wine gives the tool a console in a tmux pane, and a Ctrl-C typed there
    // reaches it as the console's control event, while its output's
    // temporary file is open. The shell around it only notes the interrupt,
    // so that it goes on to write the tool's exit status.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    if (access("/usr/bin/tmux", X_OK) != 0)
        GTEST_SKIP() << "tmux is not installed";
    Tool tool = cli::slimdlg();
    ScratchDirectory scratch;
    std::string big;
    while (big.size() < (64u << 20))
        big += tool.source;
    writeFile(scratch.file("A.DCL"), big);
    writeFile(scratch.file("A.OUT"), "the previous copy");
    ScratchDirectory sockets;
    const std::string status = sockets.file("status");
    std::vector<std::string> tmux{"tmux", "-L", "slim-ctrl-c", "-f", "/dev/null"};
    std::vector<std::string> start = tmux;
    start.insert(start.end(), {"new-session", "-d", "-s", "slim", "-x", "80", "-y", "24", "-c", scratch.path(),
                               "/bin/sh", "-c", "trap true INT; \"$@\"; echo $? > '" + status + "'; sleep 60", "sh"});
    for (const std::string& word : commandFor(tool.path))
        start.push_back(word);
    start.insert(start.end(), {"*.DCL", "OUT"});
    unsetenv("TMUX");
    const RunOptions inSockets{"", {"TMUX_TMPDIR=" + sockets.path()}, ""};
    ASSERT_EQ(runProgram("/usr/bin/tmux", start, inSockets).exitCode, 0);
    bool written = waitFor([&] { return anyDotName(scratch.path()); });
    std::vector<std::string> keys = tmux;
    keys.insert(keys.end(), {"send-keys", "-t", "slim", "C-c"});
    runProgram("/usr/bin/tmux", keys, inSockets);
    bool ended = waitFor([&] { return fileExists(status); });
    std::vector<std::string> stop = tmux;
    stop.push_back("kill-server");
    runProgram("/usr/bin/tmux", stop, inSockets);
    ASSERT_TRUE(written) << "no temporary file showed while the file was compacted";
    ASSERT_TRUE(ended) << "the tool did not end after Ctrl-C";
    EXPECT_NE(readFile(status), "0\n") << "an interrupted run ended as if it had gone through";
    EXPECT_EQ(readFile(scratch.file("A.OUT")), "the previous copy");
    EXPECT_FALSE(anyDotName(scratch.path()));
}

} // namespace

namespace {

TEST(WindowsTools, OutputFolderWithBackslashSlashOrDrive)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    std::filesystem::create_directories(scratch.file("src/x"));
    writeFile(scratch.file("src/A.LSP"), tool.source);
    writeFile(scratch.file("src/x/B.LSP"), tool.source);
    const struct {
        const char* label;
        std::string folder;   // as given and as the messages show it
        std::string made;     // where the copies land, on Linux
    } cases[] = {
        {"backslashes", "out\\deep", "out/deep"},
        {"a slash and a backslash at the end", "out/slash\\", "out/slash"},
        {"a drive and a full path", onDriveZ(scratch.file("out/drive")), "out/drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The tool adds a '/' where the folder ends in no separator.
        std::string separator = c.folder.back() == '\\' ? "" : "/";
        RunResult run = cli::runTool(tool, scratch, {"-r", "-o", c.folder, "src\\*.LSP", "LSP"});
        EXPECT_EQ(run.output, bannerOf(tool.name) + "\nCompressing src\\A.LSP to " + c.folder + separator
                                  + "A.LSP " + tool.report + "\nCompressing src\\x/B.LSP to " + c.folder
                                  + separator + "x/B.LSP " + tool.report + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file(c.made + "/A.LSP")), tool.compacted);
        EXPECT_EQ(readFile(scratch.file(c.made + "/x/B.LSP")), tool.compacted);
    }
}

// No byte of the filter's input or output is translated: CR LF is read as
// a line feed by the rules alone, and a line feed goes out as it is.
TEST(WindowsTools, FilterTranslatesNoByte)
{
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    std::string source = "(princ \"a\r\nb\")\r\n(princ \"c\nd\") ; e\x1a(tail)";
    writeFile(scratch.file("IN.LSP"), source);
    RunResult file = cli::runTool(tool, scratch, {"-q", "IN.LSP", "OUT"});
    EXPECT_EQ(file.exitCode, 0);
    for (const char* through : {"< IN.LSP > out", "< IN.LSP | cat > out"}) {
        SCOPED_TRACE(through);
        std::vector<std::string> argv{tool.path, "-"};
        RunResult run = runProgram(tool.path, argv, RunOptions{scratch.path(), {}, through});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("out")), readFile(scratch.file("IN.OUT")));
    }
    EXPECT_EQ(readFile(scratch.file("IN.OUT")), "(princ \"a\nb\")(princ \"c\nd\") ");
}

} // namespace
