// The progress figure of one file: the percent sign, the running
// percentage after every piece of the file read, rewritten in place on a
// terminal (one figure after another anywhere else), and the size report
// that finally covers them.
//
// Working out a figure costs more than compacting a short line, so it is
// worked out only when it changes: the count at which it next changes is
// kept with it.
#pragma once

#include "console/video.h"
#include "platform/standard_output.h"

#include <cstddef>
#include <cstdint>

// The texts the progress line prints. They are messages like every other
// and live in the driver's message table; the driver hands them down
// (driver/progress_texts.cpp), so nothing here reads from above.
struct ProgressTexts {
    const char* percentSign;   // one byte, printed as the file begins
    const char* figure;        // printf format of a figure
    const char* reduction;     // printf format of the report
    const char* reductionOpen; // the same, for a report line that goes on
};

extern const ProgressTexts progressTexts;

struct Progress {
    VideoState place;          // just after the percent sign
    bool onScreen;             // the cursor is placed for real: a redraw of
                               // the same figure may be skipped
    std::int64_t whole;        // the file's size, the figures' 100
    std::int64_t nextChange;   // the figure stays the same below this count
    bool changed;              // the text changed since it was last shown
    char text[48];             // the figure as printed, "%3.0f"
    std::size_t length;
};

// Prints the percent sign and remembers the place after it.
void startProgress(Progress& progress, std::int64_t whole);

// The file turned out larger than whole (it grows while it is read): the
// figures from now on are worked out against the new size.
void growProgressWhole(Progress& progress, std::int64_t whole);

void showProgressSlow(Progress& progress, std::int64_t count);

// Shows the figure for count bytes of the file read.
inline void showProgress(Progress& progress, std::int64_t count)
{
    if (count < progress.nextChange && !progress.onScreen) {
        printShortBytes(progress.text, progress.length);
        return;
    }
    showProgressSlow(progress, count);
}

// Shows the figures of lines compacted at once: text holds them, with their
// line feeds at lineFeeds[0, count), and each line gets one figure for every
// piece of pieceBytes it would be read in, as if read piece by piece. count
// (the running byte count) moves on over them.
void showLineFigures(Progress& progress, std::int64_t& count, const unsigned char* text,
                     const std::uint32_t* lineFeeds, std::size_t lineCount, std::size_t pieceBytes);

// Puts the cursor on the blank before the percent sign and prints there the
// reduction from the whole to outputSize bytes (0.0 for an empty file),
// with its closing '.' when closed.
void showReduction(const Progress& progress, std::int64_t outputSize, bool closed = true);
