// The console buffer, the formatted prints and the names shown in them, the
// same on every system; standard_output.cpp and standard_output_windows.cpp
// write the buffer out.
#include "platform/standard_output.h"

#include "platform/display_width.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t consoleBufferBytes = 1 << 16;
char consoleBuffer[consoleBufferBytes];
bool silenced = false;          // standard output holds data, or nothing
bool namesForTerminal = false;  // while silenced: messages go to a terminal

} // namespace

ConsoleBuffer console{consoleBuffer, 0, consoleBufferBytes, false};

// Whatever was printed but not yet flushed is dropped here as well, since used goes back to 0
// without a write.
void silenceStandardOutput(bool messagesToTerminal)
{
    silenced = true;
    namesForTerminal = messagesToTerminal;
    // With immediate off, printBytes keeps to its inline copy; the bytes pile up in the buffer
    // until one print no longer fits, and appendToConsole then empties it unwritten.
    console.immediate = false;
    console.used = 0;
}

void appendToConsole(const char* bytes, std::size_t length)
{
    if (silenced) {
        console.used = 0;
        return;
    }
    // What is buffered goes out first, so the order of prints holds. A text longer than the whole
    // 65536 bytes then bypasses the buffer; one of exactly 65536 is still copied into it.
    if (console.used + length > consoleBufferBytes) {
        flushStandardOutput();
        if (length > consoleBufferBytes) {
            writeStandardOutput(bytes, length);
            return;
        }
    }
    std::memcpy(consoleBuffer + console.used, bytes, length);
    console.used += length;
}

void flushStandardOutput()
{
    if (silenced) {
        console.used = 0;
        return;
    }
    writeStandardOutput(consoleBuffer, console.used);
    console.used = 0;
}

const char* nameToShow(const char* name, char* shown)
{
    if (!(silenced ? namesForTerminal : standardOutputIsTerminal()))
        return name;
    // The cut leaves four shown bytes for each byte of the name, and the NUL: at most 32767 / 4 =
    // 8191 bytes are taken, and 8191 * 4 + 1 = 32765 fits in shownNameBytes.
    std::size_t length = strnlen(name, (shownNameBytes - 1) / 4);
    char cut[(shownNameBytes - 1) / 4 + 1];
    std::memcpy(cut, name, length);
    cut[length] = '\0';
    escapeForTerminal(cut, shown);
    return shown;
}

void printFormat(const char* format, ...)
{
    static char text[1 << 16];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    std::size_t size = static_cast<std::size_t>(length);
    // vsnprintf returns the length the whole text would have had: a print of 70000 bytes goes out
    // as the 65535 that fit before the NUL.
    if (size >= sizeof(text))
        size = sizeof(text) - 1;
    printBytes(text, size);
}
