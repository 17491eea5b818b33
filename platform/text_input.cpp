#include "platform/text_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t inputBlockBytes = 1 << 17;
unsigned char inputBlock[inputBlockBytes];

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char controlZ = 0x1A;

// Keeps the unread bytes and reads more behind them. False at the end of the
// file or on a failed read (input.failed tells which).
bool refill(TextInput& input)
{
    if (input.endOfFile || input.failed)
        return false;
    std::size_t kept = input.end - input.next;
    if (kept > 0 && input.next > 0)
        std::memmove(input.block, input.block + input.next, kept);
    input.next = 0;
    input.end = kept;
    for (;;) {
        ssize_t got = read(input.fd, input.block + kept, input.capacity - kept);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            input.failed = true;
            return false;
        }
        if (got == 0) {
            input.endOfFile = true;
            return false;
        }
        input.end = kept + static_cast<std::size_t>(got);
        return true;
    }
}

// Makes at least two unread bytes available where the file has them, so that
// a carriage return can be judged by the byte after it.
void ensureTwo(TextInput& input)
{
    while (input.end - input.next < 2 && refill(input)) {
    }
}

} // namespace

bool openTextInput(TextInput& input, const char* path)
{
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat status;
    std::int64_t size = fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
    input = TextInput{fd, size, inputBlock, inputBlockBytes, 0, 0, false, false, false};
    return true;
}

std::int64_t readTextPiece(TextInput& input, unsigned char* buffer, std::size_t limit)
{
    std::size_t stored = 0;
    while (stored < limit && !input.endOfText) {
        if (input.next == input.end && !refill(input))
            break;
        const unsigned char* from = input.block + input.next;
        std::size_t available = input.end - input.next;
        std::size_t room = limit - stored;
        std::size_t span = available < room ? available : room;
        std::size_t i = 0;
        while (i < span && from[i] != lineFeed && from[i] != carriageReturn && from[i] != controlZ)
            ++i;
        std::memcpy(buffer + stored, from, i);
        stored += i;
        input.next += i;
        if (i == span)
            continue;
        unsigned char byte = from[i];
        if (byte == controlZ) {
            input.endOfText = true;
            break;
        }
        if (byte == carriageReturn) {
            ensureTwo(input);
            if (input.end - input.next >= 2 && input.block[input.next + 1] == lineFeed)
                ++input.next;
            byte = input.block[input.next];
        }
        buffer[stored++] = byte;
        ++input.next;
        if (byte == lineFeed)
            break;
    }
    buffer[stored] = 0;
    if (stored == 0 && input.failed)
        return -1;
    return static_cast<std::int64_t>(stored);
}

int peekTextByte(TextInput& input)
{
    if (input.endOfText)
        return -1;
    if (input.next == input.end && !refill(input))
        return -1;
    unsigned char byte = input.block[input.next];
    if (byte == controlZ)
        return -1;
    if (byte == carriageReturn) {
        ensureTwo(input);
        if (input.end - input.next >= 2 && input.block[input.next + 1] == lineFeed)
            return lineFeed;
    }
    return byte;
}

void closeTextInput(TextInput& input)
{
    close(input.fd);
    input.fd = -1;
}
