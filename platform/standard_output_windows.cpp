#include "platform/standard_output.h"

#include "platform/windows_text.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// Every line feed goes out as a carriage return and a line feed, as a
// text-mode stream writes it, so a piece written can double.
constexpr std::size_t translatedPiece = 1 << 16;
char translated[2 * translatedPiece];

bool onConsole = false;
bool broken = false;      // a write has failed: later ones would fail too

// A console is given the text in UTF-16, whatever its code page; a UTF-8
// sequence cut by the end of a write waits here for the rest of it.
wchar_t wide[2 * translatedPiece + 4];
char heldBack[4];
std::size_t heldBackLength = 0;

// The handle behind the C runtime's descriptor 1, looked up at every
// write, so that a redirection of that descriptor is followed.
HANDLE standardOutput()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(1));
}

// How many bytes at the end of bytes begin a UTF-8 sequence that goes on
// past it.
std::size_t cutSequenceLength(const char* bytes, std::size_t length)
{
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        unsigned char byte = static_cast<unsigned char>(bytes[length - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

void writeConsoleText(HANDLE out, const char* bytes, std::size_t length)
{
    std::size_t units = 0;
    if (heldBackLength > 0) {
        // The rest of a sequence is at most three bytes on.
        char joined[8];
        std::size_t taken = 0;
        std::memcpy(joined, heldBack, heldBackLength);
        while (taken < length && taken < 4 - heldBackLength
               && (static_cast<unsigned char>(bytes[taken]) & 0xC0) == 0x80) {
            joined[heldBackLength + taken] = bytes[taken];
            ++taken;
        }
        units = wideFromUtf8(joined, heldBackLength + taken, wide, 4);
        heldBackLength = 0;
        bytes += taken;
        length -= taken;
    }
    std::size_t cut = cutSequenceLength(bytes, length);
    std::memcpy(heldBack, bytes + length - cut, cut);
    heldBackLength = cut;
    units += wideFromUtf8(bytes, length - cut, wide + units, sizeof wide / sizeof wide[0] - units);
    const wchar_t* at = wide;
    while (units > 0 && !broken) {
        DWORD written = 0;
        if (!WriteConsoleW(out, at, static_cast<DWORD>(units), &written, nullptr) || written == 0) {
            broken = true;
            return;
        }
        at += written;
        units -= written;
    }
}

void writeRaw(const char* bytes, std::size_t length)
{
    HANDLE out = standardOutput();
    if (onConsole) {
        writeConsoleText(out, bytes, length);
        return;
    }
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
        int opened = _wopen(L"NUL", _O_RDWR | _O_BINARY);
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

void startStandardOutput()
{
    DWORD mode;
    onConsole = GetConsoleMode(standardOutput(), &mode) != 0;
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
