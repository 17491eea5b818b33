// The Windows twin of the process and directory helpers, for the tests
// cross-built and run under Wine.
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <direct.h>
#include <stdexcept>
#include <windows.h>

// Provides POSIX-style file calls and the test helpers on top of Win32: a scratch directory,
// directory listing, and running a program with its output captured. The file calls keep the POSIX
// convention of 0 for success and -1 for failure, and named pipes are refused with ENOSYS.
// runProgram builds one command line with quoted, starts the process with a pipe as its standard
// output, drains that pipe and then collects the exit code.
int mkfifo(const char*, unsigned)
{
    errno = ENOSYS;
    return -1;
}

int link(const char* existing, const char* path)
{
    // The Win32 call takes the new name first, the reverse of the parameters here.
    return CreateHardLinkA(path, existing, nullptr) ? 0 : -1;
}

int symlink(const char* target, const char* path)
{
    return CreateSymbolicLinkA(path, target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ? 0 : -1;
}

int mkdir(const char* path, unsigned)
{
    return _mkdir(path);
}

ScratchDirectory::ScratchDirectory()
{
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    // A result above MAX_PATH is the size the call would have needed, not a length written, so
    // base holds no path then.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("GetTempPathA failed");
    static unsigned counter = 0;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = std::string(base) + "slim-test-" + std::to_string(GetCurrentProcessId()) + "-"
                                + std::to_string(++counter);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // Only a name already taken is worth another number; any other error ends the tries and
        // throws.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("CreateDirectoryA failed");
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA item;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileA has already filled item, so the body runs before the first FindNextFileA.
    do {
        std::string name = item.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &item));
    FindClose(search);
    return names;
}

namespace {

// One argument quoted as the C runtime splits a command line: backslashes
// double only before a quote.
std::string quoted(const std::string& argument)
{
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known: one before a quote becomes
        // three, so the program reads a backslash and a literal quote, while one before a letter
        // stays one.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows, so backslashes at the end double too, or the last would escape
    // that quote.
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options)
{
    if (!options.shellSuffix.empty())
        throw std::runtime_error("no shell to run a suffix under on Windows");
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd;
    HANDLE writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr);

    std::string commandLine;
    for (const std::string& argument : arguments)
        commandLine += (commandLine.empty() ? "" : " ") + quoted(argument);
    std::string environment;
    if (!options.environment.empty()) {
        LPCH current = GetEnvironmentStringsA();
        for (LPCH entry = current; *entry != '\0'; entry += std::strlen(entry) + 1)
            environment.append(entry, std::strlen(entry) + 1);
        FreeEnvironmentStringsA(current);
        for (const std::string& setting : options.environment)
            environment.append(setting.c_str(), setting.size() + 1);
        // An environment block is a run of NUL-terminated strings closed by one more NUL.
        environment += '\0';
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    bool started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  environment.empty() ? nullptr : environment.data(),
                                  options.directory.empty() ? nullptr : options.directory.c_str(), &startup,
                                  &process);
    // The parent's write end must go before the reading starts, or the pipe would never report its
    // end.
    CloseHandle(writeEnd);
    CloseHandle(nothing);
    if (!started) {
        CloseHandle(readEnd);
        return RunResult{-1, 0, ""};
    }
    std::string output;
    char chunk[65536];
    DWORD got = 0;
    // Reading comes before the wait, as a program blocked on a full pipe would never exit.
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return RunResult{static_cast<int>(exitCode), 0, asLinuxTranscript(commandOf(program, arguments), output)};
}
