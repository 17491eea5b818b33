#include "platform/standard_input.h"

#include "platform/file_access.h"

#include <cstdint>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr std::size_t copyBlockBytes = 1 << 17;
unsigned char copyBlock[copyBlockBytes];
constexpr DWORD tempPathUnits = MAX_PATH + 1;
constexpr int temporaryNameTries = 100;

int fileOf(HANDLE handle)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

HANDLE standardInput()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(0));
}

// A file in the user's temporary folder that the system deletes when it is
// closed, however the run ends. The C runtime's tmpfile makes its file in
// the drive's root, which needs an administrator there.
HANDLE openUnnamedTemporary()
{
    wchar_t path[tempPathUnits + 32];
    DWORD length = GetTempPathW(tempPathUnits, path);
    if (length == 0 || length > tempPathUnits)
        return INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        std::swprintf(path + length, 32, L"slim-%08lx-%04x.tmp", GetCurrentProcessId(),
                      static_cast<unsigned>(GetTickCount() + attempt * 7919) & 0xffffu);
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

bool openStandardInput(int& file, std::int64_t& size)
{
    // No byte is to be translated, whoever reads or writes through the C
    // runtime's descriptors.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    HANDLE in = standardInput();
    if (in == INVALID_HANDLE_VALUE)
        return false;
    if (GetFileType(in) == FILE_TYPE_DISK) {
        LARGE_INTEGER whole;
        LARGE_INTEGER position;
        LARGE_INTEGER zero{};
        if (GetFileSizeEx(in, &whole) && SetFilePointerEx(in, zero, &position, FILE_CURRENT)) {
            file = fileOf(in);
            size = whole.QuadPart > position.QuadPart ? whole.QuadPart - position.QuadPart : 0;
            return true;
        }
    }
    HANDLE copy = openUnnamedTemporary();
    if (copy == INVALID_HANDLE_VALUE)
        return false;
    std::int64_t copied = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, copyBlock, static_cast<DWORD>(copyBlockBytes), &got, nullptr)) {
            // The writing end of a pipe closed: the end of the input.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                break;
            CloseHandle(copy);
            return false;
        }
        if (got == 0)
            break;
        if (!writeFileBytes(fileOf(copy), copyBlock, got)) {
            CloseHandle(copy);
            return false;
        }
        copied += got;
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(copy, zero, nullptr, FILE_BEGIN)) {
        CloseHandle(copy);
        return false;
    }
    file = fileOf(copy);
    size = copied;
    return true;
}

int openUnnamedTemporaryFile()
{
    HANDLE file = openUnnamedTemporary();
    return file == INVALID_HANDLE_VALUE ? -1 : fileOf(file);
}

int standardOutputFile()
{
    return fileOf(reinterpret_cast<HANDLE>(_get_osfhandle(1)));
}
