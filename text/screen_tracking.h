// Where the next byte printed will show on a terminal, worked out from the
// bytes printed, since nothing is read back from the terminal.
#pragma once

#include <cstddef>

struct ScreenPosition {
    unsigned width;       // columns of the terminal, 1 to 255
    unsigned row;         // counted from where tracking began; grows downwards
    unsigned column;      // 0 to width - 1
    bool wrapPending;     // a byte landed in the last column: the terminal
                          // wraps only when the next byte arrives
};

// Advances the position over printed bytes, read as UTF-8: each character
// takes the columns displayWidth gives it (a byte that is not part of a
// character takes one), a wide one that would not fit at the end of a row
// goes to the next, and a line feed goes to column 0 of the next row.
void trackPrinted(ScreenPosition& screen, const char* bytes, std::size_t length);

// The same for the one character at bytes[0, length); returns its length.
std::size_t trackCharacter(ScreenPosition& screen, const char* bytes, std::size_t length);

// Row and column where the next printed byte will show.
void nextPrintPlace(const ScreenPosition& screen, unsigned& row, unsigned& column);

// Writes into out (at least 160 bytes) the control bytes that make the next
// printed byte show at row, column, using carriage return, cursor up, line
// feed and cursor forward only; rows are compared in 8 bits, as the video
// fields carry them. Updates screen. Returns the number of bytes written.
std::size_t placeCursor(ScreenPosition& screen, unsigned row, unsigned column, char* out);
