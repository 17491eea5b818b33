// Every way a run of the real tools ends early, provoked from outside: no
// memory at each of the three allocation sites, an input that can't be
// opened or read, an output that can't be created or written, a directory
// that can't be read. Each must print its message and the closing line
// break, end with exit code 1, never report a reduction for the file that
// failed, leave the outputs of earlier files complete, and leave nothing
// under the failing file's output name (no temporary file either).
//
// Tests that preload a shim have "Shim" in their names: a sanitizer build
// skips them, as its allocator and interceptors must come first.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using cli::Expected;
using cli::Fate;
using cli::Tool;

std::string allocationShim()
{
    return SLIM_ALLOC_SHIM_PATH;
}

std::string ioShim()
{
    return SLIM_IO_SHIM_PATH;
}

std::string outOfMemory(const std::string& site)
{
    return "\nError - insufficient memory (" + site + "), execution terminated.\n";
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

RunResult runFailing(const Tool& tool, const ScratchDirectory& directory, const std::vector<std::string>& arguments,
                     std::vector<std::string> environment = {})
{
    environment.push_back(cli::withoutLeakCheck());
    return cli::runTool(tool, directory, arguments, environment);
}

// A run over A, B and C (in the order the directory lists them) that is
// to fail at one of them, B unless a test says otherwise. Knows what the
// files before the failing one must get and that nothing after it may be
// touched.
struct ThreeFiles {
    Tool tool;
    std::string directoryPart;   // of the pattern, "" or "sub/"
    std::vector<std::string> order;
    std::string failing;

    std::string source(const std::string& base) const { return base + "." + tool.extension; }
    static std::string output(const std::string& name) { return name.substr(0, 1) + ".OUT"; }
    std::string pattern() const { return directoryPart + "*." + tool.extension; }

    // Everything printed before the failing file's line.
    std::string before() const
    {
        std::vector<Expected> names;
        for (const std::string& name : order) {
            if (name == failing)
                break;
            names.push_back({name, Fate::compacted, output(name)});
        }
        return bannerOf(tool.name) + cli::pairLines(tool, directoryPart, order, names);
    }

    // The failing file's Compressing line, up to the blank it ends in.
    std::string compressing() const
    {
        return "\nCompressing " + directoryPart + failing + " to " + directoryPart + output(failing) + " ";
    }

    // The failing file's output is not there, nor any temporary file: the
    // directory holds the sources and the outputs of the files before it.
    void expectNothingOfTheFailingFile(const ScratchDirectory& scratch) const
    {
        std::vector<std::string> expected;
        bool afterFailing = false;
        for (const std::string& name : order) {
            expected.push_back(directoryPart + name);
            afterFailing = afterFailing || name == failing;
            if (!afterFailing)
                expected.push_back(directoryPart + output(name));
        }
        std::vector<std::string> present;
        std::string folder = directoryPart.empty() ? scratch.path() : scratch.file(directoryPart);
        for (const std::string& name : listDirectory(folder))
            present.push_back(directoryPart + name);
        EXPECT_EQ(cli::sorted(present), cli::sorted(expected));
    }

    void expectOtherFiles(const ScratchDirectory& scratch) const
    {
        bool afterFailing = false;
        for (const std::string& name : order) {
            if (name == failing) {
                afterFailing = true;
                continue;
            }
            std::string path = scratch.file(directoryPart + output(name));
            if (afterFailing) {
                EXPECT_FALSE(fileExists(path)) << path << " was written after the run should have ended";
            } else if (!fileExists(path)) {
                ADD_FAILURE() << path << " is missing";
            } else {
                EXPECT_EQ(readFile(path), tool.compacted) << path;
            }
        }
    }
};

ThreeFiles prepareThreeFiles(const Tool& tool, const ScratchDirectory& scratch, const std::string& bigB = "",
                             const std::string& directoryPart = "")
{
    ThreeFiles run{tool, directoryPart, {}, ""};
    run.failing = run.source("B");
    if (!directoryPart.empty())
        mkdir(scratch.file(directoryPart).c_str(), 0777);
    for (const char* base : {"A", "B", "C"})
        writeFile(scratch.file(directoryPart + run.source(base)),
                  base == std::string("B") && !bigB.empty() ? bigB : tool.source);
    run.order = cli::inListingOrder(scratch.file(directoryPart), {run.source("A"), run.source("B"), run.source("C")});
    return run;
}

// The text printed for the failing file: its Compressing line up to the
// percent sign, any progress figures, and the message, with no report.
void expectFailedLine(const std::string& printed, const std::string& start, const std::string& message)
{
    ASSERT_GE(printed.size(), start.size() + message.size()) << printed;
    EXPECT_EQ(printed.substr(0, start.size()), start);
    EXPECT_EQ(printed.substr(printed.size() - message.size()), message);
    std::string middle = printed.substr(start.size(), printed.size() - start.size() - message.size());
    EXPECT_EQ(middle.find(", reduced by"), std::string::npos) << "a reduction was reported for a failed file";
    EXPECT_EQ(middle.find('\n'), std::string::npos) << middle;
}

TEST(FatalPaths, AllocationShimNameTable)
{
    const struct {
        const char* label;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a run with files", {"*.*", "OUT"}},
        {"a run that would print the usage", {}},
        {"a run that would find nothing", {"*.NONE", "OUT"}},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file("A." + tool.extension), tool.source);
            RunResult run = runFailing(tool, scratch, test.arguments,
                                       {"LD_PRELOAD=" + allocationShim(),
                                        "SLIM_FAIL_ALLOC_SIZE=" + std::to_string(500 * tool.slotWidth)});
            EXPECT_EQ(run.output, outOfMemory("1.300000"));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(listDirectory(scratch.path()), std::vector<std::string>{"A." + tool.extension});
        }
    }
}

