/*
 * Carries out the file calls on POSIX descriptors. The opener examines the descriptor it has just
 * opened, so the file that was checked is the one later read. Reads return after one successful
 * call and may bring fewer bytes than asked, while writes loop until the whole length is out.
 * Transfers at an offset leave the descriptor's position alone; the plain ones advance it.
 */
#include "platform/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputOpening openInputFile(const char* path, int& file, std::int64_t& size)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one.
    int fd;
    do
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return InputOpening::cannotOpen;
    struct stat status;
    // O_NONBLOCK stays: it changes nothing for a regular file, the only
    // kind that is read.
    InputOpening opening = InputOpening::opened;
    if (fstat(fd, &status) != 0)
        opening = InputOpening::cannotExamine;
    else if (!S_ISREG(status.st_mode))
        opening = InputOpening::notRegular;
    if (opening != InputOpening::opened) {
        close(fd);
        return opening;
    }
    // The caller's variables are written only on success.
    file = fd;
    size = static_cast<std::int64_t>(status.st_size);
    return InputOpening::opened;
}

std::int64_t readFileBytes(int file, unsigned char* into, std::size_t count)
{
    for (;;) {
        ssize_t got = read(file, into, count);
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? -1 : static_cast<std::int64_t>(got);
    }
}

bool writeFileBytesAt(int file, const unsigned char* bytes, std::size_t length, std::int64_t at)
{
    while (length > 0) {
        ssize_t written = pwrite(file, bytes, length, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR)
            continue;
        // A count of zero ends the loop as a failure, since it would otherwise go round without
        // progress.
        if (written <= 0)
            return false;
        // A short write goes on with the rest: 4 of 10 bytes written at offset 100 leave 6 for
        // offset 104.
        bytes += written;
        length -= static_cast<std::size_t>(written);
        at += written;
    }
    return true;
}

bool writeFileBytes(int file, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(file, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int64_t readFileBytesAt(int file, unsigned char* into, std::size_t count, std::int64_t at)
{
    for (;;) {
        ssize_t got = pread(file, into, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 ? -1 : static_cast<std::int64_t>(got);
    }
}

std::int64_t fileReadPosition(int file)
{
    off_t position = lseek(file, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

bool setFileReadPosition(int file, std::int64_t at)
{
    return lseek(file, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at);
}

bool closeFile(int file)
{
    // EINTR is not retried: on Linux the descriptor is already released, and its number may by
    // then belong to another file.
    return close(file) == 0 || errno == EINTR;
}
