#include "platform/standard_output.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The C runtime must not expand wildcards in the arguments: the tool
// expands the file spec itself, with its own matcher.
extern "C" {
int _dowildcard = 0;
}

namespace {

// Every line feed goes out as a carriage return and a line feed, as a
// text-mode stream writes it, so a piece written can double.
constexpr std::size_t translatedPiece = 1 << 16;
char translated[2 * translatedPiece];

bool onConsole = false;
bool broken = false;      // a write has failed: later ones would fail too
UINT previousCodePage = 0;   // 0 while the code page is the console's own

// The handle behind the C runtime's descriptor 1, looked up at every
// write, so that a redirection of that descriptor is followed.
HANDLE standardOutput()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(1));
}

void writeRaw(const char* bytes, std::size_t length)
{
    HANDLE out = standardOutput();
    while (length > 0 && !broken) {
        DWORD written = 0;
        if (!WriteFile(out, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0) {
            broken = true;
            return;
        }
        bytes += written;
        length -= written;
    }
}

} // namespace

void writeStandardOutput(const char* bytes, std::size_t length)
{
    while (length > 0 && !broken) {
        std::size_t take = length < translatedPiece ? length : translatedPiece;
        std::size_t used = 0;
        for (std::size_t i = 0; i < take; ++i) {
            if (bytes[i] == '\n')
                translated[used++] = '\r';
            translated[used++] = bytes[i];
        }
        writeRaw(translated, used);
        bytes += take;
        length -= take;
    }
}

bool openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2)
            continue;
        int opened = _open("NUL", _O_RDWR | _O_BINARY);
        if (opened < 0)
            return false;
        // The C runtime hands a console program's descriptors 0 to 2 on to
        // the standard handles.
        bool placed = opened == fd || _dup2(opened, fd) == 0;
        if (opened != fd)
            _close(opened);
        if (!placed)
            return false;
    }
    return true;
}

void restoreConsole()
{
    UINT codePage = previousCodePage;
    previousCodePage = 0;
    if (codePage != 0)
        SetConsoleOutputCP(codePage);
}

void startStandardOutput()
{
    DWORD mode;
    onConsole = GetConsoleMode(standardOutput(), &mode) != 0;
    if (onConsole) {
        // Names are UTF-8 (the program's code page, from its manifest); the
        // console shows them so while the tool runs.
        previousCodePage = GetConsoleOutputCP();
        if (previousCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(restoreConsole);
        else
            previousCodePage = 0;
    }
    console.immediate = onConsole;
}

void printBytesSlow(const char* bytes, std::size_t length)
{
    appendToConsole(bytes, length);
    if (onConsole)
        flushStandardOutput();
}

bool standardOutputIsTerminal()
{
    return onConsole;
}