TEST(FatalPaths, AllocationShimPassBuffers)
{
    const struct {
        const char* label;
        std::size_t size;
        const char* site;
    } cases[] = {
        {"line buffer", 500, "2.000000"},
        {"segment table", 200 * 500, "2.100000"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            for (int granted : {0, 1, 2}) {
                SCOPED_TRACE(tool.name + ": " + test.label + ", failing for file " + std::to_string(granted + 1));
                ScratchDirectory scratch;
                ThreeFiles files = prepareThreeFiles(tool, scratch);
                files.failing = files.order[static_cast<std::size_t>(granted)];
                RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"},
                                           {"LD_PRELOAD=" + allocationShim(),
                                            "SLIM_FAIL_ALLOC_SIZE=" + std::to_string(test.size),
                                            "SLIM_FAIL_ALLOC_SKIP=" + std::to_string(granted)});
                EXPECT_EQ(run.output, files.before() + files.compressing() + outOfMemory(test.site));
                EXPECT_EQ(run.exitCode, 1);
                files.expectNothingOfTheFailingFile(scratch);
                files.expectOtherFiles(scratch);
            }
        }
    }
}

void expectStopAtInputOpen(const ThreeFiles& files, const ScratchDirectory& scratch, const RunResult& run)
{
    EXPECT_EQ(run.output,
              files.before() + files.compressing() + "\n  Error, can't open '" + files.failing + "' for input.\n");
    EXPECT_EQ(run.exitCode, 1);
    files.expectNothingOfTheFailingFile(scratch);
    files.expectOtherFiles(scratch);
}

TEST(FatalPaths, InputThatCannotBeOpened)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        chmod(scratch.path().c_str(), 0777);
        if (!cli::nobodyCanRun(tool, scratch))
            GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
        ThreeFiles files = prepareThreeFiles(tool, scratch);
        chmod(scratch.file(files.source("B")).c_str(), 0);
        RunResult run = cli::runAsNobody(tool, scratch, {files.pattern(), "OUT"});
        expectStopAtInputOpen(files, scratch, run);
    }
}

TEST(FatalPaths, OpenShimInputThatCannotBeOpened)
{
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        ThreeFiles files = prepareThreeFiles(tool, scratch);
        RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"},
                                   {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_OPEN_SUFFIX=" + files.source("B")});
        expectStopAtInputOpen(files, scratch, run);
    }
}

