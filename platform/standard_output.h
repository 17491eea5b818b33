// Standard output, the tools' console.
//
// Output is a report: a write that fails (a closed pipe, a full disk) is
// dropped and the run goes on. When standard output is a terminal every print
// reaches it at once, so prints and cursor moves interleave in order;
// otherwise output is buffered until it is flushed.
#pragma once

#include <cstddef>

// Decides buffering and whether the screen can be tracked. Call once before
// the first print. Ignores SIGPIPE, so a closed pipe is just a failed write.
void startStandardOutput();

// Printed as formatted by printf; flushed at once on a terminal.
void printFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Printed as given; flushed at once on a terminal.
void printBytes(const char* bytes, std::size_t length);

void flushStandardOutput();

bool standardOutputIsTerminal();

// Bytes the video service sends to place the cursor: written at once, not
// counted as printed text by the screen tracking.
void writeControlBytes(const char* bytes, std::size_t length);
