/*
 * Keeps a model of where the terminal's cursor stands, counting each byte but a line feed as one
 * column, and builds the bytes that move it. A terminal that has filled its last column wraps only
 * when the next byte comes; wrapPending records that state, and every function here allows for it.
 */
#include "platform/screen_tracking.h"

#include <cstdio>

void trackPrinted(ScreenPosition& screen, const char* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            ++screen.row;
            screen.column = 0;
            screen.wrapPending = false;
            continue;
        }
        if (screen.wrapPending) {
            ++screen.row;
            screen.column = 0;
            screen.wrapPending = false;
        }
        if (screen.column + 1 >= screen.width)
            screen.wrapPending = true;
        else
            ++screen.column;
    }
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
    // Rows are compared by their low eight bits, as a signed distance from -128 to 127: from
    // nextRow 258 to row 1 the result is -1, one row up.
    int rowsDown = static_cast<signed char>(static_cast<unsigned char>(row - nextRow));
    if (rowsDown == 0 && column == nextColumn)
        return 0;
    if (column >= screen.width)
        column = screen.width - 1;
    // The physical cursor sits in the last column while a wrap is pending.
    unsigned physicalRow = screen.row;
    int up = -rowsDown;
    // nextRow was already one below the physical cursor: with screen.row 5 and a wrap pending, row
    // 4 is two above nextRow but one above the cursor.
    if (screen.wrapPending)
        --up;
    std::size_t used = 0;
    out[used++] = '\r';
    if (up > 0)
        used += static_cast<std::size_t>(std::snprintf(out + used, 16, "\x1b[%dA", up));
    // A line feed scrolls at the bottom of the screen, where a cursor-down sequence would stop.
    // out needs room for up to 128 of them besides the column move.
    for (int down = -up; down > 0; --down)
        out[used++] = '\n';
    if (column > 0)
        used += static_cast<std::size_t>(std::snprintf(out + used, 16, "\x1b[%uC", column));
    screen.row = physicalRow - static_cast<unsigned>(up);
    screen.column = column;
    screen.wrapPending = false;
    return used;
}
