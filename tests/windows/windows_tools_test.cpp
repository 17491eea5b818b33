// What only the Windows tools do, run under Wine: directory parts with a
// backslash and a drive, wildcards that reach the tool unexpanded, an
// extension that would lead elsewhere or that Windows can't hold, names
// that the file system folds, short names, names ending in a dot or a
// blank, paths past the old 260-character limit, UTF-8 names, a scanner
// holding the output, what can't be listed or identified, compacted files
// byte-identical to the Linux tools', and Ctrl-C on the console in the
// middle of a file.
// The command-line tests of tests/cli run the Windows tools as well.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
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

// The Windows helper built beside the tools (tests/windows/file_helper.cpp).
std::string fileHelperPath()
{
    std::string tool = slimexprPath();
    return tool.substr(0, tool.find_last_of('/') + 1) + "tests/windows/slim_file_helper.exe";
}

// The shell command that starts the helper through the tools' runner
// (Wine) with arguments (none holding a quote).
std::string fileHelperCommand(const std::vector<std::string>& arguments)
{
    std::string command;
    for (const std::string& word : testRunner())
        command += "'" + word + "' ";
    command += "'" + fileHelperPath() + "'";
    for (const std::string& word : arguments)
        command += " '" + word + "'";
    return command;
}

// The helper started with arguments, reading from it, once it has printed
// its first line (in firstLine); null when it printed none. Wine now and
// then hands back nothing at all from a Windows program through a pipe, as
// runProgram says for the tools: a helper that printed no line is started
// again, twice at most, and said so on standard error.
FILE* startFileHelper(const std::vector<std::string>& arguments, std::string& firstLine)
{
    firstLine.clear();
    for (int attempt = 0;; ++attempt) {
        FILE* helper = popen(fileHelperCommand(arguments).c_str(), "r");
        if (helper == nullptr)
            return nullptr;
        char line[300];
        if (std::fgets(line, sizeof line, helper) != nullptr) {
            firstLine = line;
            return helper;
        }
        int status = pclose(helper);
        if (attempt == 2)
            return nullptr;
        std::fprintf(stderr, "(Wine gave no output from the file helper, status %d: it is started again)\n", status);
    }
}

// The short name Windows gives the file at path, as the helper reads it.
std::string shortNameOf(const std::string& path)
{
    std::string name;
    FILE* helper = startFileHelper({"short", path}, name);
    if (helper == nullptr || pclose(helper) != 0)
        return "";
    return name.substr(0, name.find_first_of("\r\n"));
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

TEST(WindowsTools, ExtensionWindowsCantHoldIsRefused)
{
    // Refused before any file is searched: the file that matches stays
    // alone in its folder.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    const std::string endsBadly = "' ends in a dot or a blank, which Windows drops from names.\n";
    const struct {
        std::string extension;
        std::string message;
    } cases[] = {
        {"a<b", "\nError - The extension 'a<b' holds a '<'.\n"},
        {">", "\nError - The extension '>' holds a '>'.\n"},
        {"x\"y", "\nError - The extension 'x\"y' holds a '\"'.\n"},
        {"x|y", "\nError - The extension 'x|y' holds a '|'.\n"},
        {"ls?", "\nError - The extension 'ls?' holds a '?'.\n"},
        {"*", "\nError - The extension '*' holds a '*'.\n"},
        {"a\tb", "\nError - The extension 'a\tb' holds a '\t'.\n"},
        {"lsx.", "\nError - The extension 'lsx." + endsBadly},
        {"lsx ", "\nError - The extension 'lsx " + endsBadly},
        {".", "\nError - The extension '." + endsBadly},
        {"", "\nError - The extension is empty.\n"},
    };
    Tool tool = cli::slimexpr();
    for (const auto& c : cases) {
        SCOPED_TRACE("extension '" + c.extension + "'");
        ScratchDirectory scratch;
        writeFile(scratch.file("a.lsp"), tool.source);
        RunResult run = cli::runTool(tool, scratch, {"*.lsp", c.extension});
        EXPECT_EQ(run.output, bannerOf(tool.name) + c.message);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{"a.lsp"});
    }
}

