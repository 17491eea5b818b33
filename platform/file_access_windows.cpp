/*
 * Carries out the file calls on Win32 handles, which are turned into ints for the caller and back
 * again for each system call. Transfers are cut to a size a DWORD can hold: writes loop over the
 * pieces, reads return after one. Offsets travel in an OVERLAPPED, but the handle is opened for
 * ordinary waiting calls, so a transfer at an offset also moves the position. The read at an
 * offset therefore saves and restores it.
 */
#include "platform/file_access.h"

#include "platform/windows_text.h"

#include <cstdint>
#include <windows.h>

namespace {

// A handle keeps within 32 bits and is sign-extended back, as the system
// does for handles shared between 32-bit and 64-bit programs.
int fileOf(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? noFile : static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

HANDLE handleOf(int file)
{
    // Going through intptr_t extends the sign, so -2 becomes 0xFFFFFFFFFFFFFFFE in a 64-bit
    // program and not 0x00000000FFFFFFFE.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

OVERLAPPED offsetOf(std::int64_t at)
{
    OVERLAPPED place{};
    // The offset is split into two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at));
    place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    return place;
}

// Transfers are cut so that each count fits a DWORD.
constexpr std::size_t largestTransfer = 1u << 30;

} // namespace

InputOpening openInputFile(const char* path, int& file, std::int64_t& size)
{
    // Static, so each call overwrites the last path; two threads must not open files at once.
    static WidePath wide;
    if (!makeWidePath(path, wide))
        return InputOpening::cannotOpen;
    // Full sharing lets other programs read, write, rename or delete the file while it is open
    // here.
    HANDLE handle = CreateFileW(wide.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return InputOpening::cannotOpen;
    LARGE_INTEGER length;
    InputOpening opening = InputOpening::opened;
    // The type is settled first, so the size is asked only of a disk file.
    if (GetFileType(handle) != FILE_TYPE_DISK)
        opening = InputOpening::notRegular;
    else if (!GetFileSizeEx(handle, &length))
        opening = InputOpening::cannotExamine;
    if (opening != InputOpening::opened) {
        CloseHandle(handle);
        return opening;
    }
    file = fileOf(handle);
    size = static_cast<std::int64_t>(length.QuadPart);
    return InputOpening::opened;
}

std::int64_t readFileBytes(int file, unsigned char* into, std::size_t count)
{
    DWORD got = 0;
    // A request above 1 GiB is answered with at most 1 GiB; the caller reads again for the rest.
    DWORD asked = static_cast<DWORD>(count < largestTransfer ? count : largestTransfer);
    // A broken pipe means the writing end was closed, which is the normal end of the data.
    if (!ReadFile(handleOf(file), into, asked, &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<std::int64_t>(got);
}

bool writeFileBytes(int file, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        DWORD asked = static_cast<DWORD>(length < largestTransfer ? length : largestTransfer);
        if (!WriteFile(handleOf(file), bytes, asked, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

bool writeFileBytesAt(int file, const unsigned char* bytes, std::size_t length, std::int64_t at)
{
    while (length > 0) {
        // Built anew each round, because at has moved past the bytes already written. The handle's
        // position is not put back here.
        OVERLAPPED place = offsetOf(at);
        DWORD written = 0;
        DWORD asked = static_cast<DWORD>(length < largestTransfer ? length : largestTransfer);
        if (!WriteFile(handleOf(file), bytes, asked, &written, &place) || written == 0)
            return false;
        bytes += written;
        length -= written;
        at += written;
    }
    return true;
}

std::int64_t readFileBytesAt(int file, unsigned char* into, std::size_t count, std::int64_t at)
{
    // A read at an offset moves the position of a handle opened for
    // ordinary reads: it is put back.
    std::int64_t position = fileReadPosition(file);
    // Without a known position there is nothing to go back to, so the read is not tried.
    if (position < 0)
        return -1;
    OVERLAPPED place = offsetOf(at);
    DWORD got = 0;
    DWORD asked = static_cast<DWORD>(count < largestTransfer ? count : largestTransfer);
    // With an OVERLAPPED, a read at or past the end fails with ERROR_HANDLE_EOF; got is then 0,
    // which is what the caller is to see. The error is looked at before the next system call can
    // replace it.
    bool read = ReadFile(handleOf(file), into, asked, &got, &place) || GetLastError() == ERROR_HANDLE_EOF;
    LARGE_INTEGER back;
    back.QuadPart = position;
    // The position is restored even after a failed read. If that fails, the bytes read are given
    // up as well, since readFileBytes would go on from the wrong place.
    if (!SetFilePointerEx(handleOf(file), back, nullptr, FILE_BEGIN) || !read)
        return -1;
    return static_cast<std::int64_t>(got);
}

std::int64_t fileReadPosition(int file)
{
    LARGE_INTEGER none{};
    LARGE_INTEGER position;
    // A move by zero bytes from the current place reports the position without changing it.
    return SetFilePointerEx(handleOf(file), none, &position, FILE_CURRENT) ? static_cast<std::int64_t>(position.QuadPart)
                                                                          : -1;
}

bool setFileReadPosition(int file, std::int64_t at)
{
    LARGE_INTEGER place;
    place.QuadPart = at;
    return SetFilePointerEx(handleOf(file), place, nullptr, FILE_BEGIN) != 0;
}

bool closeFile(int file)
{
    return CloseHandle(handleOf(file)) != 0;
}
