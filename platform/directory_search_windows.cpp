#include "platform/directory_search.h"

#include <cstring>
#include <windows.h>

namespace {

constexpr std::size_t longestDirectoryPart = 4096;

// Attributes that make an entry something other than a normal file.
constexpr DWORD notNormal = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                            | FILE_ATTRIBUTE_DEVICE;

bool endsDirectoryPart(char byte)
{
    return byte == '\\' || byte == '/' || byte == ':';
}

// The directory part of the search and name, NUL-terminated, in path
// (longestDirectoryPart + maxEntryName + 1 bytes).
void pathOf(const DirectorySearch& search, const char* name, char* path)
{
    std::size_t directoryLength = static_cast<std::size_t>(search.pattern - search.spec);
    std::memcpy(path, search.spec, directoryLength);
    std::strcpy(path + directoryLength, name);
}

bool identifyHandle(HANDLE file, std::uint64_t& device, std::uint64_t& inode)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return false;
    device = information.dwVolumeSerialNumber;
    inode = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return true;
}

// The pattern is matched here, on the long name, and never by the system:
// its own matching also tries the short 8.3 names, so "*.lsp" would find
// "x.lspold" through "XLSPOL~1.LSP".
SearchStep acceptOrNext(DirectorySearch& search, WIN32_FIND_DATAA& item, FoundEntry& entry)
{
    HANDLE directory = static_cast<HANDLE>(search.directory);
    for (;;) {
        std::size_t length = std::strlen(item.cFileName);
        if (item.cFileName[0] != '.' && (item.dwFileAttributes & notNormal) == 0 && length <= maxEntryName
            && matchesPattern(search.pattern, item.cFileName)) {
            char path[longestDirectoryPart + maxEntryName + 1];
            pathOf(search, item.cFileName, path);
            if (identifyFile(path, entry.device, entry.inode)) {
                std::memcpy(entry.name, item.cFileName, length + 1);
                return SearchStep::found;
            }
        }
        if (!FindNextFileA(directory, &item))
            return GetLastError() == ERROR_NO_MORE_FILES ? SearchStep::none : SearchStep::failed;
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
    if (directoryLength > longestDirectoryPart)
        return SearchStep::none;
    char everything[longestDirectoryPart + 2];
    std::memcpy(everything, spec, directoryLength);
    std::strcpy(everything + directoryLength, "*");
    WIN32_FIND_DATAA item;
    HANDLE directory = FindFirstFileA(everything, &item);
    if (directory == INVALID_HANDLE_VALUE)
        return SearchStep::none;
    search.directory = directory;
    return acceptOrNext(search, item, entry);
}

SearchStep findNextFile(DirectorySearch& search, FoundEntry& entry)
{
    WIN32_FIND_DATAA item;
    if (!FindNextFileA(static_cast<HANDLE>(search.directory), &item))
        return GetLastError() == ERROR_NO_MORE_FILES ? SearchStep::none : SearchStep::failed;
    return acceptOrNext(search, item, entry);
}

void endSearch(DirectorySearch& search)
{
    if (search.directory != nullptr)
        FindClose(static_cast<HANDLE>(search.directory));
    search.directory = nullptr;
}

bool identifyFile(const char* path, std::uint64_t& device, std::uint64_t& inode)
{
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = identifyHandle(file, device, inode);
    CloseHandle(file);
    return known;
}