TEST(WindowsTools, ShortNameOfAnotherFileRefusesThePair)
{
    // "longer name.lsx" has a short name (on NTFS LONGER~1.LSX, under Wine
    // another one, read from the system); a source named as that short
    // name's base would be compacted over the long-named file. The run goes
    // on with the next pair.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    for (const std::string& directoryPart : {std::string(), std::string("sub\\")}) {
        SCOPED_TRACE("directory part '" + directoryPart + "'");
        ScratchDirectory scratch;
        std::string folder = directoryPart.empty() ? scratch.path() : scratch.file("sub");
        std::filesystem::create_directories(folder);
        writeFile(folder + "/longer name.lsx", "not matched, not named");
        std::string shortName = shortNameOf(onDriveZ(folder + "/longer name.lsx"));
        ASSERT_NE(shortName.find('~'), std::string::npos) << "no short name: '" << shortName << "'";
        std::string base = shortName.substr(0, shortName.rfind('.'));
        writeFile(folder + "/" + base + ".lsp", tool.source);
        writeFile(folder + "/b.lsp", tool.source);
        RunResult run = cli::runTool(tool, scratch, {directoryPart + "*.lsp", "lsx"});
        std::string text = bannerOf(tool.name);
        for (const std::string& name : listDirectory(folder)) {
            if (name == "b.lsp")
                text += "\nCompressing " + directoryPart + "b.lsp to " + directoryPart + "b.lsx " + tool.report;
            else if (name == base + ".lsp")
                text += "\nError - Output file '" + directoryPart + base + ".lsx' is another name of '" + directoryPart
                        + "longer name.lsx', '" + directoryPart + base + ".lsp' skipped.";
        }
        EXPECT_EQ(run.output, text + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(folder + "/longer name.lsx"), "not matched, not named");
        EXPECT_EQ(readFile(folder + "/b.lsx"), tool.compacted);
        EXPECT_EQ(listDirectory(folder).size(), 4u);
    }
}

TEST(WindowsTools, NamesEndingInADotOrABlankAreOpenedAsFound)
{
    // Win32 drops a dot or a blank from the end of a name: "b.lsp " would be
    // read as "b.lsp", another file. The sources here differ, so the copy
    // shows which one was read.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    const struct {
        std::string found;
        std::string other;
        std::string pattern;
    } cases[] = {
        {"b.lsp ", "b.lsp", "b.lsp?"},
        {"a.lsp.", "a.lsp", "a.lsp."},
        {"c.lsp. .", "c.lsp", "c.lsp*."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.found + "'");
        ScratchDirectory scratch;
        writeFile(scratch.file(c.found), tool.source);
        writeFile(scratch.file(c.other), "(the other file)\n");
        RunResult run = cli::runTool(tool, scratch, {c.pattern, "lsx"});
        std::string output = c.other.substr(0, c.other.find('.')) + ".lsx";
        EXPECT_EQ(run.output, bannerOf(tool.name) + "\nCompressing " + c.found + " to " + output + " " + tool.report
                                  + "\n");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file(output)), tool.compacted);
        EXPECT_EQ(readFile(scratch.file(c.other)), "(the other file)\n");
    }
}

TEST(WindowsTools, PathsPastTheOld260CharacterLimit)
{
    // Full paths (as Windows sees them, "Z:\..." ) of 255 characters: the
    // temporary name once made those fail; of 300 and about 1000: the file
    // once dropped out of the search without a word. A UTF-8 name deep in.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    for (std::size_t length : {255u, 300u, 1000u}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        ScratchDirectory scratch;
        const std::string name = "caf\xC3\xA9.lsp";   // 8 characters, as its output "café.lsx"
        std::string directory = scratch.path();
        // "Z:" + directory + "/" + name, in characters.
        auto fullLength = [&](const std::string& folder) { return 2 + folder.size() + 1 + 8; };
        while (fullLength(directory) + 101 < length)
            directory += "/" + std::string(100, 'd');
        ASSERT_LT(fullLength(directory), length);
        directory += "/" + std::string(length - fullLength(directory) - 1, 'e');
        ASSERT_EQ(fullLength(directory), length);
        std::filesystem::create_directories(directory);
        writeFile(directory + "/" + name, tool.source);
        std::string directoryPart = onDriveZ(directory) + "\\";
        RunResult run = cli::runTool(tool, scratch, {directoryPart + "*.lsp", "lsx"});
        EXPECT_EQ(run.output, wholeRun(tool, directoryPart, directory,
                                       {{name, Fate::compacted, "caf\xC3\xA9.lsx"}}));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(directory + "/caf\xC3\xA9.lsx"), tool.compacted);
        EXPECT_EQ(listDirectory(directory).size(), 2u);
    }
}

