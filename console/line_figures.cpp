#include "console/progress.h"

#include "platform/standard_output.h"
#include "text/text_input.h"

#include <cstring>

// Mostly a line is one piece and its figure the one before, a copy of a few
// bytes straight into the console buffer. Its loop runs once for every
// line; the build starts the loop's head on a 64-byte boundary, which is
// why it has this file to itself (CMakeLists.txt says more).
void showLineFigures(Progress& progress, std::int64_t& count, const unsigned char* text,
                     const std::uint32_t* lineFeeds, std::size_t lineCount, std::size_t pieceBytes)
{
    // The figure in locals: bytes printed into the console buffer could be
    // taken to change it.
    std::uint64_t figure;
    std::size_t figureLength;
    std::int64_t nextChange;
    PrintSpace space;
    auto take = [&] {
        space = progress.onScreen || progress.length > 8 ? PrintSpace{nullptr, 0} : beginPrinting();
        std::memcpy(&figure, progress.text, 8);
        figureLength = progress.length;
        nextChange = progress.nextChange;
    };
    take();
    std::int64_t counted = count;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < lineCount; ++k) {
        std::size_t feed = lineFeeds[k];
        std::size_t left = lineBytesAsRead(text, begin, feed);
        begin = feed + 1;
        if (left <= pieceBytes && space.room >= 8 && counted + static_cast<std::int64_t>(left) < nextChange) {
            counted += static_cast<std::int64_t>(left);
            std::memcpy(space.at, &figure, 8);
            space.at += figureLength;
            space.room -= figureLength;
            continue;
        }
        endPrinting(space);
        do {
            std::size_t piece = left < pieceBytes ? left : pieceBytes;
            counted += static_cast<std::int64_t>(piece);
            showProgress(progress, counted);
            left -= piece;
        } while (left > 0);
        take();
    }
    endPrinting(space);
    count = counted;
}
