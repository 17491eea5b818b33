// An input file read as text, in place of an "rt" stream.
//
// A carriage return followed by a line feed reads as one line feed (a lone
// carriage return stays as it is), and the first Ctrl-Z ends the text. The
// file is read in blocks; only one input is open at a time, since the block
// buffer is static storage.
#pragma once

#include "platform/byte_scan.h"

#include <cstddef>
#include <cstdint>

struct TextInput {
    int fd;
    std::int64_t size;        // bytes on disk, carriage returns and Ctrl-Z included
    unsigned char* block;
    std::size_t capacity;
    std::size_t next;         // unread bytes lie in block[next, end)
    std::size_t end;
    std::size_t nextReturn;   // the first carriage return at or after next,
                              // or end when there is none
    std::size_t nextNul;      // the same for a NUL byte
    bool endOfFile;           // the file has no more bytes to give
    bool endOfText;           // a Ctrl-Z was met: the text stops at end
    bool failed;              // a read failed
};

// False when path can't be opened for reading.
bool openTextInput(TextInput& input, const char* path);

// Reads the next piece of a line into buffer as fgets would with a limit of
// limit + 1: up to limit bytes, stopping after a line feed, then a NUL.
// Returns the number of bytes stored (NUL bytes of the text included), 0 at
// the end of the text, -1 when a read fails. When textLength is given it
// receives the number of bytes before the first NUL of the piece.
std::int64_t readTextPiece(TextInput& input, unsigned char* buffer, std::size_t limit,
                           std::size_t* textLength = nullptr);

// A whole line lying in the block, its bytes read in place.
struct TextLine {
    const unsigned char* bytes;   // the line's text, followed by its line end
    std::size_t length;           // bytes of text before the line feed
    std::size_t counted;          // bytes of text the line counts for, its
                                  // line feed included
};

// Bytes that may be read past the end of a TextLine: they lie in the block,
// so a scan that reads sixteen bytes at a time may run over the line end.
constexpr std::size_t textLineSlack = 64;

// Takes the next line whole, without copying it, when the rest of it is at
// most limit bytes of text (line feed included; limit is at most the block
// size less two), holds no NUL and no carriage return other than that of a
// closing CR LF. The line end in bytes is then bytes[length] (a line feed,
// or the carriage return of a CR LF). False, consuming nothing, otherwise,
// also at the end of the text and when a read fails: readTextPiece then
// reads the line.
bool takeTextLine(TextInput& input, std::size_t limit, TextLine& line);

// The common case of takeTextLine, inline: it runs once for every line.
inline bool takeTextLineInBlock(TextInput& input, std::size_t limit, TextLine& line)
{
    std::size_t available = input.end - input.next;
    std::size_t span = available < limit ? available : limit;
    const unsigned char* from = input.block + input.next;
    std::size_t stop = scanFirstOf<'\n', '\r'>(from, span);
    if (stop < span && input.nextNul >= input.next + stop + 2) {
        if (from[stop] == '\n') {
            line = TextLine{from, stop, stop + 1};
            input.next += stop + 1;
            return true;
        }
        if (stop + 1 < available && from[stop + 1] == '\n') {
            line = TextLine{from, stop, stop + 1};
            input.next += stop + 2;
            return true;
        }
    }
    return takeTextLine(input, limit, line);
}

// The byte the next piece will begin with, without consuming it; -1 at the
// end of the text or when a read fails (the next readTextPiece tells which).
int peekTextByte(TextInput& input);

void closeTextInput(TextInput& input);
