/*
 * Lists the folders directly inside a folder, and makes a folder with its missing parents, through
 * POSIX calls. A search keeps its open directory stream in the handle from start to end, and each
 * step reads entries until one is a folder to report. The two halves treat links differently:
 * listing skips them, making accepts a link that leads to a folder.
 */
#include "platform/folder_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr std::size_t folderPathBytes = 4097;

bool isFolder(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

bool startFolderSearch(const char* folder, FolderSearch& search)
{
    DIR* directory = opendir(folder[0] == '\0' ? "." : folder);
    search.handle = directory;
    return directory != nullptr;
}

FolderStep nextFolder(FolderSearch& search, FoundEntry& entry)
{
    DIR* directory = static_cast<DIR*>(search.handle);
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        struct dirent* item = readdir(directory);
        if (item == nullptr)
            return errno == 0 ? FolderStep::none : FolderStep::failed;
        // This also drops "." and "..", which would lead a tree search round in circles.
        if (item->d_name[0] == '.')
            continue;
        struct stat status;
        // Not followed: a link to a folder is not entered.
        if (fstatat(dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // The entry was removed after it was listed.
            if (errno == ENOENT)
                continue;
            return FolderStep::failed;
        }
        if (!S_ISDIR(status.st_mode))
            continue;
        std::size_t length = strnlen(item->d_name, maxEntryName);
        std::memcpy(entry.name, item->d_name, length);
        entry.name[length] = '\0';
        entry.id = FileId{static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
        return FolderStep::found;
    }
}

void endFolderSearch(FolderSearch& search)
{
    if (search.handle != nullptr)
        closedir(static_cast<DIR*>(search.handle));
    search.handle = nullptr;
}

bool makeFolders(const char* path)
{
    std::size_t length = std::strlen(path);
    if (length == 0 || length >= folderPathBytes)
        return length == 0;
    char work[folderPathBytes];
    std::memcpy(work, path, length + 1);
    // Each folder from the top down: cut after each separator in turn.
    for (std::size_t at = 1; at <= length; ++at) {
        // For "a/b/" the cuts give "a", "a/b" and then the whole path. Starting at 1 keeps a
        // leading '/' from being cut to an empty path.
        if (at < length && work[at] != '/')
            continue;
        char kept = work[at];
        work[at] = '\0';
        // EEXIST is accepted even if a plain file has the name; the next mkdir or the last check
        // then fails.
        if (mkdir(work, 0777) != 0 && errno != EEXIST && !isFolder(work)) {
            work[at] = kept;
            return false;
        }
        work[at] = kept;
    }
    return isFolder(path);
}
