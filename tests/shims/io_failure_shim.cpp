// Makes reads of the running tools fail the way a failing disk does, so the
// tests can reach the tools' read-error exits in the real binary. Root, who
// runs CI, can read any file, so permissions can't provoke these.
//
//   SLIM_FAIL_OPEN_SUFFIX  opening a path that ends with this text fails
//                          with EACCES;
//   SLIM_FAIL_READ_SUFFIX  read() or pread() (a long input's blocks are
//                          read at offsets) on a file opened by a path that
//                          ends with this text fails with EIO ...
//   SLIM_FAIL_READ_AFTER   ... after this many reads of that file succeeded
//                          (0 when unset);
//   SLIM_FAIL_PREAD_SUFFIX pread() (a read at an offset, which leaves the
//                          file's position alone) on a file opened by a path
//                          that ends with this text fails with EIO;
//   SLIM_FAIL_TMPFILE      when set, opening an unnamed file (O_TMPFILE)
//                          fails with EOPNOTSUPP, as on a file system that
//                          has none;
//   SLIM_FAIL_EMPTY_PATH   when set, linkat() of a descriptor itself
//                          (AT_EMPTY_PATH) fails with ENOENT, as it does
//                          for an unprivileged user before Linux 6.10;
//   SLIM_FAIL_READDIR      readdir() fails with EIO after this many calls in
//                          the process succeeded (0: the first call fails);
//   SLIM_FAIL_FSTAT_SUFFIX fstat() on a file opened by a path that ends with
//                          this text fails with EIO;
//   SLIM_FAIL_STAT_NAME    fstatat() of a directory entry of this name fails
//                          with EIO, and readdir() lists the entry with no
//                          kind (DT_UNKNOWN, as file systems that keep none
//                          do), so that only a look at it could tell;
//   SLIM_SIGNAL_AT_NAMING  "planted:N", "linked:N" or "renamed:N": where a
//                          descriptor is linked to a temporary name (one
//                          beginning with a dot), signal N comes as from
//                          outside: planted, once another file was made
//                          under that name before the link (which is then
//                          not made); linked, once the link is made;
//                          renamed, once that name is renamed over the
//                          output and another file was made under it.
//                          The other file holds "another file".
// A setting that is not given changes nothing.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int trackedFiles = 4096;
bool failingFile[trackedFiles];
bool failingFstat[trackedFiles];
bool failingPread[trackedFiles];
unsigned long readsGranted[trackedFiles];
unsigned long readdirCalls = 0;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool endsWithSetting(const char* path, const char* settingName)
{
    const char* suffix = std::getenv(settingName);
    if (suffix == nullptr || *suffix == '\0' || path == nullptr)
        return false;
    std::size_t pathLength = std::strlen(path);
    std::size_t suffixLength = std::strlen(suffix);
    return pathLength >= suffixLength && std::strcmp(path + pathLength - suffixLength, suffix) == 0;
}

unsigned long settingNumber(const char* name)
{
    const char* text = std::getenv(name);
    return text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
}

// Decides before the open whether it may happen at all.
bool refusesOpen(const char* path)
{
    if (!endsWithSetting(path, "SLIM_FAIL_OPEN_SUFFIX"))
        return false;
    errno = EACCES;
    return true;
}

int noteOpened(int fd, const char* path)
{
    if (fd >= 0 && fd < trackedFiles) {
        failingFile[fd] = endsWithSetting(path, "SLIM_FAIL_READ_SUFFIX");
        failingFstat[fd] = endsWithSetting(path, "SLIM_FAIL_FSTAT_SUFFIX");
        failingPread[fd] = endsWithSetting(path, "SLIM_FAIL_PREAD_SUFFIX");
        readsGranted[fd] = 0;
    }
    return fd;
}

bool refusesRead(int fd)
{
    if (fd < 0 || fd >= trackedFiles || !failingFile[fd])
        return false;
    if (readsGranted[fd] < settingNumber("SLIM_FAIL_READ_AFTER")) {
        ++readsGranted[fd];
        return false;
    }
    errno = EIO;
    return true;
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                       : 0;
}

bool refusesPread(int fd)
{
    if (fd < 0 || fd >= trackedFiles || !failingPread[fd])
        return false;
    errno = EIO;
    return true;
}

// Decides before the open whether an unnamed file may be made.
bool refusesUnnamed(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE || std::getenv("SLIM_FAIL_TMPFILE") == nullptr)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

bool refusesFstat(int fd)
{
    if (fd < 0 || fd >= trackedFiles || !failingFstat[fd])
        return false;
    errno = EIO;
    return true;
}

bool refusesStatOf(const char* name)
{
    const char* failing = std::getenv("SLIM_FAIL_STAT_NAME");
    if (failing == nullptr || *failing == '\0' || name == nullptr || std::strcmp(name, failing) != 0)
        return false;
    errno = EIO;
    return true;
}

bool listsWithNoKind(const char* name)
{
    const char* failing = std::getenv("SLIM_FAIL_STAT_NAME");
    return failing != nullptr && *failing != '\0' && std::strcmp(name, failing) == 0;
}

// The signal of SLIM_SIGNAL_AT_NAMING when it names the step given, else 0.
int signalAtNaming(const char* step)
{
    const char* setting = std::getenv("SLIM_SIGNAL_AT_NAMING");
    std::size_t length = std::strlen(step);
    if (setting == nullptr || std::strncmp(setting, step, length) != 0 || setting[length] != ':')
        return 0;
    return static_cast<int>(std::strtol(setting + length + 1, nullptr, 10));
}

bool isTemporaryName(const char* name)
{
    return name != nullptr && name[0] == '.' && name[1] != '\0' && std::strcmp(name, "..") != 0;
}

