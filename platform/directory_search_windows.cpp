#include "platform/directory_search.h"

#include "platform/test_switches.h"
#include "platform/windows_text.h"

#include <cstring>
#include <windows.h>

namespace {

// Attributes that make an entry something other than a normal file.
constexpr DWORD notNormal = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                            | FILE_ATTRIBUTE_DEVICE;

// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack.
constexpr DWORD noSuchDevice = 433;

// A path of the search's directory: its directory part and name (UTF-8).
char searchPath[4096 + maxEntryName + 2];

bool endsDirectoryPart(char byte)
{
    return byte == '\\' || byte == '/' || byte == ':';
}

// What a failure to find or open says: the file or folder is not there.
bool isAbsent(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return true;
    default:
        return false;
    }
}

bool identifyHandle(HANDLE file, FileId& id)
{
    // The 128-bit number, right where the 64-bit index is not unique (ReFS,
    // a Dev Drive); a file system that lacks it gives the index.
    FILE_ID_INFO wide;
    if (!testSwitchIsOn("SLIM_TEST_FILE_INDEX") && GetFileInformationByHandleEx(file, FileIdInfo, &wide, sizeof wide)) {
        std::uint64_t high;
        std::uint64_t low;
        std::memcpy(&low, wide.FileId.Identifier, 8);
        std::memcpy(&high, wide.FileId.Identifier + 8, 8);
        id = FileId{wide.VolumeSerialNumber, high, low};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    id = FileId{information.dwVolumeSerialNumber, 0,
                static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
    return true;
}

// Opens path (UTF-8) to read its attributes, links followed; error is the
// system's error when it can't.
HANDLE openToIdentify(const char* path, DWORD& error)
{
    static WidePath wide;
    if (!makeWidePath(path, wide)) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(wide.text, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return file;
}

// The end of the listing: the search closed, none, or failed where even
// the close fails.
SearchStep endOfListing(DirectorySearch& search)
{
    DWORD error = GetLastError();
    bool closed = FindClose(static_cast<HANDLE>(search.directory)) != 0;
    search.directory = nullptr;
    return error == ERROR_NO_MORE_FILES && closed ? SearchStep::none : SearchStep::failed;
}

// The pattern is matched here, on the long name, and never by the system:
// its own matching also tries the short 8.3 names, so "*.lsp" would find
// "x.lspold" through "XLSPOL~1.LSP". Each file is opened to be identified
// by its name exactly as listed.
SearchStep acceptOrNext(DirectorySearch& search, WIN32_FIND_DATAW& item, FoundEntry& entry)
{
    HANDLE directory = static_cast<HANDLE>(search.directory);
    std::size_t directoryLength = static_cast<std::size_t>(search.pattern - search.spec);
    for (;;) {
        char* name = searchPath + directoryLength;
        if (item.cFileName[0] != L'.' && (item.dwFileAttributes & notNormal) == 0
            && utf8FromWide(item.cFileName, wcslen(item.cFileName), name, maxEntryName + 1)
            && matchesPattern(search.pattern, name)) {
            DWORD error;
            HANDLE file = openToIdentify(searchPath, error);
            if (file != INVALID_HANDLE_VALUE) {
                // A pipe or a device behind a link is no normal file.
                bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
                bool known = onDisk && identifyHandle(file, entry.id);
                CloseHandle(file);
                if (known) {
                    std::strcpy(entry.name, name);
                    return SearchStep::found;
                }
                if (onDisk)
                    return SearchStep::failed;
            } else if (!isAbsent(error) && error != ERROR_CANT_RESOLVE_FILENAME && error != noSuchDevice) {
                // Gone since it was listed, a link that leads nowhere or
                // round, or a socket (no device to open): no file to match.
                // Any other failure hides a file that is there.
                return SearchStep::failed;
            }
        }
        if (!FindNextFileW(directory, &item))
            return endOfListing(search);
    }
}

} // namespace

std::size_t directoryPartLength(const char* spec)
{
    std::size_t length = 0;
    for (std::size_t at = 0; spec[at] != '\0'; ++at)
        if (endsDirectoryPart(spec[at]))
            length = at + 1;
    return length;
}

char directorySeparatorIn(const char* text)
{
    for (; *text != '\0'; ++text)
        if (endsDirectoryPart(*text))
            return *text;
    return '\0';
}

SearchStep findFirstFile(const char* spec, unsigned, DirectorySearch& search, FoundEntry& entry)
{
    std::size_t directoryLength = directoryPartLength(spec);
    search.spec = spec;
    search.pattern = spec + directoryLength;
    search.directory = nullptr;
    if (directoryLength > 4096)
        return SearchStep::none;
    std::memcpy(searchPath, spec, directoryLength);
    std::strcpy(searchPath + directoryLength, "*");
    static WidePath everything;
    if (!makeWidePath(searchPath, everything))
        return SearchStep::none;
    WIN32_FIND_DATAW item;
    HANDLE directory = FindFirstFileExW(everything.text, FindExInfoBasic, &item, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH);
    if (directory == INVALID_HANDLE_VALUE)
        return isAbsent(GetLastError()) ? SearchStep::none : SearchStep::failed;
    search.directory = directory;
    return acceptOrNext(search, item, entry);
}

SearchStep findNextFile(DirectorySearch& search, FoundEntry& entry)
{
    if (search.directory == nullptr)
        return SearchStep::none;
    WIN32_FIND_DATAW item;
    if (!FindNextFileW(static_cast<HANDLE>(search.directory), &item))
        return endOfListing(search);
    return acceptOrNext(search, item, entry);
}

void endSearch(DirectorySearch& search)
{
    // A search left before its end: the listing is not needed any more.
    if (search.directory != nullptr)
        FindClose(static_cast<HANDLE>(search.directory));
    search.directory = nullptr;
}

bool identifyFile(const char* path, FileId& id)
{
    DWORD error;
    HANDLE file = openToIdentify(path, error);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = identifyHandle(file, id);
    CloseHandle(file);
    return known;
}

bool findOtherName(const char* path, char* longName)
{
    static WidePath wide;
    if (!makeWidePath(path, wide))
        return false;
    // The system's own lookup, short names included; the name is free of
    // wildcards on Windows (an extension holding one is refused).
    WIN32_FIND_DATAW item;
    HANDLE found = FindFirstFileExW(wide.text, FindExInfoBasic, &item, FindExSearchNameMatch, nullptr, 0);
    if (found == INVALID_HANDLE_VALUE)
        return false;
    FindClose(found);
    const wchar_t* asked = wide.text + wcslen(wide.text);
    while (asked > wide.text && asked[-1] != L'\\')
        --asked;
    if (CompareStringOrdinal(asked, -1, item.cFileName, -1, TRUE) == CSTR_EQUAL)
        return false;
    return utf8FromWide(item.cFileName, wcslen(item.cFileName), longName, maxEntryName + 1);
}
