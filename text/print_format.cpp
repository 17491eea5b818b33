// The console buffer, the formatted prints and the names shown in them, the
// same on every system; standard_output.cpp and standard_output_windows.cpp
// write the buffer out.
#include "platform/standard_output.h"

#include "text/display_width.h"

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

namespace {

// Null while bytes go to standard output. The object belongs to the caller and must stay alive
// until catchStandardOutput replaces it.
CaughtOutput* caughtOutput = nullptr;

// Bytes beyond the catcher's capacity are dropped without an error: with capacity 10 and length 8,
// a write of 5 bytes stores 2.
void writeOut(const char* bytes, std::size_t length)
{
    if (caughtOutput == nullptr) {
        writeStandardOutput(bytes, length);
        return;
    }
    std::size_t room = caughtOutput->capacity - caughtOutput->length;
    std::size_t take = length < room ? length : room;
    std::memcpy(caughtOutput->bytes + caughtOutput->length, bytes, take);
    caughtOutput->length += take;
}

} // namespace

// Flushes nothing, so bytes still buffered go to whichever target is set when they are written
// out.
void catchStandardOutput(CaughtOutput* caught)
{
    caughtOutput = caught;
}

void silenceStandardOutput(bool messagesToTerminal)
{
    silenced = true;
    namesForTerminal = messagesToTerminal;
    console.immediate = false;
    console.used = 0;
}

// Flushing before a text that doesn't fit keeps the output in order. With 65000 bytes used, 1000
// more would pass 65536, so the buffer goes out first and the text starts at 0. A text longer than
// the whole buffer is written directly.
void appendToConsole(const char* bytes, std::size_t length)
{
    if (silenced) {
        console.used = 0;
        return;
    }
    if (console.used + length > consoleBufferBytes) {
        flushStandardOutput();
        if (length > consoleBufferBytes) {
            writeOut(bytes, length);
            return;
        }
    }
    std::memcpy(consoleBuffer + console.used, bytes, length);
    console.used += length;
}

// mark must not exceed console.used, or the unsigned subtraction wraps. The bytes from mark on
// move to the front and stay buffered.
void sendPrintsBefore(std::size_t mark)
{
    if (silenced) {
        console.used = 0;
        return;
    }
    writeOut(consoleBuffer, mark);
    std::memmove(consoleBuffer, consoleBuffer + mark, console.used - mark);
    console.used -= mark;
}

void flushStandardOutput()
{
    if (silenced) {
        console.used = 0;
        return;
    }
    writeOut(consoleBuffer, console.used);
    console.used = 0;
}

const char* nameToShow(const char* name, char* shown)
{
    if (!(silenced ? namesForTerminal : standardOutputIsTerminal()))
        return name;
    // Each byte may grow to four when escaped, so the name is cut to what surely fits in shown
    // with its NUL. A character split by the cut shows as octal.
    std::size_t length = strnlen(name, (shownNameBytes - 1) / 4);
    char cut[(shownNameBytes - 1) / 4 + 1];
    std::memcpy(cut, name, length);
    cut[length] = '\0';
    escapeForTerminal(cut, shown);
    return shown;
}

namespace {

// What a print formats, cut to this less one byte.
char formatted[1 << 16];

} // namespace

void printFormat(const char* format, ...)
{
    char* text = formatted;
    constexpr std::size_t textBytes = sizeof formatted;
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, textBytes, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    std::size_t size = static_cast<std::size_t>(length);
    // vsnprintf returns the length the whole text needed, not what it stored: for 70000, only
    // 65535 bytes are there to print.
    if (size >= textBytes)
        size = textBytes - 1;
    printBytes(text, size);
}

// Puts ready-made texts in place of the conversions, ignoring flags, width and precision: "%-10s:
// %5d%%" with "a" and "7" prints "a: 7%". Conversions beyond count print nothing.
void printTexts(const char* format, const char* const* texts, std::size_t count)
{
    constexpr std::size_t room = sizeof formatted - 1;
    std::size_t size = 0;
    std::size_t next = 0;
    auto put = [&](const char* bytes, std::size_t length) {
        std::size_t take = length < room - size ? length : room - size;
        std::memcpy(formatted + size, bytes, take);
        size += take;
    };
    const char* at = format;
    while (*at != '\0') {
        const char* percent = std::strchr(at, '%');
        if (percent == nullptr) {
            put(at, std::strlen(at));
            break;
        }
        put(at, static_cast<std::size_t>(percent - at));
        if (percent[1] == '%') {
            put("%", 1);
            at = percent + 2;
            continue;
        }
        // Flags, width and precision, then the conversion's letter.
        const char* letter = percent + 1;
        // The test for NUL must come first: strchr also finds the set's own terminator, and the
        // scan would run past the end of format.
        while (*letter != '\0' && std::strchr("-+ #0123456789.", *letter) != nullptr)
            ++letter;
        if (*letter == '\0')
            break;
        if (next < count) {
            put(texts[next], std::strlen(texts[next]));
            ++next;
        }
        at = letter + 1;
    }
    printBytes(formatted, size);
}
