// What a run may touch: only its outputs, and each only once it is whole.
// The real tools on real files: runs interrupted by a signal, links and
// files of every kind standing under an output's name, a directory that
// takes no new file, inputs that change between the search and the read,
// and closed standard descriptors.

#include "cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cli::Tool;

// A run whose standard output is a pipe that nobody reads until the test
// says so: a run with a long transcript then stops in the middle of its
// file, its output's temporary file open, and stays there.
class HeldRun {
public:
    HeldRun(const Tool& tool, const std::string& directory, const std::vector<std::string>& arguments,
            std::vector<std::string> environment = {})
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        std::vector<std::string> argv = commandFor(tool.path);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        command_ = argv;
        std::vector<char*> pointers;
        for (std::string& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        environment.push_back(cli::withoutLeakCheck());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            for (std::string& setting : environment)
                putenv(setting.data());
            // A signal that dumps core must leave no core file in the folder.
            struct rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (chdir(directory.c_str()) == 0)
                execvp(pointers[0], pointers.data());
            _exit(127);
        }
        close(ends[1]);
        reader_ = ends[0];
    }
    ~HeldRun()
    {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0)
            close(reader_);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const { kill(pid_, number); }

    // Whether the run holds open a file in directory that is none of known:
    // its output, which may have no name there while it is written.
    bool holdsNewFileIn(const std::string& directory, const std::vector<std::string>& known) const
    {
        std::error_code ignored;
        std::string folder = std::filesystem::canonical(directory, ignored).string() + "/";
        std::string descriptors = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
            std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
            if (target.rfind(folder, 0) != 0)
                continue;
            std::string name = target.substr(folder.size());
            if (std::find(known.begin(), known.end(), name) == known.end())
                return true;
        }
        return false;
    }

    // Reads everything the run prints and waits for its end.
    RunResult finish()
    {
        RunResult result{-1, 0, ""};
        char buffer[65536];
        for (;;) {
            ssize_t got = read(reader_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.output.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        result.output = asLinuxTranscript(command_, result.output);
        return result;
    }

private:
    std::vector<std::string> command_;
    pid_t pid_ = -1;
    int reader_ = -1;
    bool waited_ = false;
};

// Names in the directory that begin with a dot: a temporary file left.
std::vector<std::string> dotNames(const std::string& directory)
{
    std::vector<std::string> names;
    for (const std::string& name : listDirectory(directory))
        if (name[0] == '.')
            names.push_back(name);
    return names;
}

// Waits until ready() holds; false after some seconds without.
bool waitUntil(const std::function<bool()>& ready)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Whether the run has begun to write its output: a name that is not among
// those known shows in directory (a named temporary file, or an output
// created in place), or the run holds such a file open (an unnamed one).
bool waitForOutput(const HeldRun& run, const std::string& directory, const std::vector<std::string>& known)
{
    return waitUntil([&] {
        for (const std::string& name : listDirectory(directory))
            if (std::find(known.begin(), known.end(), name) == known.end())
                return true;
        return run.holdsNewFileIn(directory, known);
    });
}

// A source of many short lines: its transcript of one figure a line is
// far longer than a pipe and the console buffer hold.
std::string manyLines(const Tool& tool, int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += tool.name == "SLIMDLG" ? "k = " + std::to_string(i % 10) + ";\n" : "(f " + std::to_string(i % 10) + ")\n";
    return text;
}

std::string compactedAlone(const Tool& tool, const std::string& source)
{
    ScratchDirectory scratch;
    writeFile(scratch.file("A.SRC"), source);
    RunResult run = cli::runTool(tool, scratch, {"A.SRC", "OUT"});
    EXPECT_EQ(run.exitCode, 0);
    return readFile(scratch.file("A.OUT"));
}

unsigned permissionsOf(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? static_cast<unsigned>(status.st_mode & 07777) : 07777;
}

bool isSymbolicLink(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_symlink(path, ignored);
}

// Every signal that ends a run and can be caught, from outside or from
// the run's own fault.
constexpr int endingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU,   SIGSEGV, SIGBUS,  SIGABRT, SIGILL,  SIGFPE};

// The test shim that makes the file system refuse unnamed files, so that
// a run writes a named temporary file as where there are none.
std::vector<std::string> withoutUnnamedFiles()
{
    return {"LD_PRELOAD=" SLIM_IO_SHIM_PATH, "SLIM_FAIL_TMPFILE=1"};
}

