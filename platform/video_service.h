// The video service, in place of the PC video BIOS: three requests that read
// the video mode, read the cursor and place the cursor.
//
// On a terminal that can move its cursor, positions are tracked from the
// bytes printed and the cursor is placed with relative control sequences.
// Anywhere else (a file, a pipe, a terminal without cursor movement) the
// position reads as row 0, column 0 and placing the cursor writes nothing.
// Page 0 is always the active page.
#pragma once

#include <cstddef>
#include <cstdint>

// The registers that carry a request and its answer.
struct VideoRegisters {
    std::uint8_t ah;
    std::uint8_t al;
    std::uint8_t bh;
    std::uint8_t ch;
    std::uint8_t cl;
    std::uint8_t dh;
    std::uint8_t dl;
};

enum : std::uint8_t {
    videoSetCursor = 0x02,   // BH page, DH row, DL column
    videoReadCursor = 0x03,  // BH page; gives CH, CL cursor shape, DH row, DL column
    videoGetMode = 0x0F,     // gives AL mode, AH columns, BH active page
};

void callVideoService(VideoRegisters& registers);

// Called by standard output. Tracking starts once, with the terminal's
// width. A terminal wider than the 8-bit fields can count is used as 255
// columns wide: its lines are broken after column 255.
void startScreenTracking(unsigned width);
bool screenTrackingActive();

// Tracks the printed bytes up to the first one that needs a line break
// before it, and returns how many were tracked; standard output then writes
// a carriage return and line feed and calls noteLineBreak.
std::size_t trackPrintedUntilBreak(const char* bytes, std::size_t length);
void noteLineBreak();
