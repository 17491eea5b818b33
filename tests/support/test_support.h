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

// Names in a directory in the order the directory lists them (dot entries
// left out), the order the tools must follow.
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
// sees), standard input from /dev/null, and collects standard output.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// Paths of the built tools and test helpers, set by the build.
std::string slimdlgPath();
std::string slimexprPath();

// The banner each tool prints first.
std::string bannerOf(const std::string& toolName);