TEST(FatalPaths, OutputThatCannotBeCreated)
{
    // Root may write into any file, so a directory of the output's name
    // stands for every name that can't take an output.
    const struct {
        const char* label;
        std::string directoryPart;
    } cases[] = {
        {"a directory of the output's name", ""},
        {"a directory of the output's name, in a subdirectory", "sub/"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            ThreeFiles files = prepareThreeFiles(tool, scratch, "", test.directoryPart);
            ASSERT_EQ(mkdir(scratch.file(test.directoryPart + "B.OUT").c_str(), 0755), 0);
            RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"});
            EXPECT_EQ(run.output, files.before() + files.compressing() + "\n  Error, can't open '" + test.directoryPart
                                      + "B.OUT' for output.\n");
            EXPECT_EQ(run.exitCode, 1);
            files.expectOtherFiles(scratch);
            std::vector<std::string> left = listDirectory(scratch.file(test.directoryPart + "B.OUT"));
            EXPECT_TRUE(left.empty()) << "the directory of the output's name was written into";
        }
    }
}

TEST(FatalPaths, OutputFileTheUserMayNotWrite)
{
    // The directory would let the user replace the file, but its owner made
    // it read-only: the run refuses it, as it refused to empty it before.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        chmod(scratch.path().c_str(), 0777);
        if (!cli::nobodyCanRun(tool, scratch))
            GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
        ThreeFiles files = prepareThreeFiles(tool, scratch);
        writeFile(scratch.file("B.OUT"), "a read-only older copy");
        chmod(scratch.file("B.OUT").c_str(), 0444);
        RunResult run = cli::runAsNobody(tool, scratch, {files.pattern(), "OUT"});
        EXPECT_EQ(run.output, files.before() + files.compressing() + "\n  Error, can't open 'B.OUT' for output.\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(readFile(scratch.file("B.OUT")), "a read-only older copy");
        std::vector<std::string> expected{files.source("A"), files.source("B"), files.source("C"), "B.OUT"};
        for (const std::string& name : files.order) {
            if (name == files.failing)
                break;
            expected.push_back(files.output(name));
        }
        EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted(expected));
    }
}

TEST(FatalPaths, FullOutputFileSizeLimit)
{
    // The limit is 4 blocks (2 KiB in the shell's 512-byte blocks, 4 KiB
    // where a shell counts 1024). A big output fails while the file is being
    // compacted; a middling one fits the tool's buffer and fails when that
    // is written out before the report.
    const std::size_t limitBytes = 4 * 1024;
    const struct {
        const char* label;
        int copies;
    } cases[] = {
        {"fails while compacting", 8000},
        {"fails at the last flush", 300},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            ThreeFiles files = prepareThreeFiles(tool, scratch, repeated(tool.source, test.copies));
            ASSERT_GT(tool.compacted.size() * static_cast<std::size_t>(test.copies), limitBytes);
            const std::string limited = "ulimit -f 4 && exec " + shellRunnerFor(tool.path) + "\"$0\" \"$@\"";
            RunResult run = runProgram("/bin/sh", {"sh", "-c", limited, tool.path, files.pattern(), "OUT"},
                                       RunOptions{scratch.path(), {cli::withoutLeakCheck()}, ""});
            EXPECT_EQ(run.signal, 0) << "the file-size limit killed the tool instead of failing its write";
            EXPECT_EQ(run.exitCode, 1);
            std::string before = files.before();
            EXPECT_EQ(run.output.substr(0, before.size()), before);
            if (run.output.substr(0, before.size()) != before)
                continue;
            expectFailedLine(run.output.substr(before.size()), files.compressing() + "%",
                             "\n  Error, can't write 'B.OUT'.\n");
            files.expectNothingOfTheFailingFile(scratch);
            files.expectOtherFiles(scratch);
        }
    }
}