void expectSignalsLeaveThePreviousOutput(const std::vector<std::string>& environment,
                                         const std::vector<std::string>& arguments = {"A.SRC", "OUT"},
                                         int lines = 100000)
{
    // qemu-user takes a fault's signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
    // SIGABRT) sent from outside to a program of several threads, such as a
    // verified run, as a fault of the thread it lands on, and ends the
    // program with SIGSEGV: under a runner such a run gets the other ones.
    // slimdlg has a second thread too where three processors or more let it
    // compact long runs of lines beside the pass: under a runner, its run
    // may end so, and the rest must hold all the same.
    bool severalThreads = std::find(arguments.begin(), arguments.end(), "--verify") != arguments.end();
    for (const Tool& tool : cli::bothTools()) {
        for (int number : endingSignals) {
            bool fault = number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE ||
                         number == SIGABRT;
            if (fault && severalThreads && toolsRunThroughRunner())
                continue;
            SCOPED_TRACE(tool.name + ": signal " + std::to_string(number));
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), manyLines(tool, lines));
            writeFile(scratch.file("A.OUT"), "the previous good copy");
            chmod(scratch.file("A.OUT").c_str(), 0640);
            HeldRun run(tool, scratch.path(), arguments, environment);
            ASSERT_TRUE(run.started());
            // Begun: a temporary file, or the old copy written over in place.
            ASSERT_TRUE(waitUntil([&] {
                return listDirectory(scratch.path()).size() > 2
                       || readFile(scratch.file("A.OUT")) != "the previous good copy"
                       || run.holdsNewFileIn(scratch.path(), {"A.SRC", "A.OUT"});
            })) << "the run wrote nothing";
            run.signal(number);
            RunResult ended = run.finish();
            bool endsAsFault = fault && toolsRunThroughRunner() && tool.name == "SLIMDLG" && ended.signal == SIGSEGV;
            if (!endsAsFault)
                EXPECT_EQ(ended.signal, number) << "the run did not end as the signal would";
            EXPECT_EQ(ended.output.find(", reduced by"), std::string::npos);
            EXPECT_TRUE(readFile(scratch.file("A.OUT")) == "the previous good copy")
                << "the previous copy was written over";
            EXPECT_EQ(permissionsOf(scratch.file("A.OUT")), 0640u);
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({"A.SRC", "A.OUT"}));
        }
    }
}

TEST(SafeWrite, SignalLeavesThePreviousOutputAndNoTemporaryFile)
{
    expectSignalsLeaveThePreviousOutput({});
}

TEST(SafeWrite, VerifiedRunSignalLeavesThePreviousOutputAndNoTemporaryFile)
{
    // A source of more than a mebibyte is read, and its copy as far as it
    // is written, on threads of their own beside the pass: the signal still
    // ends the run as it would end a plain one.
    expectSignalsLeaveThePreviousOutput({}, {"--verify", "A.SRC", "OUT"}, 200000);
}

TEST(SafeWrite, NamedTemporaryShimSignalLeavesThePreviousOutputAndNoTemporaryFile)
{
    // Each signal removes the named temporary file before it ends the run.
    expectSignalsLeaveThePreviousOutput(withoutUnnamedFiles());
}

TEST(SafeWrite, NamingShimSignalRemovesOnlyTheRunsOwnTemporaryName)
{
    // A signal may come while a copy is given a temporary name and renamed
    // over the output: it takes the name away where it leads to the copy,
    // and leaves alone a name that another file took, before the link or
    // after the rename.
    const struct {
        const char* step;
        bool replaced;      // the output holds the new copy
        bool otherFile;     // another file stands under the temporary name
    } cases[] = {
        {"planted", false, true},
        {"linked", false, false},
        {"renamed", true, true},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            for (int number : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(tool.name + ": " + test.step + ", signal " + std::to_string(number));
                ScratchDirectory scratch;
                writeFile(scratch.file("A.SRC"), tool.source);
                writeFile(scratch.file("A.OUT"), "the previous good copy");
                RunResult run = cli::runTool(
                    tool, scratch, {"A.SRC", "OUT"},
                    {"LD_PRELOAD=" SLIM_IO_SHIM_PATH,
                     std::string("SLIM_SIGNAL_AT_NAMING=") + test.step + ":" + std::to_string(number)});
                EXPECT_EQ(run.signal, number);
                EXPECT_EQ(readFile(scratch.file("A.OUT")), test.replaced ? tool.compacted : "the previous good copy");
                std::vector<std::string> others;
                for (const std::string& name : listDirectory(scratch.path()))
                    if (name != "A.SRC" && name != "A.OUT")
                        others.push_back(name);
                if (test.otherFile) {
                    ASSERT_EQ(others.size(), 1u);
                    EXPECT_EQ(others[0].rfind(".A.OUT.", 0), 0u) << others[0];
                    EXPECT_EQ(readFile(scratch.file(others[0])), "another file");
                } else {
                    EXPECT_TRUE(others.empty()) << others[0];
                }
            }
        }
    }
}

TEST(SafeWrite, EmptyPathShimUnnamedFileIsLinkedThroughProc)
{
    // Where the descriptor itself can't be linked, the unnamed file is
    // linked through its /proc name: a new output and a replaced one come
    // out the same, and no temporary name stays.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        writeFile(scratch.file("A.SRC"), tool.source);
        writeFile(scratch.file("B.SRC"), tool.source);
        writeFile(scratch.file("B.OUT"), "an older copy");
        RunResult run = cli::runTool(tool, scratch, {"*.SRC", "OUT"},
                                     {"LD_PRELOAD=" SLIM_IO_SHIM_PATH, "SLIM_FAIL_EMPTY_PATH=1"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), tool.compacted);
        EXPECT_EQ(readFile(scratch.file("B.OUT")), tool.compacted);
        EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({"A.SRC", "B.SRC", "A.OUT", "B.OUT"}));
    }
}

