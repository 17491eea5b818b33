#include "platform/standard_input.h"

#include "platform/file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t copyBlockBytes = 1 << 17;
unsigned char copyBlock[copyBlockBytes];
constexpr std::size_t spliceBytes = 1 << 20;

// An unnamed file in the temporary folder: nothing is left behind however
// the run ends.
int openUnnamedTemporary()
{
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0')
        folder = "/tmp";
    int fd;
    do
        fd = open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        return fd;
    // The file outlives its stream through a descriptor of its own.
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return -1;
    int copy = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    return copy;
}

// Moves what a pipe on standard input holds into copy inside the kernel,
// without passing it through copyBlock. Returns false on a failing read or
// write; true when the pipe is drained, or when standard input is no pipe or
// the temporary folder's file system takes no splice, where the copy goes on
// with plain reads from what is still unread.
bool spliceInto(int copy, std::int64_t& copied)
{
    // A larger pipe lets its writer hand over more at each turn; where the
    // system refuses, the pipe stays as it is.
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(spliceBytes));
    for (;;) {
        ssize_t moved = splice(STDIN_FILENO, nullptr, copy, nullptr, spliceBytes, SPLICE_F_MOVE);
        if (moved > 0) {
            copied += moved;
            continue;
        }
        if (moved == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Refused: the plain copy goes on from where the splice stopped.
        return errno == EINVAL || errno == ENOSYS || errno == EBADF || errno == EXDEV || errno == ESPIPE;
    }
}

} // namespace

bool openStandardInput(int& file, std::int64_t& size)
{
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0)
        return false;
    if (S_ISREG(status.st_mode)) {
        off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
        if (offset >= 0) {
            file = STDIN_FILENO;
            size = status.st_size > offset ? static_cast<std::int64_t>(status.st_size - offset) : 0;
            return true;
        }
    }
    int copy = openUnnamedTemporary();
    if (copy < 0)
        return false;
    std::int64_t copied = 0;
    if (!spliceInto(copy, copied)) {
        close(copy);
        return false;
    }
    for (;;) {
        std::int64_t got = readFileBytes(STDIN_FILENO, copyBlock, copyBlockBytes);
        if (got == 0)
            break;
        if (got < 0 || !writeFileBytes(copy, copyBlock, static_cast<std::size_t>(got))) {
            close(copy);
            return false;
        }
        copied += got;
    }
    if (lseek(copy, 0, SEEK_SET) != 0) {
        close(copy);
        return false;
    }
    file = copy;
    size = copied;
    return true;
}

int openUnnamedTemporaryFile()
{
    return openUnnamedTemporary();
}

int standardOutputFile()
{
    return STDOUT_FILENO;
}
