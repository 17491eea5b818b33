/*
 * Sends messages straight to descriptor 2, going on after short or interrupted writes, and tells
 * whether it is a terminal.
 */
#include "platform/standard_error.h"

#include <cerrno>
#include <unistd.h>

void writeStandardError(const char* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}
