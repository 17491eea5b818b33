/*
 * Asks the console behind descriptor 1 for its buffer width and cursor, and moves that cursor.
 * Each call fetches the handle anew, so nothing is kept between calls, and a failed read leaves
 * the caller's place as it was.
 */
#include "platform/windows_console.h"

#include <io.h>
#include <windows.h>

namespace {

// Standard output is the C runtime's descriptor 1, as for the prints.
HANDLE standardOutput()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(1));
}

} // namespace

bool readConsolePlace(ConsolePlace& place)
{
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!GetConsoleScreenBufferInfo(standardOutput(), &information))
        return false;
    place.columns = static_cast<unsigned>(information.dwSize.X);
    place.row = static_cast<unsigned>(information.dwCursorPosition.Y);
    place.column = static_cast<unsigned>(information.dwCursorPosition.X);
    return true;
}

void moveConsoleCursor(unsigned row, unsigned column)
{
    COORD place{static_cast<SHORT>(column), static_cast<SHORT>(row)};
    SetConsoleCursorPosition(standardOutput(), place);
}
