// The ways a run ends. Each prints what it must, ends the output with the
// closing line break, flushes standard output and ends the process.
// Nothing else ends it.
#pragma once

// The normal end, after the closing line break is printed.
[[noreturn]] void endRun(int exitCode);

// Prints message (no % directive), then the closing line break, and ends
// the run with exit code 1.
[[noreturn]] void failRun(const char* message);

// Prints message (one %s, filled with name as nameToShow shows it), then
// the closing line break, and ends the run with exit code 1.
[[noreturn]] void failRun(const char* message, const char* name);

// As above, with a %c after the %s, filled with byte as it is.
[[noreturn]] void failRun(const char* message, const char* name, char byte);

// The same with a second %s, filled with second as it is.
[[noreturn]] void failRun(const char* message, const char* name, const char* second);

// Prints the insufficient-memory message with siteCode (1.3 the name table,
// 2.0 the line buffer, 2.1 the segment table), then the closing line break,
// and ends with exit code 1.
[[noreturn]] void reportOutOfMemory(float siteCode);
