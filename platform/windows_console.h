// The two calls on the Windows console that the video service makes, kept
// apart so that a test can stand a console of any size in their place.
#pragma once

struct ConsolePlace {
    unsigned columns;   // width of the console's buffer
    unsigned row;       // of the cursor, 0 the top of the buffer
    unsigned column;
};

// Reads the console behind standard output. False when standard output is
// not a console.
bool readConsolePlace(ConsolePlace& place);

// Moves the cursor of the console behind standard output.
void moveConsoleCursor(unsigned row, unsigned column);
