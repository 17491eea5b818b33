// Helpers shared by the tests: scratch directories, files, and running the
// real tools.
#pragma once

#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The seed of a randomised test: $SLIM_TEST_SEED when set, so that a failure
// can be run again as it was, else a fresh one. Tests print it on failure.
unsigned testSeed();

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Names in a directory in the order the directory lists them to the tools
// under test (dot entries left out), the order they must follow.
std::vector<std::string> listDirectory(const std::string& path);

struct RunResult {
    int exitCode;       // -1 when the program did not exit normally
    int signal;         // the signal that ended it, else 0
    std::string output; // everything written to standard output
};

struct RunOptions {
    std::string directory;                 // working directory; empty: unchanged
    std::vector<std::string> environment;  // NAME=VALUE added to the environment
    std::string shellSuffix;               // when set, the command runs under
                                           // /bin/sh -c with this appended
                                           // (a pipe or a redirection)
};

// Runs program with arguments (arguments[0] is the program name the tool
// sees), standard input from /dev/null, and collects standard output. One
// of the two tools is started through the test runner, when one is set
// (arguments[0] is then the tool's path), and a Windows tool's transcript
// comes back with its CR LF line ends read as line feeds.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// Paths of the tools the tests run: $SLIM_TEST_SLIMDLG and
// $SLIM_TEST_SLIMEXPR when set (tools built for another system), else the
// ones built beside the tests.
std::string slimdlgPath();
std::string slimexprPath();

// The tools built beside the tests, whatever the two variables say.
std::string nativeSlimdlgPath();
std::string nativeSlimexprPath();

// The words of $SLIM_TEST_RUNNER, the program that runs a tool built for
// another system ("wine", "qemu-aarch64 -L /usr/aarch64-linux-gnu"); none
// when it is not set.
std::vector<std::string> testRunner();
bool toolsRunThroughRunner();

// Whether the tools under test are Windows programs (named *.exe).
bool toolsAreWindowsPrograms();

// The runner words to put before program: the test runner for one of the
// tools, none for anything else.
std::vector<std::string> runnerFor(const std::string& program);

// runnerFor(program) followed by program: the command that starts it, for a
// test that starts the tools through another program (timeout, tmux).
std::vector<std::string> commandFor(const std::string& program);

// The runner words for program, each followed by a blank, to put before
// it in a shell command; empty when it needs none.
std::string shellRunnerFor(const std::string& program);

// The output of command (a program and its arguments) as a Linux tool
// prints it: where it starts a Windows tool, which ends its lines with CR LF,
// those are read as line feeds; a line feed without its carriage return
// makes the transcript say so, so that the comparison fails.
std::string asLinuxTranscript(const std::vector<std::string>& command, const std::string& output);

// program followed by arguments.
std::vector<std::string> commandOf(const std::string& program, const std::vector<std::string>& arguments);

#if defined(_WIN32)
// The POSIX calls on the file system that some tests make, for the tests
// cross-built for Windows: what Windows has is made its own way (a hard
// link, a symbolic link, a folder); a FIFO it has not (-1). The tests that
// need what can't be made are left out by name (test preset windows).
int mkfifo(const char* path, unsigned mode);
int link(const char* existing, const char* path);
int symlink(const char* target, const char* path);
int mkdir(const char* path, unsigned mode);
#endif

// The banner each tool prints first.
std::string bannerOf(const std::string& toolName);
