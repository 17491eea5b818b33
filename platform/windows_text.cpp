/*
 * Converts names between UTF-8 and UTF-16 and builds the absolute, prefixed path given to Windows.
 * decodeOne takes one code at a time for wideFromUtf8, which makeWidePath calls twice: for the
 * directory part, then for the name. Both converters write into the caller's buffer and report
 * lack of room. makeWidePath keeps the directory part in a static buffer, so calls must not
 * overlap on two threads.
 */
#include "platform/windows_text.h"

#include "platform/directory_search.h"

#include <cstring>
#include <windows.h>

namespace {

constexpr wchar_t replacement = 0xFFFD;

// The code at bytes (length bytes left), its length in used; a byte that
// does not begin a sequence of the right form is replacement, used 1. A
// surrogate's three bytes are taken, as the reverse conversion writes them.
unsigned decodeOne(const unsigned char* bytes, std::size_t length, std::size_t& used)
{
    unsigned lead = bytes[0];
    used = 1;
    if (lead < 0x80)
        return lead;
    // C0 and C1 could only begin overlong forms and F5 upward only codes past 10FFFF, so they
    // count 0, as does a stray continuation byte.
    std::size_t count = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? (lead <= 0xEF ? 3 : 0) : lead >= 0xC2 ? 2 : 0;
    if (count == 0 || count > length)
        return replacement;
    // The mask leaves 5, 4 or 3 payload bits for 2, 3 or 4 bytes: E2 82 AC gives 2, then 0x82,
    // then 0x20AC.
    unsigned code = lead & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return replacement;
        code = code << 6 | (bytes[i] & 0x3F);
    }
    if ((count == 3 && code < 0x800) || (count == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return replacement;
    used = count;
    return code;
}

} // namespace

std::size_t wideFromUtf8(const char* bytes, std::size_t length, wchar_t* into, std::size_t room)
{
    const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t written = 0;
    while (length > 0) {
        std::size_t used;
        unsigned code = decodeOne(at, length, used);
        at += used;
        length -= used;
        std::size_t units = code >= 0x10000 ? 2 : 1;
        // written never passes room, so the subtraction can't wrap; a pair is refused whole, never
        // halved.
        if (room - written < units)
            return room + 1;
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600: the top ten bits give D83D, the low ten DE00.
            into[written++] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            into[written++] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            into[written++] = static_cast<wchar_t>(code);
        }
    }
    return written;
}

bool utf8FromWide(const wchar_t* units, std::size_t length, char* into, std::size_t room)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned code = static_cast<unsigned short>(units[i]);
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned short>(units[++i]) - 0xDC00);
        unsigned char sequence[4];
        std::size_t count;
        if (code < 0x80) {
            sequence[0] = static_cast<unsigned char>(code);
            count = 1;
        } else if (code < 0x800) {
            sequence[0] = static_cast<unsigned char>(0xC0 | code >> 6);
            sequence[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            count = 2;
        } else if (code < 0x10000) {
            sequence[0] = static_cast<unsigned char>(0xE0 | code >> 12);
            sequence[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
            sequence[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            count = 3;
        } else {
            sequence[0] = static_cast<unsigned char>(0xF0 | code >> 18);
            sequence[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
            sequence[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
            sequence[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            count = 4;
        }
        // The equal case fails too, which keeps a byte for the NUL written after the loop.
        if (room - written <= count)
            return false;
        std::memcpy(into + written, sequence, count);
        written += count;
    }
    into[written] = '\0';
    return true;
}

bool makeWidePath(const char* path, WidePath& wide)
{
    static WidePath directory;
    std::size_t directoryLength = directoryPartLength(path);
    // Two units are held back: one for the '.' that may be appended, one for the NUL.
    std::size_t units = wideFromUtf8(path, directoryLength, directory.text, widePathUnits - 2);
    if (units > widePathUnits - 2)
        return false;
    // No directory part is the current directory; a drive alone is that
    // drive's current directory.
    if (units == 0 || directory.text[units - 1] == L':')
        directory.text[units++] = L'.';
    directory.text[units] = L'\0';
    for (std::size_t i = 0; i < units; ++i)
        if (directory.text[i] == L'/')
            directory.text[i] = L'\\';
    wchar_t* full = wide.text + 8;   // room for "\\?\UNC\" before it
    DWORD fullLength = GetFullPathNameW(directory.text, static_cast<DWORD>(widePathUnits - 8), full, nullptr);
    // On success the length excludes the NUL; when the buffer is too small it is the size needed.
    // Past this test one more '\' still fits.
    if (fullLength == 0 || fullLength >= widePathUnits - 8)
        return false;
    // "." comes back as "C:\x" (a root as "C:\").
    if (full[fullLength - 1] != L'\\')
        full[fullLength++] = L'\\';
    wchar_t* start;
    if (full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\') {
        start = full;
    } else if (full[0] == L'\\' && full[1] == L'\\') {
        // \\server\share\ becomes \\?\UNC\server\share\.
        start = full - 6;
        // The seventh unit lands on the first '\' of \\server and the second stays as separator,
        // so the length grows by 6, not 7.
        std::memcpy(start, L"\\\\?\\UNC", 7 * sizeof(wchar_t));
        fullLength += 6;
    } else {
        start = full - 4;
        std::memcpy(start, L"\\\\?\\", 4 * sizeof(wchar_t));
        fullLength += 4;
    }
    const char* name = path + directoryLength;
    // What is left of wide.text after the prefix and directory, less one unit for the NUL.
    std::size_t room = widePathUnits - 1 - static_cast<std::size_t>(start - wide.text) - fullLength;
    std::size_t nameUnits = wideFromUtf8(name, std::strlen(name), start + fullLength, room);
    if (nameUnits > room)
        return false;
    start[fullLength + nameUnits] = L'\0';
    // The regions overlap, so memcpy won't do; the count includes the NUL.
    if (start != wide.text)
        std::memmove(wide.text, start, (fullLength + nameUnits + 1) * sizeof(wchar_t));
    return true;
}
