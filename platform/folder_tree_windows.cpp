#include "platform/folder_tree.h"

#include <cstring>
#include <new>
#include <windows.h>

namespace {

constexpr std::size_t folderPathBytes = 4097;
constexpr std::size_t widePathUnits = 4097 + 2;

struct WindowsFolderSearch {
    HANDLE find;
    WIN32_FIND_DATAW item;
    bool itemPending;   // item holds an entry not yet looked at
    char folder[folderPathBytes];
};

// UTF-8 in, UTF-16 out (widePathUnits); false when it does not fit.
bool toWide(const char* text, wchar_t* wide)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, static_cast<int>(widePathUnits)) > 0;
}

bool toUtf8(const wchar_t* wide, char* text, std::size_t bytes)
{
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(bytes), nullptr, nullptr) > 0;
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
    wchar_t widePattern[widePathUnits];
    if (!toWide(pattern, widePattern))
        return false;
    auto* state = new (std::nothrow) WindowsFolderSearch;
    if (state == nullptr)
        return false;
    state->find = FindFirstFileW(widePattern, &state->item);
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
        // A reparse point (a link or a junction) leads elsewhere: not entered.
        if (item.cFileName[0] == L'.' || (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            || (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if (!toUtf8(item.cFileName, entry.name, sizeof entry.name))
            continue;
        char path[folderPathBytes + maxEntryName + 1];
        std::size_t length = std::strlen(state->folder);
        std::memcpy(path, state->folder, length);
        std::strcpy(path + length, entry.name);
        if (!identifyFile(path, entry.device, entry.inode))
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
    wchar_t wide[widePathUnits];
    // Each folder from the top down; a drive ("C:") or a root is there already.
    for (std::size_t at = 1; at <= length; ++at) {
        if (at < length && !endsFolder(work[at]))
            continue;
        if (work[at - 1] == ':' || endsFolder(work[at - 1]))
            continue;
        char kept = work[at];
        work[at] = '\0';
        bool made = toWide(work, wide) && (CreateDirectoryW(wide, nullptr) || isFolder(wide));
        work[at] = kept;
        if (!made)
            return false;
    }
    return toWide(path, wide) && isFolder(wide);
}
