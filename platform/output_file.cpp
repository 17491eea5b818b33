#include "platform/output_file.h"

#include "platform/file_access.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr std::size_t directoryPathBytes = 4097;   // a directory part and the NUL
constexpr std::size_t keptNameBytes = 200;         // of the output's name in the temporary one
constexpr std::size_t temporaryNameBytes = 1 + keptNameBytes + 8 + 1;
constexpr int temporaryNameTries = 100;

// The temporary file being written, for the signal handlers: the one piece
// of state they share with the rest of the program. An unnamed file has no
// name to remove until it is linked in to replace an output.
struct PendingTemporary {
    volatile std::sig_atomic_t active;
    int directory;
    char name[temporaryNameBytes];
    bool unnamed;    // the copy is an unnamed file (O_TMPFILE) in directory
    bool replaces;   // something stood under the output's name at the look
    bool namesKept;  // the folder keeps its names: no temporary name may be made
};
PendingTemporary pendingTemporary{0, -1, {}, false, false, false};

// Signals that end the process and may come at any time: held away while a
// temporary name is made, renamed or removed.
constexpr int cleanedSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
// The process's own faults: they can't be held, but the file goes before
// the default action all the same.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

void removeTemporaryAndEnd(int signal)
{
    if (pendingTemporary.active != 0)
        unlinkat(pendingTemporary.directory, pendingTemporary.name, 0);
    // The handler was reset to the default on entry: raised again once
    // unblocked, the signal ends the process as it would have.
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
}

// Keeps the signals that remove the temporary file away while it is made,
// renamed or removed, so that it is never left behind nor removed twice.
// Gives back the mask as it was: a signal the caller of the tool keeps
// blocked stays blocked.
sigset_t holdSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : cleanedSignals)
        sigaddset(&set, signal);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void releaseSignals(const sigset_t& before)
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// What the run learns once about itself.
struct RunFacts {
    bool learnt;
    uid_t user;          // effective
    mode_t creationMask; // the umask
    bool fileLinks;      // /proc/self/fd leads to open files: an unnamed file can be linked in
    bool emptyPathLinks; // linkat takes the descriptor itself (AT_EMPTY_PATH), until refused
};
RunFacts runFacts{false, 0, 0, false, true};

// The folder of the outputs, opened once and learnt once: a run writes all
// of its outputs in one.
struct OutputFolder {
    char path[directoryPathBytes];   // the directory part as given, "." for none
    int fd;                          // open for reading, -1 before the first
    bool keepsNames;     // append-only or immutable: a name there can't be removed or replaced
    bool takesNoName;    // immutable: no name can be made there either
    bool sticky;         // only a name's owner or the folder's may remove it
    uid_t owner;
    bool defaultAcl;     // new files' bits come from the folder, not from the umask alone
    bool unnamedFiles;   // the file system makes unnamed files (until one is refused)
};
OutputFolder outputFolder{{}, -1, false, false, false, 0, false, false};

void learnRun()
{
    if (runFacts.learnt)
        return;
    runFacts.learnt = true;
    runFacts.user = geteuid();
    runFacts.creationMask = umask(0);
    umask(runFacts.creationMask);
    runFacts.fileLinks = access("/proc/self/fd", X_OK) == 0;
}

// Reads what the folder allows: its flags (append-only, immutable), its
// sticky bit and owner, whether it hands down an access list. False when
// they can't be known.
bool learnFolder(OutputFolder& folder)
{
    struct stat status;
    if (fstat(folder.fd, &status) != 0)
        return false;
    folder.sticky = (status.st_mode & S_ISVTX) != 0;
    folder.owner = status.st_uid;
    int flags = 0;
    if (ioctl(folder.fd, FS_IOC_GETFLAGS, &flags) != 0) {
        // A file system without such flags has no folder that keeps names.
        if (errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS)
            return false;
        flags = 0;
    }
    folder.takesNoName = (flags & FS_IMMUTABLE_FL) != 0;
    folder.keepsNames = folder.takesNoName || (flags & FS_APPEND_FL) != 0;
    folder.defaultAcl = fgetxattr(folder.fd, "system.posix_acl_default", nullptr, 0) >= 0
                        || (errno != ENODATA && errno != EOPNOTSUPP);
    folder.unnamedFiles = runFacts.fileLinks;
    return true;
}

