#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

ScratchDirectory::ScratchDirectory()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/slim-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

bool fileExists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr)
        return names;
    while (struct dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(directory);
    if (toolsAreWindowsPrograms()) {
        // Wine lists a directory sorted by name with a to z read as A to Z,
        // as NTFS does.
        auto upper = [](const std::string& name) {
            std::string folded = name;
            for (char& c : folded)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            return folded;
        };
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            std::string foldedA = upper(a);
            std::string foldedB = upper(b);
            return foldedA != foldedB ? foldedA < foldedB : a < b;
        });
    }
    return names;
}

namespace {

// Starts program in the child: through the runner when it is one of the
// tools, else as it is.
[[noreturn]] void startChild(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options)
{
    std::vector<std::string> runner = runnerFor(program);
    if (!options.shellSuffix.empty()) {
        std::string command = shellRunnerFor(program) + "\"$0\"";
        for (std::size_t i = 1; i < arguments.size(); ++i)
            command += " \"$" + std::to_string(i) + "\"";
        command += " " + options.shellSuffix;
        std::vector<char*> shellArguments{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), command.data(),
                                          const_cast<char*>(program.c_str())};
        for (std::size_t i = 1; i < arguments.size(); ++i)
            shellArguments.push_back(const_cast<char*>(arguments[i].c_str()));
        shellArguments.push_back(nullptr);
        execv("/bin/sh", shellArguments.data());
        _exit(127);
    }
    std::vector<char*> argumentPointers;
    for (const std::string& word : runner)
        argumentPointers.push_back(const_cast<char*>(word.c_str()));
    if (!runner.empty())
        argumentPointers.push_back(const_cast<char*>(program.c_str()));
    for (std::size_t i = runner.empty() ? 0 : 1; i < arguments.size(); ++i)
        argumentPointers.push_back(const_cast<char*>(arguments[i].c_str()));
    argumentPointers.push_back(nullptr);
    if (runner.empty())
        execv(program.c_str(), argumentPointers.data());
    else
        execvp(runner[0].c_str(), argumentPointers.data());
    _exit(127);
}

} // namespace

namespace {

RunResult runOnce(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
            _exit(127);
        for (const std::string& setting : options.environment)
            putenv(const_cast<char*>(setting.c_str()));
        startChild(program, arguments, options);
    }
    close(pipeEnds[1]);
    std::string output;
    char chunk[65536];
    for (;;) {
        ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result{-1, 0, asLinuxTranscript(commandOf(program, arguments), output)};
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// Whether a tool started with arguments prints at least its banner on
// standard output: every form but the filter's and the quiet one.
bool printsItsBanner(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--")
            break;
        if (word == "-" || word == "--quiet")
            return false;
        if (word.size() > 1 && word[0] == '-' && word[1] != '-' && word.find('q') != std::string::npos)
            return false;
    }
    return true;
}

} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options)
{
    RunResult result = runOnce(program, arguments, options);
    // Wine now and then hands back nothing at all from a Windows tool
    // through a pipe, not even the banner (seen once in CI on a loaded
    // machine, not reproduced in thousands of runs): such a run is made
    // again, twice at most, and said so on standard error. A tool that
    // prints nothing every time still fails.
    bool throughWine = toolsAreWindowsPrograms() && !runnerFor(program).empty();
    for (int again = 0; again < 2 && throughWine && result.output.empty() && options.shellSuffix.empty() &&
                        printsItsBanner(arguments);
         ++again) {
        std::fprintf(stderr, "(Wine gave no output, status %d: the run is made again)\n", result.exitCode);
        result = runOnce(program, arguments, options);
    }
    return result;
}