// Another file under name in directory, made by none of the run's calls.
void plantAnotherFile(int directory, const char* name)
{
    int fd = static_cast<int>(syscall(SYS_openat, directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd < 0)
        return;
    static const char text[] = "another file";
    if (syscall(SYS_write, fd, text, sizeof text - 1) < 0) {
        // The test finds the file short and fails.
    }
    syscall(SYS_close, fd);
}

} // namespace

extern "C" {

int fstat(int fd, struct stat* status)
{
    if (refusesFstat(fd))
        return -1;
    return next<int (*)(int, struct stat*)>("fstat")(fd, status);
}

int fstat64(int fd, struct stat64* status)
{
    if (refusesFstat(fd))
        return -1;
    return next<int (*)(int, struct stat64*)>("fstat64")(fd, status);
}

int fstatat(int directory, const char* name, struct stat* status, int flags)
{
    if (refusesStatOf(name))
        return -1;
    return next<int (*)(int, const char*, struct stat*, int)>("fstatat")(directory, name, status, flags);
}

int fstatat64(int directory, const char* name, struct stat64* status, int flags)
{
    if (refusesStatOf(name))
        return -1;
    return next<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(directory, name, status, flags);
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (refusesOpen(path) || refusesUnnamed(flags))
        return -1;
    return noteOpened(next<int (*)(const char*, int, ...)>("open")(path, flags, mode), path);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (refusesOpen(path) || refusesUnnamed(flags))
        return -1;
    return noteOpened(next<int (*)(const char*, int, ...)>("open64")(path, flags, mode), path);
}

int openat(int directory, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (refusesOpen(path) || refusesUnnamed(flags))
        return -1;
    return noteOpened(next<int (*)(int, const char*, int, ...)>("openat")(directory, path, flags, mode), path);
}

int openat64(int directory, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (refusesOpen(path) || refusesUnnamed(flags))
        return -1;
    return noteOpened(next<int (*)(int, const char*, int, ...)>("openat64")(directory, path, flags, mode), path);
}

// The checked variants a fortified build calls in place of open.
int __open_2(const char* path, int flags)
{
    if (refusesOpen(path))
        return -1;
    return noteOpened(next<int (*)(const char*, int)>("__open_2")(path, flags), path);
}

int __open64_2(const char* path, int flags)
{
    if (refusesOpen(path))
        return -1;
    return noteOpened(next<int (*)(const char*, int)>("__open64_2")(path, flags), path);
}

int __openat_2(int directory, const char* path, int flags)
{
    if (refusesOpen(path))
        return -1;
    return noteOpened(next<int (*)(int, const char*, int)>("__openat_2")(directory, path, flags), path);
}

int close(int fd)
{
    if (fd >= 0 && fd < trackedFiles) {
        failingFile[fd] = false;
        failingFstat[fd] = false;
        failingPread[fd] = false;
    }
    return next<int (*)(int)>("close")(fd);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    if (refusesRead(fd))
        return -1;
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t bufferSize)
{
    if (refusesRead(fd))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk")(fd, buffer, count, bufferSize);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    if (refusesPread(fd) || refusesRead(fd))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset)
{
    if (refusesPread(fd) || refusesRead(fd))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, buffer, count, offset);
}

ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t bufferSize)
{
    if (refusesPread(fd) || refusesRead(fd))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread_chk")(fd, buffer, count, offset, bufferSize);
}

ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t offset, size_t bufferSize)
{
    if (refusesPread(fd) || refusesRead(fd))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, off64_t, size_t)>("__pread64_chk")(fd, buffer, count, offset,
                                                                                   bufferSize);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags)
{
    if ((flags & AT_EMPTY_PATH) != 0 && std::getenv("SLIM_FAIL_EMPTY_PATH") != nullptr) {
        errno = ENOENT;
        return -1;
    }
    if (isTemporaryName(to)) {
        if (int number = signalAtNaming("planted"); number != 0) {
            plantAnotherFile(toDirectory, to);
            raise(number);
        }
    }
    int linked = next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDirectory, from, toDirectory,
                                                                                 to, flags);
    if (linked == 0 && isTemporaryName(to)) {
        if (int number = signalAtNaming("linked"); number != 0)
            raise(number);
    }
    return linked;
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    int renamed = next<int (*)(int, const char*, int, const char*)>("renameat")(fromDirectory, from, toDirectory, to);
    if (renamed == 0 && isTemporaryName(from)) {
        if (int number = signalAtNaming("renamed"); number != 0) {
            plantAnotherFile(fromDirectory, from);
            raise(number);
        }
    }
    return renamed;
}

struct dirent* readdir(DIR* directory)
{
    const char* limit = std::getenv("SLIM_FAIL_READDIR");
    if (limit != nullptr && readdirCalls++ >= std::strtoul(limit, nullptr, 10)) {
        errno = EIO;
        return nullptr;
    }
    struct dirent* entry = next<struct dirent* (*)(DIR*)>("readdir")(directory);
    if (entry != nullptr && listsWithNoKind(entry->d_name))
        entry->d_type = DT_UNKNOWN;
    return entry;
}

struct dirent64* readdir64(DIR* directory)
{
    const char* limit = std::getenv("SLIM_FAIL_READDIR");
    if (limit != nullptr && readdirCalls++ >= std::strtoul(limit, nullptr, 10)) {
        errno = EIO;
        return nullptr;
    }
    struct dirent64* entry = next<struct dirent64* (*)(DIR*)>("readdir64")(directory);
    if (entry != nullptr && listsWithNoKind(entry->d_name))
        entry->d_type = DT_UNKNOWN;
    return entry;
}

} // extern "C"
