// The ways a run ends. Each prints what it must, flushes the output file
// still open (so what was written stays on disk) and standard output, and
// ends the process. Nothing else ends it.
#pragma once

#include "platform/output_file.h"

// The output file a fatal end must flush; nullptr when none is open.
void watchOutputFile(OutputFile* output);

[[noreturn]] void endRun(int exitCode);

// Prints message (one %s, filled with name) and ends the run with exit code 1.
[[noreturn]] void failRun(const char* message, const char* name);

// Prints the insufficient-memory message with siteCode (1.3 the name table,
// 2.0 the line buffer, 2.1 the segment table) and ends with exit code 1.
[[noreturn]] void reportOutOfMemory(float siteCode);
