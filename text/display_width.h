// How text shows on a terminal: the columns each character takes, and the
// bytes of a name that must not reach a terminal as they are.
//
// Both work on bytes alone and are the same on every system; only the
// decision whether standard output is a terminal is the system's.
#pragma once

#include <cstddef>

// Reads the UTF-8 character at bytes[0, length): its length (1 to 4) and its
// code point, or 0 when the bytes there are not a well-formed character
// (a stray continuation byte, a cut or overlong sequence, a surrogate, or
// past U+10FFFF).
std::size_t decodeUtf8(const unsigned char* bytes, std::size_t length, char32_t& character);

// Columns a character takes: 0 for combining marks and other characters of
// no width, 2 for wide and fullwidth characters (CJK, most emoji), else 1.
// From a fixed table, so it does not depend on the system's locale.
unsigned displayWidth(char32_t character);

// Room escapeForTerminal needs for a text of length bytes, NUL included.
constexpr std::size_t escapedBytes(std::size_t length)
{
    return 4 * length + 1;
}

// Copies text into shown (escapedBytes(strlen(text)) bytes) with every byte
// that would drive or confuse a terminal written as a backslash and three
// octal digits: control bytes (0x01 to 0x1F and 0x7F), both bytes of a C1
// control character (U+0080 to U+009F), and every byte that is not part of
// a well-formed UTF-8 character; so ESC shows as \033 and a Latin-1 byte
// 0xFF as \377. A backslash stays as it is. Returns the length of shown.
std::size_t escapeForTerminal(const char* text, char* shown);
