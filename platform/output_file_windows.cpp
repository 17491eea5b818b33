#include "platform/output_file.h"

#include "platform/directory_search.h"
#include "platform/file_access.h"
#include "platform/standard_output.h"

#include <cstring>
#include <windows.h>

namespace {

constexpr std::size_t directoryPathBytes = 4097;   // a directory part and the NUL
constexpr std::size_t keptNameBytes = 200;         // of the output's name in the temporary one
constexpr std::size_t temporaryPathBytes = directoryPathBytes + 1 + keptNameBytes + 8 + 1;
constexpr int temporaryNameTries = 100;
constexpr int writingTemporary = 1;                // OutputFile::directory while a temporary file is written

// The temporary file being written, for the console control handler, which
// runs on a thread of its own: the one piece of state it shares with the
// rest of the program.
struct PendingTemporary {
    volatile LONG active;
    char path[temporaryPathBytes];
};
PendingTemporary pendingTemporary{0, {}};

// Ctrl-C, Ctrl-Break, a closed console window: the temporary file goes (it
// is opened to be deleted while open; it disappears when the process ends),
// then the process ends with the code the system's own handling gives it
// (which Wine leaves at 0, as if the run had gone through).
BOOL WINAPI removeTemporaryOnControl(DWORD)
{
    if (InterlockedExchange(&pendingTemporary.active, 0) != 0)
        DeleteFileA(pendingTemporary.path);
    // Ending the process here skips the exit handlers.
    restoreConsole();
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

int fileOf(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// Six letters that make a fresh name on each try.
void fillTail(char* tail, unsigned attempt)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long mixed = static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ull
                               ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ attempt;
    for (int i = 0; i < 6; ++i) {
        tail[i] = static_cast<char>('a' + mixed % 26);
        mixed /= 26;
    }
}

// Creates "DIR.NAME.XXXXXX" beside path, with the output's name cut to
// keptNameBytes, and notes it for the control handler.
HANDLE createTemporary(const char* path)
{
    std::size_t directoryLength = directoryPartLength(path);
    if (directoryLength >= directoryPathBytes)
        return INVALID_HANDLE_VALUE;
    const char* name = path + directoryLength;
    std::size_t kept = strnlen(name, keptNameBytes);
    char temporary[temporaryPathBytes];
    std::memcpy(temporary, path, directoryLength);
    char* at = temporary + directoryLength;
    *at++ = '.';
    std::memcpy(at, name, kept);
    at += kept;
    *at++ = '.';
    at[6] = '\0';
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        fillTail(at, static_cast<unsigned>(attempt));
        // Noted before it exists, so that a Ctrl-C at any time after the
        // creation finds it.
        std::memcpy(pendingTemporary.path, temporary, sizeof temporary);
        InterlockedExchange(&pendingTemporary.active, 1);
        HANDLE file = CreateFileA(temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        InterlockedExchange(&pendingTemporary.active, 0);
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

bool soleNameOf(const char* path)
{
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool sole = GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1;
    CloseHandle(file);
    return sole;
}

} // namespace

bool endTemporaryFile(OutputFile& output, bool keep)
{
    bool closed = closeFile(output.fd);
    output.fd = -1;
    bool replaced = InterlockedExchange(&pendingTemporary.active, 0) != 0 && keep && closed
                    && MoveFileExA(pendingTemporary.path, output.path, MOVEFILE_REPLACE_EXISTING);
    if (!replaced)
        DeleteFileA(pendingTemporary.path);
    output.directory = -1;
    return replaced || !keep;
}

// Windows has no file-size limit signal: a write past a limit just fails.
void reportFileSizeLimitAsError()
{
}

void removeTemporaryOnSignals()
{
    SetConsoleCtrlHandler(removeTemporaryOnControl, TRUE);
}

bool checkOutputName(const char* path, ExistingOutput& existing)
{
    existing = ExistingOutput{false, false, false, 0};
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    existing.exists = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return true;
    existing.regularFile = true;
    existing.soleName = soleNameOf(path);
    return (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool openOutputFile(OutputFile& output, const char* path, const ExistingOutput& existing)
{
    HANDLE file = createTemporary(path);
    if (file == INVALID_HANDLE_VALUE) {
        // The folder refuses the user a new file: the one case written in
        // place. A full disk or any other failure is not, since emptying the
        // old copy first would lose it.
        bool refused = GetLastError() == ERROR_ACCESS_DENIED;
        return refused && existing.regularFile && existing.soleName && createOutputFile(output, path);
    }
    startOutputBuffer(output, fileOf(file), path, writingTemporary, path + directoryPartLength(path));
    return true;
}

bool createOutputFile(OutputFile& output, const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    startOutputBuffer(output, fileOf(file), path, -1, path);
    return true;
}
