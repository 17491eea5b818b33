#include "platform/video_service.h"

#include "platform/standard_output.h"
#include "text/display_width.h"
#include "text/screen_tracking.h"

namespace {

constexpr std::uint8_t textMode = 0x03;   // 80x25 colour text, what a PC reports
constexpr std::uint8_t cursorShapeTop = 6;
constexpr std::uint8_t cursorShapeBottom = 7;

constexpr unsigned widestTracked = 255;

bool tracking = false;
bool breaksEarly = false;    // the terminal is wider than the tracked width
ScreenPosition screen{80, 0, 0, false};

// Whether the character at bytes fits in what is left of the tracked row;
// one that does not is put on the next row by a line break of our own.
bool fitsInRow(const char* bytes, std::size_t length)
{
    char32_t character;
    std::size_t size = decodeUtf8(reinterpret_cast<const unsigned char*>(bytes), length, character);
    return size == 0 || displayWidth(character) < 2 || screen.column + 2 <= screen.width;
}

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
    std::size_t at = 0;
    while (at < length) {
        if (bytes[at] != '\n' && (screen.wrapPending || !fitsInRow(bytes + at, length - at)))
            return at;
        at += trackCharacter(screen, bytes + at, length - at);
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
