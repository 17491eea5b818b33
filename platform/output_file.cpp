#include "platform/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t directoryPathBytes = 4097;   // a directory part and the NUL
constexpr std::size_t keptNameBytes = 200;         // of the output's name in the temporary one
constexpr std::size_t temporaryNameBytes = 1 + keptNameBytes + 8 + 1;
constexpr int temporaryNameTries = 100;

// The temporary file being written, for the signal handlers: the one piece
// of state they share with the rest of the program.
struct PendingTemporary {
    volatile std::sig_atomic_t active;
    int directory;
    char name[temporaryNameBytes];
};
PendingTemporary pendingTemporary{0, -1, {}};

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

// The name's start in path, and path's directory open for the *at calls
// (".", when path has no directory part). -1 when it can't be opened.
int openDirectoryOf(const char* path, const char*& name)
{
    const char* slash = std::strrchr(path, '/');
    name = slash == nullptr ? path : slash + 1;
    char directory[directoryPathBytes];
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        std::size_t length = static_cast<std::size_t>(slash - path) + 1;
        if (length >= directoryPathBytes)
            return -1;
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    int fd;
    do
        fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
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

// Creates the temporary file ".NAME.XXXXXX" in directory and notes it for
// the signal handlers. -1, with errno set, when none can be made.
int createTemporary(int directory, const char* name, mode_t mode)
{
    std::size_t kept = strnlen(name, keptNameBytes);
    char temporary[temporaryNameBytes];
    temporary[0] = '.';
    std::memcpy(temporary + 1, name, kept);
    temporary[1 + kept] = '.';
    char* tail = temporary + 2 + kept;
    tail[6] = '\0';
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

} // namespace

bool endTemporaryFile(OutputFile& output, bool keep)
{
    sigset_t before = holdSignals();
    bool renamed = keep && renameat(output.directory, pendingTemporary.name, output.directory, output.name) == 0;
    if (!renamed)
        unlinkat(output.directory, pendingTemporary.name, 0);
    pendingTemporary.active = 0;
    releaseSignals(before);
    close(output.directory);
    output.directory = -1;
    return renamed || !keep;
}

void removeTemporaryOnSignals()
{
    for (int signal : cleanedSignals) {
        struct sigaction now{};
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        struct sigaction cleaning{};
        cleaning.sa_handler = removeTemporaryAndEnd;
        cleaning.sa_flags = SA_RESETHAND;
        sigemptyset(&cleaning.sa_mask);
        for (int other : cleanedSignals)
            sigaddset(&cleaning.sa_mask, other);
        sigaction(signal, &cleaning, nullptr);
    }
}

bool checkOutputName(const char* path, ExistingOutput& existing)
{
    existing = ExistingOutput{false, false, false, 0};
    const char* name;
    int directory = openDirectoryOf(path, name);
    if (directory < 0)
        return false;
    struct stat status;
    bool usable;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        usable = errno == ENOENT;
    } else {
        existing.exists = true;
        // A link is replaced as a name whatever it leads to; anything else
        // the user may not write is left alone, as emptying it would be.
        usable = !S_ISDIR(status.st_mode)
                 && (S_ISLNK(status.st_mode) || faccessat(directory, name, W_OK, 0) == 0);
        if (S_ISREG(status.st_mode)) {
            existing.regularFile = true;
            existing.soleName = status.st_nlink == 1;
            existing.permissions = static_cast<unsigned>(status.st_mode & 0777);
        }
    }
    close(directory);
    return usable;
}

bool openOutputFile(OutputFile& output, const char* path, const ExistingOutput& existing)
{
    const char* name;
    int directory = openDirectoryOf(path, name);
    if (directory < 0)
        return false;
    bool replacesFile = existing.regularFile;
    // Made private first: the bits of the file it replaces come once it is ours.
    int fd = createTemporary(directory, name, replacesFile ? 0600 : 0666);
    if (fd < 0) {
        // The directory takes no new file from this user: the one case
        // written in place. A full disk or any other failure is not, since
        // emptying the old copy first would lose it.
        bool refused = errno == EACCES || errno == EPERM;
        close(directory);
        return refused && existing.regularFile && existing.soleName && createOutputFile(output, path);
    }
    startOutputBuffer(output, fd, path, directory, name);
    if (replacesFile && fchmod(fd, static_cast<mode_t>(existing.permissions)) != 0) {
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
