#include "platform/directory_search.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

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
        std::size_t length = std::strlen(item->d_name);
        if (length > maxEntryName)
            length = maxEntryName;
        std::memcpy(entry.name, item->d_name, length);
        entry.name[length] = '\0';
        entry.id = FileId{static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
        return SearchStep::found;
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
    // be listed, or fails to open, may hold what the spec means.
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