// Whether path lies on a tmpfs.
bool onTmpfs(const std::string& path)
{
    struct statfs about;
    return statfs(path.c_str(), &about) == 0 && about.f_type == 0x01021994;
}

TEST(SafeWrite, KilledRunLeavesTheFolderAsItWas)
{
    // Not even SIGKILL, which no run can catch, leaves a file behind: the
    // copy has no name until it is complete. On the disk's file system and
    // on a tmpfs; with an output before and without.
    std::vector<std::string> bases{""};
    if (onTmpfs("/dev/shm"))
        bases.push_back("/dev/shm");
    const char* savedBase = std::getenv("TMPDIR");
    std::string saved = savedBase != nullptr ? savedBase : "";
    for (const std::string& base : bases) {
        for (const Tool& tool : cli::bothTools()) {
            for (bool previous : {true, false}) {
                SCOPED_TRACE(tool.name + (base.empty() ? ": the scratch folder" : ": " + base)
                             + (previous ? ", with a previous output" : ", with none"));
                if (!base.empty())
                    setenv("TMPDIR", base.c_str(), 1);
                ScratchDirectory scratch;
                if (!base.empty()) {
                    if (saved.empty())
                        unsetenv("TMPDIR");
                    else
                        setenv("TMPDIR", saved.c_str(), 1);
                }
                writeFile(scratch.file("A.SRC"), manyLines(tool, 400000));
                if (previous)
                    writeFile(scratch.file("A.OUT"), "the previous good copy");
                std::vector<std::string> before = listDirectory(scratch.path());
                HeldRun run(tool, scratch.path(), {"A.SRC", "OUT"});
                ASSERT_TRUE(run.started());
                ASSERT_TRUE(waitForOutput(run, scratch.path(), before));
                run.signal(SIGKILL);
                RunResult ended = run.finish();
                EXPECT_EQ(ended.signal, SIGKILL);
                EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted(before));
                if (previous)
                    EXPECT_EQ(readFile(scratch.file("A.OUT")), "the previous good copy");
            }
        }
    }
}

TEST(SafeWrite, IgnoredOrBlockedSignalStaysSo)
{
    // A run started with a signal ignored (nohup) or blocked (by whoever
    // started it) goes on through one: guarding the temporary file must not
    // give the signal back its default action.
    const struct {
        const char* label;
        int number;
        bool blocked;   // else ignored
    } cases[] = {
        {"SIGHUP ignored", SIGHUP, false},
        {"SIGHUP blocked", SIGHUP, true},
        {"SIGINT blocked", SIGINT, true},
        {"SIGTERM blocked", SIGTERM, true},
    };
    Tool tool = cli::slimdlg();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        std::string source = manyLines(tool, 100000);
        writeFile(scratch.file("A.SRC"), source);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, test.number);
        if (test.blocked)
            sigprocmask(SIG_BLOCK, &just, nullptr);
        else
            std::signal(test.number, SIG_IGN);
        HeldRun run(tool, scratch.path(), {"A.SRC", "OUT"});
        if (test.blocked)
            sigprocmask(SIG_UNBLOCK, &just, nullptr);
        else
            std::signal(test.number, SIG_DFL);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForOutput(run, scratch.path(), {"A.SRC"}));
        run.signal(test.number);
        RunResult ended = run.finish();
        EXPECT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), compactedAlone(tool, source));
        EXPECT_TRUE(dotNames(scratch.path()).empty());
    }
}

