// The check that a copy reads as its source: both are read with the token
// reader of the language, the source as the pass reads it and the copy as
// the bytes it holds, and the two token streams are compared. Called after
// the copy is complete (its bytes handed to the file) and before it takes
// the output's name; for a long source the first reading begins beside the
// pass, and reads the copy as far as the pass has written it for good.
//
// Streaming: each file is read in blocks, and what is held is a few blocks
// and the canonical windows, whatever the size of the files or their
// tokens. A difference is rare; where there is one, both files are read a
// second time to tell which tokens hold it.
#pragma once

#include "verify/token_stream.h"

#include <cstddef>

enum class Verdict {
    verified,          // the same tokens
    differs,           // line, sourceToken and copyToken say where
    endsInString,      // the source ends inside a string opened on line
    endsInComment,     // the source ends inside a comment opened on line
    sourceUnreadable,  // the source can't be opened or read
    copyUnreadable,    // reading the copy failed
};

// A token as shown: its first tokenShownCut bytes, each line feed as "\n"
// and every other control byte as a backslash and three octal digits, so
// that it stays on one line; or "end of file" for a stream that ended.
constexpr std::size_t tokenShownCut = 40;
constexpr std::size_t tokenShownBytes = tokenShownCut * 4 + 1;

struct VerifyReport {
    Verdict verdict;
    unsigned line;                       // of the source
    char sourceToken[tokenShownBytes];
    char copyToken[tokenShownBytes];
};

// Compares the tokens of the file at sourcePath (opened here as text, and
// closed again) with those of the open
// file copy, read from its start at offsets (its position stays as it is).
Verdict verifyCopy(const char* sourcePath, int copy, const TokenGrammar& grammar, VerifyReport& report);

// The same with a source open already: size bytes of source from offset
// start on. The source stays open; its position is left anywhere.
Verdict verifyCopyOfFile(int source, std::int64_t start, std::int64_t size, int copy, const TokenGrammar& grammar,
                         VerifyReport& report);

// A verification of a long source begun while the pass writes its copy:
// the first reading of both, on threads of their own, reads the copy up to
// the written mark as the pass goes on. False, with nothing begun, where
// the source is short, or no thread is given, or the source can't be
// opened: the copy is then verified once it is complete, as above.
bool beginVerifyingBeside(const char* sourcePath, int copy, const TokenGrammar& grammar);

// Ends the verification begun beside the pass, whose copy is complete now,
// copyLength bytes, flushed: the verdict, as verifyCopy gives it.
Verdict endVerifyingBeside(std::int64_t copyLength, VerifyReport& report);

// Ends it where the pass failed: the copy will never be complete.
void abandonVerifyingBeside();
