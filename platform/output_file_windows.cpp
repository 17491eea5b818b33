#include "platform/output_file.h"

#include "platform/directory_search.h"
#include "platform/file_access.h"
#include "platform/standard_output.h"
#include "platform/windows_text.h"

#include <cstring>
#include <windows.h>

namespace {

constexpr int temporaryNameTries = 100;
constexpr int writingTemporary = 1;                // OutputFile::directory while a temporary file is written
// The final rename meets a scanner (anti-virus, the indexer, a sync client)
// that holds the new file or the old output for a moment: it is tried
// again, a little later each time, for about two seconds in all.
constexpr DWORD firstRenamePause = 10;
constexpr DWORD longestRenamePause = 250;
constexpr DWORD renamePatience = 2000;

// The temporary file being written, for the console control handler, which
// runs on a thread of its own: the one piece of state it shares with the
// rest of the program. Each step on the temporary file (made, renamed,
// removed) and the handler hold the lock steps, a critical section that
// needs no initialising, so that a Ctrl-C falls between two steps, never in
// one: the file is known to it from the instant it exists until it is gone
// or has the output's name.
struct PendingTemporary {
    SRWLOCK steps;
    bool active;
    WidePath path;
    WidePath output;
};
PendingTemporary pendingTemporary{SRWLOCK_INIT, false, {}, {}};

// Ctrl-C, Ctrl-Break, a closed console window: the temporary file goes (it
// is opened to be deleted while open; it disappears when the process ends),
// then the process ends with the code the system's own handling gives it
// (which Wine leaves at 0, as if the run had gone through). The section is
// never released: the process ends holding it.
BOOL WINAPI removeTemporaryOnControl(DWORD)
{
    AcquireSRWLockExclusive(&pendingTemporary.steps);
    if (pendingTemporary.active)
        DeleteFileW(pendingTemporary.path.text);
    pendingTemporary.active = false;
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

// Creates ".NAME.XXXXXX" beside path and notes it for the control handler.
// The system's error is kept when it fails.
HANDLE createTemporary(const char* path)
{
    std::size_t directoryLength = directoryPartLength(path);
    const char* name = path + directoryLength;
    std::size_t nameLength = std::strlen(name);
    char temporary[4096 + maxEntryName + 10];
    if (directoryLength + nameLength + 9 > sizeof temporary) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    std::memcpy(temporary, path, directoryLength);
    char* at = temporary + directoryLength;
    *at++ = '.';
    std::memcpy(at, name, nameLength);
    at += nameLength;
    *at++ = '.';
    at[6] = '\0';
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        fillTail(at, static_cast<unsigned>(attempt));
        AcquireSRWLockExclusive(&pendingTemporary.steps);
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD error = ERROR_FILENAME_EXCED_RANGE;
        if (makeWidePath(temporary, pendingTemporary.path)) {
            file = CreateFileW(pendingTemporary.path.text, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
            error = GetLastError();
        }
        pendingTemporary.active = file != INVALID_HANDLE_VALUE;
        ReleaseSRWLockExclusive(&pendingTemporary.steps);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        SetLastError(error);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

HANDLE openAsIs(const char* path, DWORD access, DWORD creation, DWORD flags)
{
    static WidePath wide;
    if (!makeWidePath(path, wide)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    DWORD sharing = access == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    return CreateFileW(wide.text, access, sharing, nullptr, creation, flags, nullptr);
}

bool soleNameOf(const char* path)
{
    HANDLE file = openAsIs(path, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool sole = GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1;
    CloseHandle(file);
    return sole;
}

// One try of the rename, as a step on the temporary file. The system's
// error is kept when it fails.
bool renameTemporary()
{
    AcquireSRWLockExclusive(&pendingTemporary.steps);
    bool renamed = MoveFileExW(pendingTemporary.path.text, pendingTemporary.output.text, MOVEFILE_REPLACE_EXISTING) != 0;
    DWORD error = GetLastError();
    if (renamed)
        pendingTemporary.active = false;
    ReleaseSRWLockExclusive(&pendingTemporary.steps);
    SetLastError(error);
    return renamed;
}

bool renameWithPatience()
{
    DWORD waited = 0;
    DWORD pause = firstRenamePause;
    for (;;) {
        if (renameTemporary())
            return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= renamePatience)
            return false;
        Sleep(pause);
        waited += pause;
        pause = pause * 2 < longestRenamePause ? pause * 2 : longestRenamePause;
    }
}

} // namespace

bool endTemporaryFile(OutputFile& output, bool keep)
{
    bool closed = closeFile(output.fd);
    output.fd = -1;
    bool replaced = keep && closed && makeWidePath(output.path, pendingTemporary.output) && renameWithPatience();
    bool removed = replaced;
    if (!replaced) {
        AcquireSRWLockExclusive(&pendingTemporary.steps);
        removed = !pendingTemporary.active || DeleteFileW(pendingTemporary.path.text) != 0;
        pendingTemporary.active = false;
        ReleaseSRWLockExclusive(&pendingTemporary.steps);
    }
    output.directory = -1;
    // A temporary file that can't be removed fails the run as the failed
    // write or rename before it did.
    return keep ? replaced : removed;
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
    static WidePath wide;
    if (!makeWidePath(path, wide))
        return false;
    DWORD attributes = GetFileAttributesW(wide.text);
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
    HANDLE file = openAsIs(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    startOutputBuffer(output, fileOf(file), path, -1, path);
    return true;
}
