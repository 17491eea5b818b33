#include "platform/video_service.h"

#include "platform/screen_tracking.h"
#include "platform/standard_output.h"

namespace {

constexpr std::uint8_t textMode = 0x03;   // 80x25 colour text, what a PC reports
constexpr std::uint8_t cursorShapeTop = 6;
constexpr std::uint8_t cursorShapeBottom = 7;

constexpr unsigned widestTracked = 255;

bool tracking = false;
bool breaksEarly = false;    // the terminal is wider than the tracked width
ScreenPosition screen{80, 0, 0, false};

} // namespace

void startScreenTracking(unsigned width)
{
    tracking = true;
    breaksEarly = width > widestTracked;
    screen = ScreenPosition{breaksEarly ? widestTracked : width, 0, 0, false};
}

bool screenTrackingActive()
{
    return tracking;
}

std::size_t trackPrintedUntilBreak(const char* bytes, std::size_t length)
{
    if (!breaksEarly) {
        trackPrinted(screen, bytes, length);
        return length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (screen.wrapPending && bytes[i] != '\n')
            return i;
        trackPrinted(screen, bytes + i, 1);
    }
    return length;
}

void noteLineBreak()
{
    trackPrinted(screen, "\n", 1);
}

void callVideoService(VideoRegisters& registers)
{
    switch (registers.ah) {
    case videoGetMode:
        registers.al = textMode;
        registers.ah = static_cast<std::uint8_t>(screen.width);
        registers.bh = 0;
        break;
    case videoReadCursor: {
        unsigned row = 0;
        unsigned column = 0;
        if (tracking)
            nextPrintPlace(screen, row, column);
        registers.ch = cursorShapeTop;
        registers.cl = cursorShapeBottom;
        registers.dh = static_cast<std::uint8_t>(row);
        registers.dl = static_cast<std::uint8_t>(column);
        break;
    }
    case videoSetCursor: {
        if (!tracking)
            break;
        char moves[160];
        std::size_t length = placeCursor(screen, registers.dh, registers.dl, moves);
        if (length > 0)
            writeControlBytes(moves, length);
        break;
    }
    default:
        break;
    }
}
