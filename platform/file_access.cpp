#include "platform/file_access.h"

#include "platform/output_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openFileForReading(const char* path)
{
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? noFile : fd;
}

int createFileForUpdate(const char* path)
{
    int fd;
    do
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? noFile : fd;
}

std::int64_t sizeOfFile(int file)
{
    struct stat status;
    return fstat(file, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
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
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
        at += written;
    }
    return true;
}

bool readFileByteAt(int file, std::int64_t at, unsigned char& byte)
{
    ssize_t got;
    do
        got = pread(file, &byte, 1, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    return got == 1;
}

bool closeFile(int file)
{
    return close(file) == 0 || errno == EINTR;
}

void reportFileSizeLimitAsError()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
