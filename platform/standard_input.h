// Standard input and output as the files of a filter.
#pragma once

#include <cstdint>

// Standard input as a file the text input can read, which looks ahead at
// offsets: a regular file is read in place, from its offset on; anything
// else (a pipe, a terminal) is first copied, to its end, into an unnamed
// temporary file (on Linux made with O_TMPFILE in the temporary folder,
// else by tmpfile; on Windows in the user's temporary folder, deleted when
// closed), read then from its start. size is the number of bytes to read.
// On Windows standard input and output are switched to binary first.
// False when standard input can't be read or copied.
bool openStandardInput(int& file, std::int64_t& size);

// A new unnamed temporary file, open for reading and writing, made as
// openStandardInput makes its copy: nothing is left of it however the run
// ends. noFile (-1) when none can be made.
int openUnnamedTemporaryFile();

// The file standard output writes to, for a stream output.
int standardOutputFile();
