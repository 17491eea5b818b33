#include "platform/video_service.h"

#include "platform/windows_console.h"

// The console wraps as soon as its last column is written, so the position
// it reports is always where the next byte goes; rows and columns pass in
// 16 bits both ways.

namespace {

constexpr std::uint16_t textMode = 0x03;   // 80x25 colour text, what a PC reports
constexpr std::uint16_t cursorShapeTop = 6;
constexpr std::uint16_t cursorShapeBottom = 7;
constexpr std::uint16_t columnsWithoutConsole = 80;

} // namespace

bool screenTrackingActive()
{
    ConsolePlace place;
    return readConsolePlace(place);
}

void callVideoService(VideoRegisters& registers)
{
    ConsolePlace place{columnsWithoutConsole, 0, 0};
    switch (registers.ah) {
    case videoGetMode:
        readConsolePlace(place);
        registers.al = textMode;
        registers.ah = static_cast<std::uint16_t>(place.columns);
        registers.bh = 0;
        break;
    case videoReadCursor:
        readConsolePlace(place);
        registers.ch = cursorShapeTop;
        registers.cl = cursorShapeBottom;
        registers.dh = static_cast<std::uint16_t>(place.row);
        registers.dl = static_cast<std::uint16_t>(place.column);
        break;
    case videoSetCursor:
        if (readConsolePlace(place))
            moveConsoleCursor(registers.dh, registers.dl);
        break;
    default:
        break;
    }
}