// The name's start in path, and path's folder, open for the *at calls:
// the same folder as the last one is not opened again. Null when it can't
// be opened or learnt.
OutputFolder* folderOf(const char* path, const char*& name)
{
    const char* slash = std::strrchr(path, '/');
    name = slash == nullptr ? path : slash + 1;
    char directory[directoryPathBytes];
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        std::size_t length = static_cast<std::size_t>(slash - path) + 1;
        if (length >= directoryPathBytes)
            return nullptr;
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    OutputFolder& folder = outputFolder;
    if (folder.fd >= 0 && std::strcmp(folder.path, directory) == 0)
        return &folder;
    if (folder.fd >= 0)
        close(folder.fd);
    learnRun();
    std::strcpy(folder.path, directory);
    do
        folder.fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folder.fd < 0 && errno == EINTR);
    if (folder.fd >= 0 && !learnFolder(folder)) {
        close(folder.fd);
        folder.fd = -1;
    }
    return folder.fd < 0 ? nullptr : &folder;
}

// Six letters or digits that make a fresh name on each try.
void fillRandomTail(char* tail, std::size_t length)
{
    static std::uint64_t state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec)
                ^ (static_cast<std::uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15u;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        tail[i] = letters[state % (sizeof letters - 1)];
    }
}

// Writes ".NAME." and six fresh letters or digits into temporary; returns
// where the six go.
char* startTemporaryName(char* temporary, const char* name)
{
    std::size_t kept = strnlen(name, keptNameBytes);
    temporary[0] = '.';
    std::memcpy(temporary + 1, name, kept);
    temporary[1 + kept] = '.';
    char* tail = temporary + 2 + kept;
    tail[6] = '\0';
    return tail;
}

// Creates the temporary file ".NAME.XXXXXX" in directory and notes it for
// the signal handlers. -1, with errno set, when none can be made.
int createTemporary(int directory, const char* name, mode_t mode)
{
    char temporary[temporaryNameBytes];
    char* tail = startTemporaryName(temporary, name);
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        fillRandomTail(tail, 6);
        sigset_t before = holdSignals();
        int fd = openat(directory, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        int error = errno;
        if (fd >= 0) {
            std::memcpy(pendingTemporary.name, temporary, sizeof temporary);
            pendingTemporary.directory = directory;
            pendingTemporary.active = 1;
        }
        releaseSignals(before);
        if (fd >= 0)
            return fd;
        errno = error;
        if (error != EEXIST && error != EINTR)
            return -1;
    }
    return -1;
}

// Links the open unnamed file to name in directory; errno tells why not.
bool linkOpenFile(int fd, int directory, const char* name)
{
    if (runFacts.emptyPathLinks) {
        if (linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0)
            return true;
        // Only a privileged user, or since Linux 6.10 the one who opened
        // it, may link the descriptor itself; anyone, through /proc.
        if (errno != ENOENT)
            return false;
        runFacts.emptyPathLinks = false;
    }
    char opened[32];
    std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, opened, directory, name, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the complete unnamed file a name: the output's own where nothing
// stood there, else a temporary name that is then renamed over the output
// (a window of those two calls, in which a signal that can't be caught
// leaves the temporary name).
bool linkUnnamed(const OutputFile& output)
{
    if (!pendingTemporary.replaces || pendingTemporary.namesKept) {
        if (linkOpenFile(output.fd, output.directory, output.name))
            return true;
        // Something took the name since it was looked at: replaced as a
        // name, unless no temporary name may be made for it.
        if (errno != EEXIST || pendingTemporary.namesKept)
            return false;
    }
    char temporary[temporaryNameBytes];
    char* tail = startTemporaryName(temporary, output.name);
    std::memcpy(pendingTemporary.name, temporary, sizeof temporary);
    sigset_t before = holdSignals();
    bool linked = false;
    for (int attempt = 0; attempt < temporaryNameTries && !linked; ++attempt) {
        fillRandomTail(pendingTemporary.name + (tail - temporary), 6);
        linked = linkOpenFile(output.fd, output.directory, pendingTemporary.name);
        if (!linked && errno != EEXIST)
            break;
    }
    pendingTemporary.active = linked ? 1 : 0;
    bool renamed = linked && renameat(output.directory, pendingTemporary.name, output.directory, output.name) == 0;
    if (linked && !renamed)
        unlinkat(output.directory, pendingTemporary.name, 0);
    pendingTemporary.active = 0;
    releaseSignals(before);
    return renamed;
}

} // namespace

bool endTemporaryFile(OutputFile& output, bool keep)
{
    bool closed;
    bool renamed = false;
    if (pendingTemporary.unnamed) {
        // Named while open: the name is reached through the descriptor. A
        // close that fails after that takes back only a name of its own.
        renamed = keep && linkUnnamed(output);
        closed = closeFile(output.fd);
        if (renamed && !closed && !pendingTemporary.replaces)
            unlinkat(output.directory, output.name, 0);
        pendingTemporary.unnamed = false;
    } else {
        closed = closeFile(output.fd);
        sigset_t before = holdSignals();
        renamed = keep && closed
                  && renameat(output.directory, pendingTemporary.name, output.directory, output.name) == 0;
        if (!renamed)
            unlinkat(output.directory, pendingTemporary.name, 0);
        pendingTemporary.active = 0;
        releaseSignals(before);
    }
    output.fd = -1;
    output.directory = -1;
    return (renamed && closed) || !keep;
}