// Runs tool on input under each file-size limit (in the shell's blocks, of
// 512 or 1024 bytes), once with the output's full buffers handed to the
// writing thread as the tool chooses, once with each written before the
// pass goes on (SLIM_TEST_WRITE_AT_ONCE), and once with --verify, which
// reads a long source and its copy beside the pass, the copy as far as it
// is written: the failing write must end every run after the same figure,
// with the same transcript and exit code, and leave no output.
void expectFailingWriteShowsAfterTheSameFigure(const Tool& tool, const std::string& input,
                                               std::initializer_list<int> limits)
{
    for (int limit : limits) {
        SCOPED_TRACE(tool.name + ": ulimit -f " + std::to_string(limit));
        std::string transcripts[3];
        int exitCodes[3] = {0, 0, 0};
        for (int form = 0; form < 3; ++form) {
            ScratchDirectory scratch;
            writeFile(scratch.file("B." + tool.extension), input);
            const std::string limited = "ulimit -f " + std::to_string(limit) + " && exec " +
                                        shellRunnerFor(tool.path) + "\"$0\" " + (form == 2 ? "--verify " : "") +
                                        "\"$@\"";
            std::vector<std::string> environment{cli::withoutLeakCheck()};
            if (form == 1)
                environment.push_back("SLIM_TEST_WRITE_AT_ONCE=1");
            RunResult run = runProgram("/bin/sh", {"sh", "-c", limited, tool.path, "B." + tool.extension, "OUT"},
                                       RunOptions{scratch.path(), environment, ""});
            EXPECT_EQ(run.signal, 0);
            transcripts[form] = run.output;
            exitCodes[form] = run.exitCode;
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), (std::vector<std::string>{"B." + tool.extension}))
                << "a failed output or a temporary file was left";
        }
        EXPECT_EQ(exitCodes[0], 1);
        EXPECT_EQ(exitCodes[1], 1);
        EXPECT_EQ(exitCodes[2], 1);
        EXPECT_NE(transcripts[1].find("\n  Error, can't write 'B.OUT'.\n"), std::string::npos) << transcripts[1];
        EXPECT_EQ(transcripts[0], transcripts[1]);
        EXPECT_EQ(transcripts[2], transcripts[1]);
    }
}

TEST(FatalPaths, FailingWriteOfAHandedBufferShowsAfterTheSameFigure)
{
    // A full output buffer is written on a thread of its own while the pass
    // goes on: limits that fail the first, a middle and a late one of an
    // output of many buffers.
    for (const Tool& tool : cli::bothTools()) {
        const int copies = static_cast<int>(3000000 / tool.compacted.size()) + 1;
        const std::string input = repeated(tool.source, copies);
        ASSERT_GT(tool.compacted.size() * static_cast<std::size_t>(copies), std::size_t{2000} * 1024);
        expectFailingWriteShowsAfterTheSameFigure(tool, input, {4, 300, 1000, 2000});
    }
}

TEST(FatalPaths, FailingWriteShowsAfterTheSameFigureWhereTheWritesTurnToThePass)
{
    // Where the figures of many empty lines fill the console's buffer many
    // times while the output fills one, the pass writes its full buffers
    // itself, and hands them to the writing thread again once the lines
    // leave more output: limits that fail the first write, which the pass
    // makes itself after the empty lines, and a later one, handed to the
    // thread again.
    for (const Tool& tool : cli::bothTools()) {
        const int copies = static_cast<int>(3000000 / tool.compacted.size()) + 1;
        const std::string input = std::string(100000, '\n') + repeated(tool.source, copies);
        expectFailingWriteShowsAfterTheSameFigure(tool, input, {4, 2000});
    }
}

TEST(FatalPaths, InputWhoseReadFails)
{
    // /proc/self/mem is a regular file that any process may open, but
    // reading its first page fails with EIO: nothing is mapped at address 0.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        ThreeFiles files = prepareThreeFiles(tool, scratch);
        ASSERT_EQ(unlink(scratch.file(files.source("B")).c_str()), 0);
        ASSERT_EQ(symlink("/proc/self/mem", scratch.file(files.source("B")).c_str()), 0);
        RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"});
        EXPECT_EQ(run.output,
                  files.before() + files.compressing() + "%\n  Error, can't read '" + files.failing + "'.\n");
        EXPECT_EQ(run.exitCode, 1);
        files.expectNothingOfTheFailingFile(scratch);
        files.expectOtherFiles(scratch);
    }
}

