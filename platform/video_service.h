// The video service, in place of the PC video BIOS: three requests that read
// the video mode, read the cursor and place the cursor.
//
// On a terminal that can move its cursor, positions are tracked from the
// bytes printed and the cursor is placed with relative control sequences.
// Anywhere else (a file, a pipe, a terminal without cursor movement) the
// position reads as row 0, column 0 and placing the cursor writes nothing.
// Page 0 is always the active page.
#pragma once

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

// Called by standard output: tracking starts once, at a width of 1 to 255.
void startScreenTracking(unsigned width);
bool screenTrackingActive();
void noteScreenOutput(const char* bytes, unsigned long length);