TEST(SafeWrite, WhatStandsUnderTheOutputNameIsReplacedAsAName)
{
    // Nothing a name leads to is written: the link, the extra hard link,
    // the FIFO go, and a regular file of the output's name becomes the copy.
    using Prepare = std::function<void(const ScratchDirectory&)>;
    const struct {
        const char* label;
        Prepare prepare;
        std::function<void(const ScratchDirectory&)> check;   // what lies outside is untouched
    } cases[] = {
        {"a symbolic link to a file in another folder",
         [](const ScratchDirectory& s) {
             std::filesystem::create_directory(s.file("elsewhere"));
             writeFile(s.file("elsewhere/precious"), "precious");
             ASSERT_EQ(symlink("elsewhere/precious", s.file("A.OUT").c_str()), 0);
         },
         [](const ScratchDirectory& s) { EXPECT_EQ(readFile(s.file("elsewhere/precious")), "precious"); }},
        {"a symbolic link to a device that takes no byte",
         [](const ScratchDirectory& s) { ASSERT_EQ(symlink("/dev/full", s.file("A.OUT").c_str()), 0); },
         [](const ScratchDirectory&) {}},
        {"a dangling link into a folder that does not exist",
         [](const ScratchDirectory& s) { ASSERT_EQ(symlink("missing/A.OUT", s.file("A.OUT").c_str()), 0); },
         [](const ScratchDirectory& s) { EXPECT_FALSE(std::filesystem::exists(s.file("missing"))); }},
        {"a dangling link to a name it would create",
         [](const ScratchDirectory& s) { ASSERT_EQ(symlink("target", s.file("A.OUT").c_str()), 0); },
         [](const ScratchDirectory& s) { EXPECT_FALSE(fileExists(s.file("target"))); }},
        {"a link that leads to itself", [](const ScratchDirectory& s) { ASSERT_EQ(symlink("A.OUT", s.file("A.OUT").c_str()), 0); },
         [](const ScratchDirectory&) {}},
        {"a link to a directory",
         [](const ScratchDirectory& s) {
             std::filesystem::create_directory(s.file("folder"));
             ASSERT_EQ(symlink("folder", s.file("A.OUT").c_str()), 0);
         },
         [](const ScratchDirectory& s) { EXPECT_TRUE(listDirectory(s.file("folder")).empty()); }},
        {"a hard link to a file in another folder",
         [](const ScratchDirectory& s) {
             std::filesystem::create_directory(s.file("elsewhere"));
             writeFile(s.file("elsewhere/precious"), "precious");
             ASSERT_EQ(link(s.file("elsewhere/precious").c_str(), s.file("A.OUT").c_str()), 0);
         },
         [](const ScratchDirectory& s) { EXPECT_EQ(readFile(s.file("elsewhere/precious")), "precious"); }},
        {"a FIFO", [](const ScratchDirectory& s) { ASSERT_EQ(mkfifo(s.file("A.OUT").c_str(), 0644), 0); },
         [](const ScratchDirectory&) {}},
        {"an older copy", [](const ScratchDirectory& s) { writeFile(s.file("A.OUT"), "an older copy"); },
         [](const ScratchDirectory&) {}},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), tool.source);
            test.prepare(scratch);
            std::vector<std::string> before = listDirectory(scratch.path());
            std::vector<std::string> command{"timeout", "30"};
            for (const std::string& word : commandFor(tool.path))
                command.push_back(word);
            command.insert(command.end(), {"A.SRC", "OUT"});
            RunResult run = runProgram("/usr/bin/timeout", command, RunOptions{scratch.path(), {}, ""});
            EXPECT_EQ(run.output, bannerOf(tool.name) + "\nCompressing A.SRC to A.OUT " + tool.report + "\n");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(isSymbolicLink(scratch.file("A.OUT")));
            EXPECT_EQ(readFile(scratch.file("A.OUT")), tool.compacted);
            test.check(scratch);
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted(before));
        }
    }
}

TEST(SafeWrite, PermissionBitsOfTheCopy)
{
    // A replaced regular file lends its bits; anything else leaves the copy
    // those of a new file under the run's umask.
    const struct {
        const char* label;
        int existing;   // bits of a regular file there, -1 none, -2 a link
        unsigned expected;
    } cases[] = {
        {"no file before", -1, 0640},
        {"a private file", 0600, 0600},
        {"a file all may read and run", 0755, 0755},
        {"a file all may write", 0666, 0666},
        {"a link to a private file", -2, 0640},
    };
    Tool tool = cli::slimexpr();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        ScratchDirectory scratch;
        writeFile(scratch.file("A.SRC"), tool.source);
        if (test.existing >= 0) {
            writeFile(scratch.file("A.OUT"), "older");
            chmod(scratch.file("A.OUT").c_str(), static_cast<mode_t>(test.existing));
        } else if (test.existing == -2) {
            writeFile(scratch.file("private"), "private");
            chmod(scratch.file("private").c_str(), 0600);
            ASSERT_EQ(symlink("private", scratch.file("A.OUT").c_str()), 0);
        }
        RunResult run = runProgram("/bin/sh", {"sh", "-c", "umask 027 && exec " + shellRunnerFor(tool.path) + "\"$0\" A.SRC OUT", tool.path},
                                   RunOptions{scratch.path(), {}, ""});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(scratch.file("A.OUT")), tool.compacted);
        EXPECT_EQ(permissionsOf(scratch.file("A.OUT")), test.expected);
    }
}

TEST(SafeWrite, FolderThatTakesNoNewFile)
{
    // Only an existing regular file of one name, which the user may write,
    // is written in place; a link is never followed, and without a file
    // there is nowhere to write.
    enum class There { file, noFile, link, hardLink };
    const struct {
        const char* label;
        There there;
        bool written;
    } cases[] = {
        {"an older copy the user may write is written in place", There::file, true},
        {"no file of the output's name", There::noFile, false},
        {"a symbolic link to a file the user may write", There::link, false},
        {"a hard link to a file the user may write", There::hardLink, false},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            chmod(scratch.path().c_str(), 0755);
            if (!cli::nobodyCanRun(tool, scratch))
                GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
            std::filesystem::create_directory(scratch.file("open"));
            chmod(scratch.file("open").c_str(), 0777);
            writeFile(scratch.file("open/target"), "the link's target");
            chmod(scratch.file("open/target").c_str(), 0666);
            writeFile(scratch.file("A.SRC"), tool.source);
            if (test.there == There::file) {
                writeFile(scratch.file("A.OUT"), "an older copy");
                chmod(scratch.file("A.OUT").c_str(), 0666);
            } else if (test.there == There::link) {
                ASSERT_EQ(symlink("open/target", scratch.file("A.OUT").c_str()), 0);
            } else if (test.there == There::hardLink) {
                ASSERT_EQ(link(scratch.file("open/target").c_str(), scratch.file("A.OUT").c_str()), 0);
            }
            std::vector<std::string> before = listDirectory(scratch.path());
            RunResult run = cli::runAsNobody(tool, scratch, {"A.SRC", "OUT"});
            std::string start = bannerOf(tool.name) + "\nCompressing A.SRC to A.OUT ";
            if (test.written) {
                EXPECT_EQ(run.output, start + tool.report + "\n");
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(readFile(scratch.file("A.OUT")), tool.compacted);
            } else {
                EXPECT_EQ(run.output, start + "\n  Error, can't open 'A.OUT' for output.\n");
                EXPECT_EQ(run.exitCode, 1);
            }
            EXPECT_EQ(readFile(scratch.file("open/target")), "the link's target");
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted(before));
        }
    }
}