TEST(FatalPaths, ReadShimInputWhoseReadFails)
{
    // The tool reads its input in blocks (of 256 KiB a block ahead of the
    // pass, from a mebibyte on): a source of several blocks fails after
    // some of it was compacted and its figures shown.
    const struct {
        const char* label;
        int copies;
        int readsGranted;
        bool readAhead;   // the source is long enough to be read ahead
    } cases[] = {
        {"the first read fails", 1, 0, false},
        {"a later read fails", 12000, 1, false},
        {"a read after several fails", 12000, 2, false},
        {"a later read ahead fails", 40000, 1, true},
        {"a read ahead after several fails", 40000, 3, true},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            std::string source = repeated(tool.source, test.copies);
            ASSERT_EQ(source.size() >= std::size_t{1} << 20, test.readAhead);
            ThreeFiles files = prepareThreeFiles(tool, scratch, source);
            RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"},
                                       {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_READ_SUFFIX=" + files.source("B"),
                                        "SLIM_FAIL_READ_AFTER=" + std::to_string(test.readsGranted)});
            EXPECT_EQ(run.exitCode, 1);
            std::string before = files.before();
            EXPECT_EQ(run.output.substr(0, before.size()), before);
            if (run.output.substr(0, before.size()) != before)
                continue;
            std::string failed = run.output.substr(before.size());
            std::string start = files.compressing() + "%";
            std::string message = "\n  Error, can't read '" + files.source("B") + "'.\n";
            if (test.readsGranted == 0) {
                EXPECT_EQ(failed, start + message);
            } else {
                expectFailedLine(failed, start, message);
                EXPECT_GT(failed.size(), start.size() + message.size()) << "no figure before the failed read";
            }
            files.expectNothingOfTheFailingFile(scratch);
            files.expectOtherFiles(scratch);
        }
    }
}

