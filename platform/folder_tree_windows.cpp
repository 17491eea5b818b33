#include "platform/folder_tree.h"

#include "platform/windows_text.h"

#include <cstring>
#include <new>
#include <windows.h>

namespace {

constexpr std::size_t folderPathBytes = 4097;

struct WindowsFolderSearch {
    HANDLE find;
    WIN32_FIND_DATAW item;
    bool itemPending;   // item holds an entry not yet looked at
    char folder[folderPathBytes];
};

// The system's form of a path, in one buffer: one path at a time is
// handed to the system.
WidePath widePath;

// The system's form of the first length bytes of path, a folder: taken as
// a directory part whole, so that "." and ".." in it are resolved as the
// system resolves them in the folder of any file, and without the last
// separator (but for a root).
bool makeWideFolder(const char* path, std::size_t length)
{
    static char folder[folderPathBytes + 1];
    if (length + 1 >= sizeof folder)
        return false;
    std::memcpy(folder, path, length);
    folder[length] = '\\';
    folder[length + 1] = '\0';
    if (!makeWidePath(folder, widePath))
        return false;
    std::size_t units = wcslen(widePath.text);
    if (units > 1 && widePath.text[units - 1] == L'\\' && widePath.text[units - 2] != L':')
        widePath.text[units - 1] = L'\0';
    return true;
}

bool isFolder(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool endsFolder(char byte)
{
    return byte == '/' || byte == '\\';
}

} // namespace

bool startFolderSearch(const char* folder, FolderSearch& search)
{
    search.handle = nullptr;
    std::size_t length = std::strlen(folder);
    if (length + 2 > folderPathBytes)
        return false;
    char pattern[folderPathBytes + 1];
    std::memcpy(pattern, folder, length);
    std::strcpy(pattern + length, "*");
    if (!makeWidePath(pattern, widePath))
        return false;
    auto* state = new (std::nothrow) WindowsFolderSearch;
    if (state == nullptr)
        return false;
    state->find = FindFirstFileExW(widePath.text, FindExInfoBasic, &state->item, FindExSearchNameMatch, nullptr, 0);
    if (state->find == INVALID_HANDLE_VALUE) {
        delete state;
        return false;
    }
    state->itemPending = true;
    std::memcpy(state->folder, folder, length + 1);
    search.handle = state;
    return true;
}

FolderStep nextFolder(FolderSearch& search, FoundEntry& entry)
{
    auto* state = static_cast<WindowsFolderSearch*>(search.handle);
    for (;;) {
        if (!state->itemPending && !FindNextFileW(state->find, &state->item))
            return GetLastError() == ERROR_NO_MORE_FILES ? FolderStep::none : FolderStep::failed;
        state->itemPending = false;
        const WIN32_FIND_DATAW& item = state->item;
        // A link of any kind (a reparse point that stands for another name)
        // is not entered; a junction is, as a folder that may be reached
        // twice (the search enters each folder once); so is a folder that
        // is a reparse point for another reason (a cloud placeholder). The
        // system gives the tag with the entry; Wine gives none for a Unix
        // symbolic link, which is a link then.
        DWORD tag = item.dwReserved0;
        bool link = (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                    && (tag == 0 || (IsReparseTagNameSurrogate(tag) && tag != IO_REPARSE_TAG_MOUNT_POINT));
        // Hidden as files are: by a leading dot or by the attributes
        // ("$RECYCLE.BIN", "System Volume Information").
        bool hidden = item.cFileName[0] == L'.'
                      || (item.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        if (hidden || (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || link)
            continue;
        if (!utf8FromWide(item.cFileName, wcslen(item.cFileName), entry.name, sizeof entry.name))
            return FolderStep::failed;
        char path[folderPathBytes + maxEntryName + 1];
        std::size_t length = std::strlen(state->folder);
        std::memcpy(path, state->folder, length);
        std::strcpy(path + length, entry.name);
        if (!identifyFile(path, entry.id))
            return FolderStep::failed;
        return FolderStep::found;
    }
}

void endFolderSearch(FolderSearch& search)
{
    auto* state = static_cast<WindowsFolderSearch*>(search.handle);
    if (state != nullptr) {
        FindClose(state->find);
        delete state;
    }
    search.handle = nullptr;
}

bool makeFolders(const char* path)
{
    std::size_t length = std::strlen(path);
    if (length == 0)
        return true;
    if (length >= folderPathBytes)
        return false;
    char work[folderPathBytes];
    std::memcpy(work, path, length + 1);
    // Each folder from the top down; a drive ("C:") or a root is there already.
    for (std::size_t at = 1; at <= length; ++at) {
        if (at < length && !endsFolder(work[at]))
            continue;
        if (work[at - 1] == ':' || endsFolder(work[at - 1]))
            continue;
        bool made = makeWideFolder(work, at) && (CreateDirectoryW(widePath.text, nullptr) || isFolder(widePath.text));
        if (!made)
            return false;
    }
    return makeWideFolder(path, length) && isFolder(widePath.text);
}
