/*
 * Sends messages unbuffered to the handle behind descriptor 2, cutting them at line feeds so that
 * each goes out as a carriage return and a line feed: "a\nb" takes three writes.
 */
#include "platform/standard_error.h"

#include <io.h>
#include <windows.h>

namespace {

// The handle behind the C runtime's descriptor 2, as for standard output.
HANDLE standardError()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(2));
}

bool writeRaw(HANDLE out, const char* bytes, std::size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        // A success that wrote nothing counts as a failure, or the loop would never end.
        if (!WriteFile(out, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

} // namespace

void writeStandardError(const char* bytes, std::size_t length)
{
    HANDLE out = standardError();
    std::size_t from = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] != '\n')
            continue;
        if (!writeRaw(out, bytes + from, i - from) || !writeRaw(out, "\r\n", 2))
            return;
        from = i + 1;
    }
    writeRaw(out, bytes + from, length - from);
}

bool standardErrorIsTerminal()
{
    DWORD mode;
    // GetConsoleMode fails for a file or a pipe.
    return GetConsoleMode(standardError(), &mode) != 0;
}
