// The video service, in place of the PC video BIOS: three requests that read
// the video mode, read the cursor and place the cursor.
//
// On a terminal that can move its cursor, positions are tracked from the
// bytes printed and the cursor is placed with relative control sequences.
// On a Windows console the console itself is the screen: the position is
// read from it and set on it. Anywhere else (a file, a pipe, a terminal
// without cursor movement) the position reads as row 0, column 0 and placing
// the cursor writes nothing. Page 0 is always the active page.
#pragma once

#include <cstddef>
#include <cstdint>

// The registers that carry a request and its answer. They are 16 bits
// wide, since a Windows console has thousands of rows and may be wider than
// 255 columns; a terminal's service still counts rows and columns in 8 bits.
struct VideoRegisters {
    std::uint16_t ah;
    std::uint16_t al;
    std::uint16_t bh;
    std::uint16_t ch;
    std::uint16_t cl;
    std::uint16_t dh;
    std::uint16_t dl;
};

enum : std::uint8_t {
    videoSetCursor = 0x02,   // BH page, DH row, DL column
    videoReadCursor = 0x03,  // BH page; gives CH, CL cursor shape, DH row, DL column
    videoGetMode = 0x0F,     // gives AL mode, AH columns, BH active page
};

void callVideoService(VideoRegisters& registers);

// Whether positions are real: the cursor is tracked on a terminal, or
// standard output is a Windows console.
bool screenTrackingActive();

// Called by standard output. Tracking starts once, with the terminal's
// width. A terminal wider than the 8-bit fields can count is used as 255
// columns wide: its lines are broken after column 255.
void startScreenTracking(unsigned width);

// Tracks the printed bytes up to the first one that needs a line break
// before it, and returns how many were tracked; standard output then writes
// a carriage return and line feed and calls noteLineBreak.
std::size_t trackPrintedUntilBreak(const char* bytes, std::size_t length);
void noteLineBreak();
