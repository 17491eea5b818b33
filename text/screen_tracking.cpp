#include "text/screen_tracking.h"

#include "text/display_width.h"

#include <cstdio>

std::size_t trackCharacter(ScreenPosition& screen, const char* bytes, std::size_t length)
{
    if (bytes[0] == '\n') {
        ++screen.row;
        screen.column = 0;
        screen.wrapPending = false;
        return 1;
    }
    char32_t character;
    std::size_t size = decodeUtf8(reinterpret_cast<const unsigned char*>(bytes), length, character);
    // A byte that is no character shows as one replacement sign.
    unsigned width = size == 0 ? 1 : displayWidth(character);
    if (size == 0)
        size = 1;
    // A mark of no width joins the character before it, where it stands.
    if (width == 0)
        return size;
    if (screen.wrapPending) {
        ++screen.row;
        screen.column = 0;
        screen.wrapPending = false;
    }
    // A wide character that does not fit in the row's last column goes to
    // the next row whole, leaving that column empty.
    if (width == 2 && screen.width > 1 && screen.column + 2 > screen.width) {
        ++screen.row;
        screen.column = 0;
    }
    if (screen.column + width >= screen.width) {
        screen.column = screen.width - 1;
        screen.wrapPending = true;
    } else {
        screen.column += width;
    }
    return size;
}

void trackPrinted(ScreenPosition& screen, const char* bytes, std::size_t length)
{
    std::size_t at = 0;
    while (at < length)
        at += trackCharacter(screen, bytes + at, length - at);
}

void nextPrintPlace(const ScreenPosition& screen, unsigned& row, unsigned& column)
{
    if (screen.wrapPending) {
        row = screen.row + 1;
        column = 0;
    } else {
        row = screen.row;
        column = screen.column;
    }
}

std::size_t placeCursor(ScreenPosition& screen, unsigned row, unsigned column, char* out)
{
    unsigned nextRow;
    unsigned nextColumn;
    nextPrintPlace(screen, nextRow, nextColumn);
    int rowsDown = static_cast<signed char>(static_cast<unsigned char>(row - nextRow));
    if (rowsDown == 0 && column == nextColumn)
        return 0;
    if (column >= screen.width)
        column = screen.width - 1;
    // The physical cursor sits in the last column while a wrap is pending.
    unsigned physicalRow = screen.row;
    int up = -rowsDown;
    if (screen.wrapPending)
        --up;
    std::size_t used = 0;
    out[used++] = '\r';
    if (up > 0)
        used += static_cast<std::size_t>(std::snprintf(out + used, 16, "\x1b[%dA", up));
    for (int down = -up; down > 0; --down)
        out[used++] = '\n';
    if (column > 0)
        used += static_cast<std::size_t>(std::snprintf(out + used, 16, "\x1b[%uC", column));
    screen.row = physicalRow - static_cast<unsigned>(up);
    screen.column = column;
    screen.wrapPending = false;
    return used;
}
