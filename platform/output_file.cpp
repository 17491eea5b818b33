#include "platform/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t outputBufferBytes = 1 << 17;
unsigned char outputBuffer[outputBufferBytes];

bool writeAllAt(int fd, const unsigned char* bytes, std::size_t length, std::int64_t at)
{
    while (length > 0) {
        ssize_t written = pwrite(fd, bytes, length, static_cast<off_t>(at));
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

void handOver(OutputFile& output)
{
    if (output.bufferLength == 0)
        return;
    if (!writeAllAt(output.fd, output.buffer, output.bufferLength, output.bufferStart))
        output.failed = true;
    output.bufferStart += static_cast<std::int64_t>(output.bufferLength);
    output.bufferLength = 0;
}

} // namespace

bool createOutputFile(OutputFile& output, const char* path)
{
    int fd;
    do
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    output = OutputFile{fd, path, outputBuffer, outputBufferBytes, 0, 0, 0, false};
    return true;
}

void writeOutputByteSlow(OutputFile& output, unsigned char byte)
{
    if (output.position < output.bufferStart) {
        // Stepped back over a byte the kernel already has: replace it there.
        if (!writeAllAt(output.fd, &byte, 1, output.position))
            output.failed = true;
        ++output.position;
        return;
    }
    handOver(output);
    output.buffer[0] = byte;
    output.bufferLength = 1;
    ++output.position;
}

void writeOutputBytes(OutputFile& output, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        std::int64_t offset = output.position - output.bufferStart;
        if (offset < 0 || static_cast<std::size_t>(offset) >= output.capacity) {
            writeOutputByteSlow(output, *bytes++);
            --length;
            continue;
        }
        std::size_t room = output.capacity - static_cast<std::size_t>(offset);
        std::size_t take = length < room ? length : room;
        std::memcpy(output.buffer + offset, bytes, take);
        bytes += take;
        length -= take;
        output.position += static_cast<std::int64_t>(take);
        std::size_t end = static_cast<std::size_t>(offset) + take;
        if (end > output.bufferLength)
            output.bufferLength = end;
    }
}

int readOutputByteSlow(OutputFile& output, std::int64_t at)
{
    unsigned char byte;
    ssize_t got;
    do
        got = pread(output.fd, &byte, 1, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    if (got != 1) {
        output.failed = true;
        return -1;
    }
    return byte;
}

bool flushOutputFile(OutputFile& output)
{
    handOver(output);
    return !output.failed;
}

bool closeOutputFile(OutputFile& output)
{
    bool good = flushOutputFile(output);
    if (close(output.fd) != 0 && errno != EINTR)
        good = false;
    output.fd = -1;
    return good;
}
