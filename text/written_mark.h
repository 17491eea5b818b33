// How much of a copy still being written may be read back: every byte
// before the mark is in the file, and no later write of the pass changes
// it (a look back steps back over one blank at most, never past the bytes
// a flush keeps in the buffer). A verification of a long source reads its
// copy up to the mark on threads of its own while the pass goes on, and to
// the end once the copy is whole.
//
// One copy at a time: the run's thread opens the mark before the pass and
// closes it once the reading is done; the writes of the output buffer, on
// whichever thread makes them, move it on.
#pragma once

#include <cstdint>

void openWrittenMark();

// Whether a mark is open: the writes of the output buffer publish theirs.
bool writtenMarkOpen();

// The bytes before stable are written for good.
void markWritten(std::int64_t stable);

// A write at offset at is about to be made: one that lands before the mark
// would change bytes a reader may have taken already, which closeWrittenMark
// then tells.
void noteWriteAt(std::int64_t at);

// The copy is whole, length bytes; or it never will be (the pass failed).
void markComplete(std::int64_t length);
void markAbandoned();

// Waits until more than from bytes may be read, the copy is whole or it
// was abandoned: how many bytes may be read (the whole copy once complete
// tells so), -1 when abandoned.
std::int64_t awaitWritten(std::int64_t from, bool& complete);

// Ends the mark: false when a write landed before it, so that what was read
// of the copy while it was written may not be what the copy holds.
bool closeWrittenMark();
