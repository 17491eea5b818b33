#include "platform/directory_search.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

SearchStep foundEntry(const char* name, const FileId& id, FoundEntry& entry)
{
    std::size_t length = std::strlen(name);
    if (length > maxEntryName)
        length = maxEntryName;
    std::memcpy(entry.name, name, length);
    entry.name[length] = '\0';
    entry.id = id;
    return SearchStep::found;
}

// Whether the listing of folder may stand for a look at each regular file
// in it, told by the first one looked at (status, listed with number): on
// the file systems below, an entry listed as a regular file is one (never
// a link), and its number in the listing is the file's own. Elsewhere (a
// union of layers, a network or user-space file system) a number may be
// another file's, and every entry is looked at. The look at that first file
// also shows that the folder lets its files be examined at all.
bool listingTellsFiles(int folder, const struct stat& status, ino_t number)
{
    struct statfs system;
    if (status.st_ino != number || fstatfs(folder, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case TMPFS_MAGIC:
    case EXT4_SUPER_MAGIC:   // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

SearchStep nextMatch(DirectorySearch& search, FoundEntry& entry)
{
    DIR* directory = static_cast<DIR*>(search.directory);
    for (;;) {
        errno = 0;
        struct dirent* item = readdir(directory);
        if (item == nullptr)
            return errno == 0 ? SearchStep::none : SearchStep::failed;
        if (item->d_name[0] == '.' || !matchesPattern(search.pattern, item->d_name))
            continue;
        bool listedRegular = item->d_type == DT_REG;
        if (listedRegular && search.listingTellsFiles == 1)
            return foundEntry(item->d_name, FileId{search.device, 0, static_cast<std::uint64_t>(item->d_ino)},
                              entry);
        // Of a kind the listing does not tell (DT_UNKNOWN), a link, or
        // anything else: the entry is looked at, links followed.
        struct stat status;
        if (fstatat(dirfd(directory), item->d_name, &status, 0) != 0) {
            // Gone since it was listed, or a link that leads nowhere: no
            // file to match. Any other failure hides a file that is there.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                continue;
            return SearchStep::failed;
        }
        if (!S_ISREG(status.st_mode))
            continue;
        if (listedRegular && search.listingTellsFiles < 0) {
            search.listingTellsFiles = listingTellsFiles(dirfd(directory), status, item->d_ino) ? 1 : 0;
            search.device = static_cast<std::uint64_t>(status.st_dev);
        }
        return foundEntry(item->d_name,
                          FileId{static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)},
                          entry);
    }
}

} // namespace

std::size_t directoryPartLength(const char* spec)
{
    const char* slash = std::strrchr(spec, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - spec) + 1;
}

char directorySeparatorIn(const char* text)
{
    return std::strchr(text, '/') != nullptr ? '/' : '\0';
}

SearchStep findFirstFile(const char* spec, unsigned, DirectorySearch& search, FoundEntry& entry)
{
    std::size_t directoryLength = directoryPartLength(spec);
    search.spec = spec;
    search.pattern = spec + directoryLength;
    search.directory = nullptr;
    search.listingTellsFiles = -1;
    search.device = 0;
    DIR* directory;
    if (directoryLength == 0) {
        directory = opendir(".");
    } else {
        if (directoryLength > 4096)
            return SearchStep::none;
        char path[4097];
        std::memcpy(path, spec, directoryLength);
        path[directoryLength] = '\0';
        directory = opendir(path);
    }
    // Only a directory that is not there holds no files: one that may not
    // be listed, or fails to open, may hold files the pattern matches.
    if (directory == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? SearchStep::none : SearchStep::failed;
    search.directory = directory;
    return nextMatch(search, entry);
}

SearchStep findNextFile(DirectorySearch& search, FoundEntry& entry)
{
    return nextMatch(search, entry);
}

void endSearch(DirectorySearch& search)
{
    if (search.directory != nullptr)
        closedir(static_cast<DIR*>(search.directory));
    search.directory = nullptr;
}

bool identifyFile(const char* path, FileId& id)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    id = FileId{static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

bool findOtherName(const char*, char*)
{
    return false;
}