TEST(FatalPaths, ReadAheadShimFailingIsAReadError)
{
    // The closer of a comment that runs past the input block is looked for
    // by reading ahead at an offset; when that read fails, the comment is
    // not known to run on, nor to end: the file can't be read, and the copy
    // written before stays.
    const struct {
        Tool tool;
        std::string source;
    } cases[] = {
        {cli::slimexpr(), "(x ;| start\n" + repeated("c\n", 100000) + " |; y)\n"},
        {cli::slimdlg(), "/* a \"x */ " + std::string(200000, 'x') + "\" */ b = 2;\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.tool.name);
        ScratchDirectory scratch;
        std::string input = "A." + test.tool.extension;
        writeFile(scratch.file(input), test.source);
        writeFile(scratch.file("A.OUT"), "the previous good copy");
        RunResult run = runFailing(test.tool, scratch, {input, "OUT"},
                                   {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_PREAD_SUFFIX=" + input});
        std::string start = bannerOf(test.tool.name) + "\nCompressing " + input + " to A.OUT %";
        expectFailedLine(run.output, start, "\n  Error, can't read '" + input + "'.\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), "the previous good copy");
        EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({input, "A.OUT"}));
        // Read ahead as it should, the same file gives its copy.
        RunResult whole = runFailing(test.tool, scratch, {input, "OUT"});
        EXPECT_EQ(whole.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), test.tool.name == "SLIMDLG" ? " b=2; " : "(x y) ");
    }
}

TEST(FatalPaths, DirectoryReadShim)
{
    // readdir is made to fail after a growing number of calls. While the
    // directory has not been read to its end once, the run must stop before
    // any pair; later failures may come after the search is complete, and
    // then the run is either stopped the same way or whole.
    const struct {
        const char* label;
        std::string directoryPart;
    } cases[] = {
        {"current directory", ""},
        {"subdirectory", "sub/"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            // Every entry, "." and "..", and the call that finds the end.
            unsigned oneListing = 0;
            for (unsigned calls = 0; oneListing == 0 || calls < oneListing + 12; ++calls) {
                SCOPED_TRACE("readdir fails after " + std::to_string(calls) + " calls");
                ScratchDirectory scratch;
                ThreeFiles files = prepareThreeFiles(tool, scratch, "", test.directoryPart);
                writeFile(scratch.file(test.directoryPart + "OTHER.TXT"), tool.source);
                oneListing = static_cast<unsigned>(listDirectory(scratch.file(test.directoryPart)).size()) + 3;
                std::vector<Expected> whole;
                for (const std::string& name : files.order)
                    whole.push_back({name, Fate::compacted, files.output(name)});
                std::string completeRun =
                    bannerOf(tool.name) + cli::pairLines(tool, test.directoryPart, files.order, whole) + "\n";
                std::string stopped =
                    bannerOf(tool.name) + "\nError - can't read the directory of '" + files.pattern() + "'.\n";

                RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"},
                                           {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_READDIR=" + std::to_string(calls)});
                if (calls < oneListing || run.exitCode != 0) {
                    EXPECT_EQ(run.output, stopped);
                    EXPECT_EQ(run.exitCode, 1);
                    EXPECT_EQ(cli::sorted(listDirectory(scratch.file(test.directoryPart))),
                              cli::sorted({files.source("A"), files.source("B"), files.source("C"), "OTHER.TXT"}));
                } else {
                    EXPECT_EQ(run.output, completeRun);
                }
                if (calls + 1 == oneListing + 12) {
                    RunResult unlimited = runFailing(tool, scratch, {files.pattern(), "OUT"},
                                                     {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_READDIR=100000"});
                    EXPECT_EQ(unlimited.output, completeRun);
                    EXPECT_EQ(unlimited.exitCode, 0);
                }
            }
        }
    }
}

TEST(FatalPaths, FullSmallFileSystem)
{
    // A file system of 64 KiB of its own (a tmpfs mounted in a mount
    // namespace of the run), in which B's output does not fit. What the run
    // left there is copied out before the namespace goes.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        std::string bigB = repeated(tool.source, 40000 / static_cast<int>(tool.source.size()));
        writeFile(scratch.file("small.src"), tool.source);
        writeFile(scratch.file("big.src"), bigB);
        const std::string e = tool.extension;
        const std::string script =
            "LC_ALL=C; export LC_ALL; mount -t tmpfs -o size=64k slim-test small || exit 99; cd small; "
            "cp ../small.src A." + e + "; cp ../big.src B." + e + "; cp ../small.src C." + e + "; "
            "ls -U > ../order; " + shellRunnerFor(tool.path) + "\"$0\" \"*." + e + "\" OUT; echo $? > ../status; ls -a > ../listing; "
            "cp *.OUT .. 2>/dev/null; cd ..; umount small";
        mkdir(scratch.file("small").c_str(), 0755);
        RunResult run = runProgram("/usr/bin/unshare", {"unshare", "-m", "/bin/sh", "-c", script, tool.path},
                                   RunOptions{scratch.path(), {cli::withoutLeakCheck()}, ""});
        if (run.exitCode == 99 || !fileExists(scratch.file("status")))
            GTEST_SKIP() << "no file system of its own can be mounted here";
        EXPECT_EQ(readFile(scratch.file("status")), "1\n");

        ThreeFiles files{tool, "", {}, "B." + e};
        std::string order = readFile(scratch.file("order"));
        for (std::size_t at = 0; at < order.size();) {
            std::size_t end = order.find('\n', at);
            files.order.push_back(order.substr(at, end - at));
            at = end + 1;
        }
        std::vector<std::string> expected{".", "..", "A." + e, "B." + e, "C." + e};
        for (const std::string& name : files.order) {
            if (name == files.failing)
                break;
            expected.push_back(files.output(name));
            EXPECT_EQ(readFile(scratch.file(files.output(name))), tool.compacted) << name;
        }
        std::string listing;
        for (const std::string& name : cli::sorted(expected))
            listing += name + "\n";
        EXPECT_EQ(readFile(scratch.file("listing")), listing) << "no output and no temporary file may be left for B";
        std::string before = files.before();
        ASSERT_EQ(run.output.substr(0, before.size()), before);
        expectFailedLine(run.output.substr(before.size()), files.compressing() + "%",
                         "\n  Error, can't write 'B.OUT'.\n");
    }
}

TEST(FatalPaths, FstatShimInputWhoseSizeCannotBeLearnt)
{
    // Without its size no figure can be worked out: the open input is a
    // file that can't be read, never one of size 0 shown as "inf".
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        ThreeFiles files = prepareThreeFiles(tool, scratch);
        RunResult run = runFailing(tool, scratch, {files.pattern(), "OUT"},
                                   {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_FSTAT_SUFFIX=" + files.source("B")});
        EXPECT_EQ(run.output,
                  files.before() + files.compressing() + "\n  Error, can't read '" + files.failing + "'.\n");
        EXPECT_EQ(run.exitCode, 1);
        files.expectNothingOfTheFailingFile(scratch);
        files.expectOtherFiles(scratch);
    }
}

TEST(FatalPaths, StatShimDirectoryEntryThatCannotBeExamined)
{
    // An entry whose kind can't be learnt may be a file the file spec
    // means: the run stops before any pair instead of passing it over.
    const struct {
        const char* label;
        std::string failingEntry;
    } cases[] = {
        {"a matching entry", "B"},
        {"the only matching entry", "only"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            std::vector<std::string> sources;
            if (test.failingEntry == "only") {
                sources = {"B." + tool.extension};
            } else {
                sources = {"A." + tool.extension, "B." + tool.extension, "C." + tool.extension};
            }
            for (const std::string& name : sources)
                writeFile(scratch.file(name), tool.source);
            std::string pattern = "*." + tool.extension;
            RunResult run = runFailing(tool, scratch, {pattern, "OUT"},
                                       {"LD_PRELOAD=" + ioShim(), "SLIM_FAIL_STAT_NAME=B." + tool.extension});
            EXPECT_EQ(run.output, bannerOf(tool.name) + "\nError - can't read the directory of '" + pattern + "'.\n");
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted(sources));
        }
    }
}

TEST(FatalPaths, DirectoryThatMayNotBeListed)
{
    // A folder the user may enter but not list, or one of another user's
    // that the user may not open at all, may hold files the pattern matches:
    // only a folder that is not there has none.
    const struct {
        const char* label;
        mode_t mode;
        std::string pattern;
        std::string message;
    } cases[] = {
        {"entered but not listed", 0311, "locked/*.", "\nError - can't read the directory of 'locked/*."},
        {"another user's, private", 0700, "locked/*.", "\nError - can't read the directory of 'locked/*."},
        {"not there", 0755, "missing/*.", "\nNo files were found matching file spec."},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            chmod(scratch.path().c_str(), 0755);
            if (!cli::nobodyCanRun(tool, scratch))
                GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
            mkdir(scratch.file("locked").c_str(), 0755);
            writeFile(scratch.file("locked/A." + tool.extension), tool.source);
            chmod(scratch.file("locked").c_str(), test.mode);
            std::string pattern = test.pattern + tool.extension;
            RunResult run = cli::runAsNobody(tool, scratch, {pattern, "OUT"});
            chmod(scratch.file("locked").c_str(), 0755);
            std::string message = test.message;
            if (message.find("directory") != std::string::npos)
                message += tool.extension + "'.";
            EXPECT_EQ(run.output, bannerOf(tool.name) + message + "\n");
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(listDirectory(scratch.file("locked")), std::vector<std::string>{"A." + tool.extension});
        }
    }
}

TEST(FatalPaths, DirectoryWhoseEntriesMayNotBeExamined)
{
    // A directory the user may list but not enter: its names can be read,
    // what they are can't.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        chmod(scratch.path().c_str(), 0777);
        if (!cli::nobodyCanRun(tool, scratch))
            GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
        mkdir(scratch.file("sub").c_str(), 0755);
        writeFile(scratch.file("sub/A." + tool.extension), tool.source);
        chmod(scratch.file("sub").c_str(), 0444);
        std::string pattern = "sub/*." + tool.extension;
        RunResult run = cli::runAsNobody(tool, scratch, {pattern, "OUT"});
        chmod(scratch.file("sub").c_str(), 0755);
        EXPECT_EQ(run.output, bannerOf(tool.name) + "\nError - can't read the directory of '" + pattern + "'.\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(listDirectory(scratch.file("sub")), std::vector<std::string>{"A." + tool.extension});
    }
}

} // namespace