TEST(WindowsTools, FinalRenameWaitsForAScannerThatLetsGo)
{
    // The helper holds the old output open sharing nothing, as a scanner
    // does; Wine then refuses the rename over it with access denied (a
    // sharing violation on some Windows versions: both are waited out). One
    // lets go 300 ms after the temporary file appears; the other holds for
    // 5 s, longer than the tool waits.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    for (int pause : {300, 5000}) {
        SCOPED_TRACE(std::to_string(pause) + " ms");
        ScratchDirectory scratch;
        writeFile(scratch.file("a.lsp"), tool.source);
        writeFile(scratch.file("a.lsx"), "the previous copy");
        std::string line;
        FILE* holder = startFileHelper({"hold", scratch.file("a.lsx"), std::to_string(pause)}, line);
        bool held = holder != nullptr && line.rfind("held", 0) == 0;
        RunResult run;
        if (held)
            run = cli::runTool(tool, scratch, {"a.lsp", "lsx"});
        if (holder != nullptr)
            pclose(holder);
        ASSERT_TRUE(held) << "the helper did not take the file: " << line;
        std::string transcript = bannerOf(tool.name) + "\nCompressing a.lsp to a.lsx " + tool.report;
        if (pause < 2000) {
            EXPECT_EQ(run.output, transcript + "\n");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(readFile(scratch.file("a.lsx")), tool.compacted);
        } else {
            EXPECT_EQ(run.output, transcript + "\n  Error, can't write 'a.lsx'.\n");
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(readFile(scratch.file("a.lsx")), "the previous copy");
        }
        EXPECT_FALSE(anyDotName(scratch.path()));
    }
}

TEST(WindowsTools, FileIdentityWithAndWithoutThe128BitNumber)
{
    // Hard links: an output that is the input under another name, and one
    // that is another matched file, found through the file's number, with
    // the 128-bit number and with the 64-bit index the tools fall back on
    // (a test switch of the test build forces it).
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    Tool tool = cli::slimexpr();
    for (const std::vector<std::string>& environment : {std::vector<std::string>{}, {"SLIM_TEST_FILE_INDEX=1"}}) {
        SCOPED_TRACE(environment.empty() ? "128-bit number" : "64-bit index");
        ScratchDirectory scratch;
        writeFile(scratch.file("a.lsp"), tool.source);
        ASSERT_EQ(link(scratch.file("a.lsp").c_str(), scratch.file("a.lsx").c_str()), 0);
        writeFile(scratch.file("b.lsp"), tool.source);
        ASSERT_EQ(link(scratch.file("b.lsp").c_str(), scratch.file("c.lsx").c_str()), 0);
        writeFile(scratch.file("c.lsp"), tool.source);
        RunResult run = cli::runTool(tool, scratch, {"*.lsp", "lsx"}, environment);
        EXPECT_EQ(run.output, wholeRun(tool, "", scratch.path(),
                                       {{"a.lsp", Fate::sameName, ""},
                                        {"b.lsp", Fate::compacted, "b.lsx"},
                                        {"c.lsp", Fate::wouldOverwrite, "c.lsx"}}));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("a.lsp")), tool.source);
        EXPECT_EQ(readFile(scratch.file("b.lsp")), tool.source);
    }
}

