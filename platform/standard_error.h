// Standard error, where a quiet run or a filter puts its messages, one line
// each.
#pragma once

#include <cstddef>

// Writes bytes at once, unbuffered; on Windows a line feed goes out as a
// carriage return and a line feed, as on standard output. A failed write is
// dropped: there is nowhere left to tell it.
void writeStandardError(const char* bytes, std::size_t length);

bool standardErrorIsTerminal();
