/*
 * Formats each message into a static buffer, then sends it one of two ways. Until
 * reportToStandardError sets a command name, the bytes go unchanged to standard output; after that
 * they become one line on standard error, led by the command and, while reportAbout has one set,
 * the input path. Both are kept as pointers, so the caller's strings must outlive their use here.
 */
#include "driver/report.h"

#include "platform/standard_error.h"
#include "platform/standard_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* commandName = nullptr;   // set: messages go to standard error
const char* aboutInput = nullptr;
char text[1 << 16];
char line[sizeof text + 2 * shownNameBytes];

void appendText(std::size_t& used, const char* piece, std::size_t length)
{
    // A piece that does not fit is cut, so used never passes sizeof line - 1.
    if (length > sizeof line - 1 - used)
        length = sizeof line - 1 - used;
    std::memcpy(line + used, piece, length);
    used += length;
}

void appendText(std::size_t& used, const char* piece)
{
    appendText(used, piece, std::strlen(piece));
}

} // namespace

void reportToStandardError(const char* command)
{
    commandName = command;
    silenceStandardOutput(standardErrorIsTerminal());
}

bool reportsToStandardError()
{
    return commandName != nullptr;
}

void reportAbout(const char* inputPath)
{
    aboutInput = inputPath;
}

void report(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    std::size_t size = static_cast<std::size_t>(length);
    // vsnprintf returns the length the whole message needs, not what it stored: 70000 becomes
    // 65535, the bytes before the NUL.
    if (size >= sizeof text)
        size = sizeof text - 1;
    if (commandName == nullptr) {
        printBytes(text, size);
        return;
    }
    const char* message = text;
    // "\n  Error, can't read 'a'." thus goes on from "Error", behind the prefix.
    while (*message == '\n' || *message == ' ')
        ++message;
    std::size_t used = 0;
    appendText(used, commandName);
    appendText(used, ": ");
    if (aboutInput != nullptr) {
        static char shown[shownNameBytes];
        appendText(used, nameToShow(aboutInput, shown));
        appendText(used, ": ");
    }
    appendText(used, message, size - static_cast<std::size_t>(message - text));
    appendText(used, "\n");
    writeStandardError(line, used);
}