// Sets or clears a file's flags (chattr +a, -i, ...); false where the
// file system or the user can't (only root may set them).
bool changeFlags(const std::string& change, const std::string& path)
{
    if (geteuid() != 0)
        return false;
    RunResult run = runProgram("/usr/bin/chattr", {"chattr", change, path}, RunOptions{"", {}, ""});
    return run.exitCode == 0;
}

TEST(SafeWrite, FolderThatKeepsItsNames)
{
    // An append-only folder takes new names but lets none go, an immutable
    // one takes none either: no temporary name may be made there, as it
    // could never be removed. A new output is linked straight to its name,
    // an existing one written in place where it may be, else refused.
    enum class There { nothing, file, link };
    const struct {
        const char* label;
        const char* flag;
        There there;
        bool written;
    } cases[] = {
        {"append-only, no output yet", "a", There::nothing, true},
        {"append-only, an older copy", "a", There::file, true},
        {"append-only, a link", "a", There::link, false},
        {"immutable, no output yet", "i", There::nothing, false},
        {"immutable, an older copy", "i", There::file, true},
        {"immutable, a link", "i", There::link, false},
    };
    std::vector<std::string> bases{""};
    if (onTmpfs("/dev/shm"))
        bases.push_back("/dev/shm");
    for (const std::string& base : bases) {
        for (const Tool& tool : cli::bothTools()) {
            for (const auto& test : cases) {
                SCOPED_TRACE(tool.name + ": " + test.label + (base.empty() ? "" : " on " + base));
                ScratchDirectory scratch;
                std::string folder = scratch.file("kept");
                if (!base.empty()) {
                    char pattern[] = "/dev/shm/slim-test-XXXXXX";
                    ASSERT_NE(mkdtemp(pattern), nullptr);
                    folder = pattern;
                    ASSERT_EQ(symlink(folder.c_str(), scratch.file("kept").c_str()), 0);
                } else {
                    mkdir(folder.c_str(), 0755);
                }
                writeFile(folder + "/A.SRC", tool.source);
                if (test.there == There::file)
                    writeFile(folder + "/A.OUT", "an older copy");
                if (test.there == There::link)
                    ASSERT_EQ(symlink("elsewhere", (folder + "/A.OUT").c_str()), 0);
                std::vector<std::string> before = listDirectory(folder);
                if (!changeFlags(std::string("+") + test.flag, folder)) {
                    std::filesystem::remove_all(folder);
                    GTEST_SKIP() << "the folder's flags can't be set here (root only, on a file system that has them)";
                }
                RunResult run = cli::runTool(tool, scratch, {"kept/A.SRC", "OUT"});
                ASSERT_TRUE(changeFlags(std::string("-") + test.flag, folder));
                std::vector<std::string> after = listDirectory(folder);
                std::string start = bannerOf(tool.name) + "\nCompressing kept/A.SRC to kept/A.OUT ";
                if (test.written) {
                    EXPECT_EQ(run.output, start + tool.report + "\n");
                    EXPECT_EQ(run.exitCode, 0);
                    EXPECT_EQ(readFile(folder + "/A.OUT"), tool.compacted);
                    if (test.there == There::nothing)
                        before.push_back("A.OUT");
                } else {
                    EXPECT_EQ(run.output, start + "\n  Error, can't open 'kept/A.OUT' for output.\n");
                    EXPECT_EQ(run.exitCode, 1);
                }
                EXPECT_EQ(cli::sorted(after), cli::sorted(before)) << "a name was left that can't be removed";
                if (!base.empty())
                    std::filesystem::remove_all(folder);
            }
        }
    }
}