TEST(WindowsTools, WhatCantBeListedOrIdentifiedIsAReadError)
{
    // Root reads every folder, and Wine runs only in a prefix its user
    // owns: the tool runs as an unprivileged user in a prefix of its own.
    // A folder it may not list (0311), and one whose names it may list but
    // not open (0444), are read errors; one that is not there has no files.
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    chmod(scratch.path().c_str(), 0755);
    std::filesystem::create_directory(scratch.file("home"));
    ASSERT_EQ(chown(scratch.file("home").c_str(), 65534, 65534), 0);
    for (const char* folder : {"locked", "unopenable"}) {
        std::filesystem::create_directory(scratch.file(folder));
        writeFile(scratch.file(std::string(folder) + "/a.lsp"), tool.source);
    }
    chmod(scratch.file("locked").c_str(), 0311);
    chmod(scratch.file("unopenable").c_str(), 0444);
    const struct {
        std::string spec;
        std::string message;
        int exitCode;
    } cases[] = {
        {"locked/*.lsp", "\nError - can't read the directory of 'locked/*.lsp'.\n", 1},
        {"unopenable/*.lsp", "\nError - can't read the directory of 'unopenable/*.lsp'.\n", 1},
        {"nowhere/*.lsp", "\nNo files were found matching file spec.\n", 1},
    };
    // One shell, one prefix: each run's transcript, then its exit code.
    std::string script = "wineboot -i </dev/null >/dev/null 2>&1";
    for (const auto& c : cases)
        script += "; wine '" + tool.path + "' '" + c.spec + "' lsx; echo \"<$?>\"";
    script += "; wineserver -k";
    RunResult run = runProgram("/usr/bin/setpriv",
                               {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                                "HOME=" + scratch.file("home"), "WINEPREFIX=" + scratch.file("home/prefix"),
                                "WINEDEBUG=-all", "/bin/sh", "-c", script},
                               RunOptions{scratch.path(), {}, ""});
    chmod(scratch.file("locked").c_str(), 0755);
    chmod(scratch.file("unopenable").c_str(), 0755);
    std::string expected;
    for (const auto& c : cases)
        expected += bannerOf(tool.name) + c.message + "<" + std::to_string(c.exitCode) + ">\n";
    std::string output = run.output;
    for (std::size_t at = output.find('\r'); at != std::string::npos; at = output.find('\r'))
        output.erase(at, 1);
    EXPECT_EQ(output, expected);
    for (const char* folder : {"locked", "unopenable"})
        EXPECT_EQ(listDirectory(scratch.file(folder)), std::vector<std::string>{"a.lsp"}) << folder;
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

TEST(WindowsTools, UTF8NamesOnTheConsole)
{
    // Names reach the console in UTF-16, whatever its code page: the pane
    // shows them as the file system holds them. (Wine's console on a
    // terminal shows a character beyond U+FFFF, a surrogate pair, as two
    // replacement characters, whatever the program writes: the name keeps
    // to the first 65 536.)
    if (!toolsAreWindowsPrograms())
        GTEST_SKIP() << "the tools under test are not Windows programs";
    if (access("/usr/bin/tmux", X_OK) != 0)
        GTEST_SKIP() << "tmux is not installed";
    Tool tool = cli::slimexpr();
    ScratchDirectory scratch;
    const std::string name = "caf\xC3\xA9 \xE2\x82\xAC \xD0\x96";
    writeFile(scratch.file(name + ".lsp"), tool.source);
    ScratchDirectory sockets;
    const std::string status = sockets.file("status");
    std::vector<std::string> tmux{"tmux", "-L", "slim-utf8", "-f", "/dev/null"};
    std::vector<std::string> start = tmux;
    start.insert(start.end(), {"new-session", "-d", "-s", "slim", "-x", "100", "-y", "24", "-c", scratch.path(),
                               "/bin/sh", "-c", "\"$@\"; echo $? > '" + status + "'; sleep 60", "sh"});
    for (const std::string& word : commandFor(tool.path))
        start.push_back(word);
    start.insert(start.end(), {"*.lsp", "lsx"});
    unsetenv("TMUX");
    const RunOptions inSockets{"", {"TMUX_TMPDIR=" + sockets.path(), "LANG=C.UTF-8"}, ""};
    ASSERT_EQ(runProgram("/usr/bin/tmux", start, inSockets).exitCode, 0);
    bool ended = waitFor([&] { return fileExists(status); });
    std::vector<std::string> capture = tmux;
    capture.insert(capture.end(), {"capture-pane", "-p", "-t", "slim"});
    std::string pane = runProgram("/usr/bin/tmux", capture, inSockets).output;
    std::vector<std::string> stop = tmux;
    stop.push_back("kill-server");
    runProgram("/usr/bin/tmux", stop, inSockets);
    ASSERT_TRUE(ended) << "the tool did not end";
    EXPECT_EQ(readFile(status), "0\n");
    EXPECT_NE(pane.find("Compressing " + name + ".lsp to " + name + ".lsx"), std::string::npos) << pane;
    EXPECT_EQ(readFile(scratch.file(name + ".lsx")), tool.compacted);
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
