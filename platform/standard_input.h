// Standard input and output as the files of a filter.
#pragma once

#include <cstdint>

// Standard input as a file the text input can read, which looks ahead at
// offsets: a regular file is read in place, from its offset on. Anything
// else (a pipe, a terminal, a socket) is, on Linux, read as a stream
// (streamed is set: startStreamInput reads it), unless whole is asked for:
// then, as always on Windows, it is first copied, to its end, into an
// unnamed temporary file (on Linux made with O_TMPFILE in the temporary
// folder, else by tmpfile; on Windows in the user's temporary folder,
// deleted when closed), read then from its start, and which can be read
// again. size is the number of bytes to read (0 for a stream). On Windows
// standard input and output are switched to binary first. False when
// standard input can't be read or copied.
bool openStandardInput(int& file, std::int64_t& size, bool whole, bool& streamed);

// A new unnamed temporary file, open for reading and writing, made as
// openStandardInput makes its copy: nothing is left of it however the run
// ends. noFile (-1) when none can be made.
int openUnnamedTemporaryFile();

// The file standard output writes to, for a stream output.
int standardOutputFile();
