#include "platform/windows_console.h"

#include <windows.h>

bool readConsolePlace(ConsolePlace& place)
{
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &information))
        return false;
    place.columns = static_cast<unsigned>(information.dwSize.X);
    place.row = static_cast<unsigned>(information.dwCursorPosition.Y);
    place.column = static_cast<unsigned>(information.dwCursorPosition.X);
    return true;
}

void moveConsoleCursor(unsigned row, unsigned column)
{
    COORD place{static_cast<SHORT>(column), static_cast<SHORT>(row)};
    SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE), place);
}