TEST(SafeWrite, StickyFolderRefusesAnotherUsersOutputBeforeThePass)
{
    // In a folder all may write, with the sticky bit, only a name's owner
    // or the folder's may replace it: an output of another unprivileged
    // user is refused before the input is read, whatever fs.protected_regular
    // says (it bars opening such a file to write it in place as well).
    const struct {
        const char* label;
        uid_t owner;   // of the older copy
        bool written;
    } cases[] = {
        {"another user's older copy", 65533, false},
        {"the user's own older copy", 65534, true},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            chmod(scratch.path().c_str(), 0755);
            if (!cli::nobodyCanRun(tool, scratch))
                GTEST_SKIP() << "an unprivileged user can't run " << tool.path << " here";
            mkdir(scratch.file("shared").c_str(), 0755);
            chmod(scratch.file("shared").c_str(), 01777);
            writeFile(scratch.file("shared/A.SRC"), manyLines(tool, 20000));
            writeFile(scratch.file("shared/A.OUT"), "an older copy");
            chmod(scratch.file("shared/A.OUT").c_str(), 0666);
            ASSERT_EQ(chown(scratch.file("shared/A.OUT").c_str(), test.owner, test.owner), 0);
            RunResult run = cli::runAsNobody(tool, scratch, {"shared/A.SRC", "OUT"});
            std::string start = bannerOf(tool.name) + "\nCompressing shared/A.SRC to shared/A.OUT ";
            if (test.written) {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(readFile(scratch.file("shared/A.OUT")), compactedAlone(tool, manyLines(tool, 20000)));
            } else {
                EXPECT_EQ(run.output, start + "\n  Error, can't open 'shared/A.OUT' for output.\n");
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(readFile(scratch.file("shared/A.OUT")), "an older copy");
            }
            EXPECT_EQ(cli::sorted(listDirectory(scratch.file("shared"))), cli::sorted({"A.SRC", "A.OUT"}));
        }
    }
}

TEST(SafeWrite, FailingRunKeepsThePreviousOutput)
{
    // Each case makes the one file of the run fail after its Compressing
    // line; the copy written before stays as it was and nothing is added.
    // (An input that can't be opened: InputFile.ReplacedByAFifoAfterTheSearch.)
    const struct {
        const char* label;
        std::function<void(const ScratchDirectory&, const Tool&)> prepare;
        std::string shellPrefix;   // run under /bin/sh with this before the tool
        std::string message;
    } cases[] = {
        {"the input can't be read",
         [](const ScratchDirectory& s, const Tool&) {
             // Regular, and any process may open it, but nothing is mapped
             // at its first page: reading there fails.
             ASSERT_EQ(unlink(s.file("A.SRC").c_str()), 0);
             ASSERT_EQ(symlink("/proc/self/mem", s.file("A.SRC").c_str()), 0);
         },
         "", "%\n  Error, can't read 'A.SRC'.\n"},
        {"the file-size limit is met",
         [](const ScratchDirectory& s, const Tool& tool) {
             std::string big;
             for (int i = 0; i < 8000; ++i)
                 big += tool.source;
             writeFile(s.file("A.SRC"), big);
         },
         "ulimit -f 4 && ", "\n  Error, can't write 'A.OUT'.\n"},
    };
    for (const Tool& tool : cli::bothTools()) {
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), tool.source);
            test.prepare(scratch, tool);
            writeFile(scratch.file("A.OUT"), "the previous good copy");
            std::vector<std::string> before = listDirectory(scratch.path());
            RunResult run = runProgram(
                "/bin/sh", {"sh", "-c", test.shellPrefix + "exec " + shellRunnerFor(tool.path) + "\"$0\" A.SRC OUT", tool.path},
                RunOptions{scratch.path(), {cli::withoutLeakCheck()}, ""});
            std::string start = bannerOf(tool.name) + "\nCompressing A.SRC to A.OUT ";
            EXPECT_EQ(run.exitCode, 1);
            ASSERT_EQ(run.output.substr(0, start.size()), start);
            std::string rest = run.output.substr(start.size());
            ASSERT_GE(rest.size(), test.message.size());
            EXPECT_EQ(rest.substr(rest.size() - test.message.size()), test.message);
            EXPECT_EQ(readFile(scratch.file("A.OUT")), "the previous good copy");
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted(before));
        }
    }
}

