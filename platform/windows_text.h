// Names between the program and the wide-character API of Windows.
//
// The program holds every name as UTF-8; Windows as UTF-16. A name on disk
// may hold a surrogate without its pair, which UTF-8 can't say: such a unit
// is carried as the three bytes its code would take, so that every name
// found comes back to the system exactly as it was.
//
// A path handed to the system is made absolute and given the "\\?\"
// prefix, so that Windows takes it as it is: no 260-character limit, and no
// dot or blank dropped from the end of a name. Only the directory part is
// made absolute (GetFullPathNameW would drop those from the name); '/'
// becomes '\'.
#pragma once

#include <cstddef>

// Room for the longest path Windows holds, the terminating NUL included.
constexpr std::size_t widePathUnits = 32768;

struct WidePath {
    wchar_t text[widePathUnits];
};

// UTF-8 to UTF-16: the units written into (at most room, no NUL added), or
// room + 1 when they don't fit. A byte that is not UTF-8 becomes U+FFFD.
std::size_t wideFromUtf8(const char* bytes, std::size_t length, wchar_t* into, std::size_t room);

// UTF-16 to UTF-8 (NUL-terminated): false when it doesn't fit into room
// bytes with its NUL.
bool utf8FromWide(const wchar_t* units, std::size_t length, char* into, std::size_t room);

// The path the system is given for path (UTF-8, a directory part and a
// name, either may be empty). False when it can't be made or is longer
// than Windows holds.
bool makeWidePath(const char* path, WidePath& wide);
