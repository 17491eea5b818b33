// Generated source text for the benchmark: realistic DCL dialog definitions
// and LISP programs of any size, the same bytes on every run and machine.
//
// DCL text is nested "name : tile { key = value; }" blocks indented with
// blanks, with line and block comments, strings holding escaped backslashes
// and quotes, and now and then a line of more than 500 bytes. LISP text is
// nested defun forms with ';' comments, escaped strings, strings that run
// over a line break, and long quoted lists on one line.
#pragma once

#include <cstdint>
#include <cstdio>

enum class CorpusLanguage { dcl, lisp };
enum class CorpusLineEnd { lf, crlf };

struct CorpusRequest {
    CorpusLanguage language;
    CorpusLineEnd lineEnd;
    std::uint64_t bytes;   // exact size of the text written
    std::uint64_t seed;    // same seed, same bytes
};

constexpr std::uint64_t standardCorpusSeed = 0x5EED2024;

// Writes exactly request.bytes bytes of text to file; the text ends with a
// complete line. False when a write fails.
bool writeCorpus(std::FILE* file, const CorpusRequest& request);

// Writes the text to path, replacing what is there. False when the file
// can't be created or written.
bool writeCorpusFile(const char* path, const CorpusRequest& request);