TEST(InputFile, ReplacedByAFifoAfterTheSearch)
{
    // The second file becomes a FIFO while the first is compacted: it is
    // refused, without waiting for a writer, and nothing is written for it.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        writeFile(scratch.file("P.SRC"), tool.source);
        writeFile(scratch.file("Q.SRC"), tool.source);
        std::vector<std::string> order = cli::inListingOrder(scratch.path(), {"P.SRC", "Q.SRC"});
        std::string first = order[0];
        std::string second = order[1];
        writeFile(scratch.file(first), manyLines(tool, 100000));
        std::string secondOutput = second.substr(0, 1) + ".OUT";
        writeFile(scratch.file(secondOutput), "the previous good copy");
        HeldRun run(tool, scratch.path(), {"*.SRC", "OUT"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForOutput(run, scratch.path(), {"P.SRC", "Q.SRC", secondOutput}));
        ASSERT_EQ(unlink(scratch.file(second).c_str()), 0);
        ASSERT_EQ(mkfifo(scratch.file(second).c_str(), 0644), 0);
        // Should the run open the FIFO for reading and wait for a writer,
        // this one comes after a while, so the test ends and shows it.
        std::atomic<bool> ended{false};
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            while (!ended) {
                int fd = open(scratch.file(second).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        RunResult finished = run.finish();
        ended = true;
        writer.join();
        std::string message = "\nCompressing " + second + " to " + secondOutput + " \n  Error, can't open '" + second
                              + "' for input.\n";
        EXPECT_EQ(finished.exitCode, 1);
        ASSERT_GE(finished.output.size(), message.size());
        EXPECT_EQ(finished.output.substr(finished.output.size() - message.size()), message);
        EXPECT_EQ(readFile(scratch.file(first.substr(0, 1) + ".OUT")), compactedAlone(tool, manyLines(tool, 100000)));
        EXPECT_EQ(readFile(scratch.file(secondOutput)), "the previous good copy");
        EXPECT_TRUE(dotNames(scratch.path()).empty());
    }
}

// The figures printed in a pipe between the percent sign and the report,
// each three columns wide.
std::vector<std::string> figuresOf(const std::string& line)
{
    std::size_t start = line.find('%');
    std::size_t end = line.find(", reduced by");
    std::vector<std::string> figures;
    if (start == std::string::npos || end == std::string::npos)
        return figures;
    for (std::size_t at = start + 1; at < end; at += 3)
        figures.push_back(line.substr(at, 3));
    return figures;
}

TEST(InputFile, GrowsWhileItIsRead)
{
    // Appended to while the run is held in its middle: no figure passes
    // 100, and the report is that of the file as it was read to its end.
    for (const Tool& tool : cli::bothTools()) {
        SCOPED_TRACE(tool.name);
        ScratchDirectory scratch;
        std::string source = manyLines(tool, 100000);
        writeFile(scratch.file("A.SRC"), source);
        HeldRun run(tool, scratch.path(), {"A.SRC", "OUT"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(waitForOutput(run, scratch.path(), {"A.SRC"}));
        // Appended, never emptied: the run can't be at the file's end yet, as
        // it stops for its transcript long before.
        std::string more;
        for (int i = 0; i < 9; ++i)
            more += source;
        int fd = open(scratch.file("A.SRC").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        close(fd);
        std::string grown = source + more;
        RunResult ended = run.finish();
        EXPECT_EQ(ended.exitCode, 0);
        std::vector<std::string> figures = figuresOf(ended.output);
        ASSERT_FALSE(figures.empty()) << ended.output.substr(0, 400);
        for (const std::string& figure : figures) {
            ASSERT_EQ(figure.size(), 3u);
            int value = std::stoi(figure);
            ASSERT_GE(value, 0);
            ASSERT_LE(value, 100) << "a figure passed 100";
        }
        std::string output = readFile(scratch.file("A.OUT"));
        EXPECT_EQ(output, compactedAlone(tool, grown));
        char report[64];
        std::snprintf(report, sizeof report, ", reduced by %3.1f%%.\n",
                      100.0 - static_cast<double>(output.size()) / static_cast<double>(grown.size()) * 100.0);
        ASSERT_GE(ended.output.size(), std::string(report).size());
        EXPECT_EQ(ended.output.substr(ended.output.size() - std::string(report).size()), report);
    }
}

// Text of filler lines with each snippet placed so that the byte at its
// index k lies at file offset edge (k before, the rest from the edge on),
// for each of the edges in turn, then filler lines up to length.
std::string placedAcrossEdges(const std::string& filler, const std::vector<std::pair<std::string, std::size_t>>& snippets,
                              const std::vector<std::size_t>& edges, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto& [snippet, k] = snippets[i % snippets.size()];
        if (text.size() + k > edges[i])
            throw std::logic_error("the snippet before reaches past the next edge");
        while (text.size() + filler.size() + k < edges[i])
            text += filler;
        text += std::string(edges[i] - k - text.size(), ' ') + snippet;
    }
    while (text.size() < length)
        text += filler;
    return text;
}

TEST(InputFile, ReadAheadGivesWhatReadingOnThePassesThreadGives)
{
    // A file of a mebibyte or more has its blocks read a block ahead, 256
    // KiB at a time, on a thread of their own: what lies across the edges of
    // those blocks (a CR LF, a NUL's line, a comment whose end or quotes are
    // looked for ahead, a long line), and a Ctrl-Z in a later block, give
    // the copy and the transcript that reading on the pass's thread gives.
    const std::size_t block = 1 << 18;
    const std::vector<std::size_t> edges = {block, 2 * block, 3 * block, 5 * block, 6 * block, 8 * block};
    const struct {
        const char* label;
        Tool tool;
        std::string source;
        std::string kept;      // in the copy: what follows the comment
        std::string dropped;   // not in it: after a NUL, in a comment, after the Ctrl-Z
    } cases[] = {
        {"LISP", cli::slimexpr(),
         placedAcrossEdges("(setq a \"b\")  ; c\r\n",
                           {{"(x \"y\r\nz\")\r\n", 6},
                            {std::string("(n") + '\0' + " dropped\n(m)\n", 2},
                            {";| a comment\n" + std::string(300000, 'c') + "\n|; (after)\n", 1},
                            {"(long " + std::string(200000, 'q') + ")\n", 100000}},
                           edges, 10 * block),
         "(after)", "dropped"},
        {"LISP ended by a Ctrl-Z", cli::slimexpr(),
         placedAcrossEdges("(f 1)\n", {{"(g 2)\x1a (h 3)\n", 5}}, {5 * block + 7}, 10 * block), "(g 2)", "(h"},
        {"LISP: a box line of ';|' with no closer after an inline comment", cli::slimexpr(),
         "(a) ;| early |; (b)\n" +
             placedAcrossEdges("(f 1)\n", {{";| box line, no closer follows\n", 3}}, {3 * block}, 10 * block) +
             "(last)\n",
         "(last)", "early"},
        {"DCL", cli::slimdlg(),
         placedAcrossEdges("k = \"v\"; // c\r\n",
                           {{"a = \"x\r\ny\";\r\n", 7},
                            {std::string("b = 1;") + '\0' + " dropped\nc = 2;\n", 6},
                            {"/* a \"x */ " + std::string(300000, 'c') + "\" */ d = 2;\n", 3},
                            {"f = " + std::string(200000, 'q') + ";\n", 100000}},
                           edges, 10 * block),
         "d=2;", "dropped"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        RunResult runs[2];
        std::string copies[2];
        for (int atOnce = 0; atOnce < 2; ++atOnce) {
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), test.source);
            std::vector<std::string> environment;
            if (atOnce)
                environment.push_back("SLIM_TEST_READ_AT_ONCE=1");
            runs[atOnce] = cli::runTool(test.tool, scratch, {"A.SRC", "OUT"}, environment);
            copies[atOnce] = readFile(scratch.file("A.OUT"));
        }
        EXPECT_EQ(runs[1].exitCode, 0);
        EXPECT_EQ(runs[0].exitCode, 0);
        EXPECT_EQ(copies[0], copies[1]);
        EXPECT_EQ(runs[0].output, runs[1].output);
        EXPECT_NE(copies[1].find(test.kept), std::string::npos);
        EXPECT_EQ(copies[1].find(test.dropped), std::string::npos);
        EXPECT_EQ(copies[1].find("cccc"), std::string::npos);
        EXPECT_NE(runs[1].output.find(", reduced by"), std::string::npos);
    }
}

TEST(StandardDescriptors, ClosedOnesAreNotTakenByTheOutput)
{
    // The transcript of 50 000 comment lines is far longer than the console
    // buffer: written into a file that took descriptor 1, it would show.
    const struct {
        const char* label;
        std::string redirections;
    } cases[] = {
        {"standard output closed", ">&-"},
        {"standard input closed", "<&-"},
        {"standard error closed", "2>&-"},
        {"all three closed", "<&- >&- 2>&-"},
    };
    for (const Tool& tool : cli::bothTools()) {
        std::string source;
        for (int i = 0; i < 50000; ++i)
            source += tool.name == "SLIMDLG" ? "//c\n" : ";c\n";
        source += tool.source;
        std::string expected = compactedAlone(tool, source);
        for (const auto& test : cases) {
            SCOPED_TRACE(tool.name + ": " + test.label);
            ScratchDirectory scratch;
            writeFile(scratch.file("A.SRC"), source);
            writeFile(scratch.file("B.SRC"), tool.source);
            ScratchDirectory statusDirectory;
            std::string statusPath = statusDirectory.file("status");
            std::string command = shellRunnerFor(tool.path) + "\"$0\" '*.SRC' OUT " + test.redirections + "; echo $? > \"$1\"";
            runProgram("/bin/sh", {"sh", "-c", command, tool.path, statusPath}, RunOptions{scratch.path(), {}, ""});
            EXPECT_EQ(readFile(statusPath), "0\n");
            EXPECT_EQ(readFile(scratch.file("A.OUT")), expected);
            EXPECT_EQ(readFile(scratch.file("B.OUT")), tool.compacted);
            EXPECT_EQ(cli::sorted(listDirectory(scratch.path())), cli::sorted({"A.SRC", "B.SRC", "A.OUT", "B.OUT"}));
        }
    }
}

TEST(Names, PrintedAsTheyAreInAPipe)
{
    // Escaping is for a terminal: in a pipe a name is printed byte for byte.
    Tool tool = cli::slimdlg();
    const std::string names[] = {"x\x1b[2J\x1b[Hy.DCL", "caf\xc3\xa9.DCL", "\xe6\x97\xa5\xe6\x9c\xac.DCL",
                                 "tab\there.DCL", "latin\xff.DCL"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ScratchDirectory scratch;
        writeFile(scratch.file(name), tool.source);
        RunResult run = cli::runTool(tool, scratch, {name, "DCX"});
        std::string output = name.substr(0, name.find('.')) + ".DCX";
        EXPECT_EQ(run.output,
                  bannerOf(tool.name) + "\nCompressing " + name + " to " + output + " " + tool.report + "\n");
        EXPECT_EQ(readFile(scratch.file(output)), tool.compacted);
    }
}

} // namespace