void removeTemporaryOnSignals()
{
    struct sigaction cleaning{};
    cleaning.sa_handler = removeTemporaryAndEnd;
    cleaning.sa_flags = SA_RESETHAND;
    sigemptyset(&cleaning.sa_mask);
    for (int other : cleanedSignals)
        sigaddset(&cleaning.sa_mask, other);
    for (int signal : cleanedSignals) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaction(signal, &cleaning, nullptr);
    }
    for (int signal : faultSignals) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaction(signal, &cleaning, nullptr);
    }
}

bool checkOutputName(const char* path, ExistingOutput& existing)
{
    existing = ExistingOutput{};
    existing.examined = true;
    const char* name;
    OutputFolder* folder = folderOf(path, name);
    if (folder == nullptr)
        return false;
    struct stat status;
    if (fstatat(folder->fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    existing.exists = true;
    // A link is replaced as a name whatever it leads to; anything else
    // the user may not write is left alone, as emptying it would be.
    bool usable = !S_ISDIR(status.st_mode)
                  && (S_ISLNK(status.st_mode) || faccessat(folder->fd, name, W_OK, 0) == 0);
    if (S_ISREG(status.st_mode)) {
        existing.regularFile = true;
        existing.soleName = status.st_nlink == 1;
        existing.permissions = static_cast<unsigned>(status.st_mode & 0777);
    }
    // In a sticky folder only the owner of a name, or of the folder, may
    // replace it: the copy would be made for nothing.
    if (folder->sticky && runFacts.user != 0 && status.st_uid != runFacts.user && status.st_uid != folder->owner)
        usable = false;
    struct stat target = status;
    if (!S_ISLNK(status.st_mode) || fstatat(folder->fd, name, &target, 0) == 0) {
        existing.identified = true;
        existing.id = FileId{static_cast<std::uint64_t>(target.st_dev), 0, static_cast<std::uint64_t>(target.st_ino)};
    }
    return usable;
}

bool openOutputFile(OutputFile& output, const char* path, const ExistingOutput& existing)
{
    const char* name;
    OutputFolder* folder = folderOf(path, name);
    if (folder == nullptr)
        return false;
    bool inPlace = existing.regularFile && existing.soleName;
    if (folder->keepsNames) {
        // No name there can be replaced or removed, so no temporary name
        // may be made: an output there is written in place, and a new one
        // can only be an unnamed file linked straight to its name.
        if (existing.exists)
            return inPlace && createOutputFile(output, path);
        if (folder->takesNoName || !folder->unnamedFiles)
            return false;
    }
    bool replacesFile = existing.regularFile;
    mode_t bits = replacesFile ? static_cast<mode_t>(existing.permissions) : 0666;
    int fd = -1;
    if (folder->unnamedFiles) {
        fd = openat(folder->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
        // A file system without unnamed files, or a kernel that knows none.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            folder->unnamedFiles = false;
    }
    bool unnamed = fd >= 0;
    if (fd < 0 && !folder->unnamedFiles) {
        if (folder->keepsNames)
            return false;
        // A named file is made private first: the bits of the file it
        // replaces come once it is ours.
        fd = createTemporary(folder->fd, name, replacesFile ? 0600 : 0666);
    }
    if (fd < 0) {
        // The folder takes no new file from this user: the one case
        // written in place. A full disk or any other failure is not, since
        // emptying the old copy first would lose it.
        bool refused = errno == EACCES || errno == EPERM;
        return refused && inPlace && createOutputFile(output, path);
    }
    startOutputBuffer(output, fd, path, folder->fd, name);
    pendingTemporary.unnamed = unnamed;
    pendingTemporary.replaces = existing.exists;
    pendingTemporary.namesKept = folder->keepsNames;
    pendingTemporary.directory = folder->fd;
    // The umask (or the folder's access list) may have taken bits the
    // replaced file had.
    bool bitsTaken = !unnamed || folder->defaultAcl || (bits & runFacts.creationMask) != 0;
    if (replacesFile && bitsTaken && fchmod(fd, bits) != 0) {
        discardOutputFile(output);
        return false;
    }
    return true;
}

void reportFileSizeLimitAsError()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool createOutputFile(OutputFile& output, const char* path)
{
    int fd;
    do
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    startOutputBuffer(output, fd, path, -1, path);
    return true;
}
