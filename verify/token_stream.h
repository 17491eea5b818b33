// The two token streams a verification compares: one of the source, read
// as the pass reads it (text: CR LF as LF, the first Ctrl-Z ends it, a NUL
// drops the rest of its line, line feed included), one of the copy, read as
// the bytes it holds.
//
// A token reader of a language turns the bytes of one side into a
// canonical stream of bytes: each token's bytes followed by a 0x00, a 0x00
// inside a token written 0x01 0x02 and a 0x01 written 0x01 0x03. Two
// sides hold the same tokens exactly when their canonical streams are
// equal, and a 0x00 is always the end of a token, so the token that holds
// a difference is found by looking back for it.
//
// A side may write the short form of the stream instead (shortEnds): a
// 0x00 only between two words (atoms), where the tokens alone can't tell
// where one ends. A token of one byte ends with it, a string at its closing
// quote, and a word before any byte that is no word's, so the short form too
// is equal on two sides exactly when their tokens are; it takes fewer bytes
// and no end after most tokens, which is what lets a step of a run store its
// bytes in one pass. It can't be looked back into for a token's start: a
// difference found in it is found again in the long form.
//
// Everything streams: a side reads its file in blocks into a window, and
// the reader writes the canonical stream into a window of its own, which
// the comparison empties as it goes. A reader keeps its state in the side
// (inside a string, after a '/', ...), so a block may end anywhere.
#pragma once

#include "text/text_input.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The state of a token reader between two bytes. Each language uses the
// states its grammar has.
enum class TokenState : unsigned char {
    between,          // outside any token
    word,             // inside an atom or word
    string,           // inside a string in double quotes
    escape,           // inside a string, after a backslash
    lineComment,      // up to the line end
    semicolon,        // after a ';' that may open an inline comment
    inlineComment,    // after ";|", up to the next "|;"
    inlineBar,        // in an inline comment, after a '|'
    slash,            // after a '/' that may open a comment
    blockComment,     // after "/*", up to the first "*/"
    blockStar,        // in a block comment, after a '*'
};

struct TokenSide {
    // Where the bytes come from: a text input (the source) or a file read
    // as it is (the copy).
    TextInput* text;
    int file;
    std::int64_t fileOffset;     // the copy: where the next block is read
    bool growing;                // the copy is still being written: it is
                                 // read up to the written mark

    // The window of bytes read: bytes[next, end) are still to be read.
    unsigned char* bytes;
    std::size_t capacity;
    std::size_t next;
    std::size_t end;
    std::int64_t textBefore;     // offset in the text of bytes[0]
    bool lineEndAtEnd;           // a NUL ended the line at end: the line is
                                 // over, but no byte of the text stands for
                                 // its line end
    bool droppedFeed;            // and the line feed it dropped was there
    bool endedWithLineEnd;       // the text read so far ends a line
    bool finished;               // the text is read to its end, the reader
                                 // has finished its last token
    bool failed;                 // a read failed

    // The canonical stream: out[0, at) written, not yet compared;
    // produced bytes of it were compared and let go before out[0].
    unsigned char* out;
    std::size_t at;
    std::size_t outCapacity;
    std::int64_t produced;

    // The reader.
    bool shortEnds;              // writes the short form of the stream
    bool afterWord;              // and its last token so far is a word
    TokenState state;
    unsigned line;               // the line of the text at next, from 1
    unsigned openedLine;         // where the open string or comment began
    std::int64_t noPairFrom;     // no inline comment's closer follows this
                                 // offset of the text
    std::int64_t watchOffset;    // a token beginning at this offset of the
                                 // canonical stream ...
    unsigned watchLine;          // ... begins on this line
    bool watchSeen;
};

// A language's token reader. read takes bytes[next, end) as far as the
// canonical window has room (at least 64 bytes must be free), lineEnded
// tells it of a line that a NUL ended with no byte for it, finish of the
// end of the text.
struct TokenGrammar {
    void (*read)(TokenSide& side);
    void (*lineEnded)(TokenSide& side);
    void (*finish)(TokenSide& side);
};

// Room a reader may need in the canonical window for one pass of read.
constexpr std::size_t canonicalMargin = 64;

// A side over the text of an open input (the source) or over the bytes of
// file (the copy), with its two windows. The windows are the caller's.
void startSourceSide(TokenSide& side, TextInput& text, unsigned char* bytes, std::size_t capacity,
                     unsigned char* out, std::size_t outCapacity);
void startCopySide(TokenSide& side, int file, unsigned char* bytes, std::size_t capacity,
                   unsigned char* out, std::size_t outCapacity);

// Reads on until the canonical window is nearly full or the side finished.
// False when a read failed.
bool fillCanonical(TokenSide& side, const TokenGrammar& grammar);

// Lets go of the first count bytes of the canonical window.
void dropCanonical(TokenSide& side, std::size_t count);

// Whether the bytes first and second follow each other anywhere in the
// text from bytes[from] on, past the window as well (read ahead without
// taking anything from the side); whether they do right at from when
// firstBefore says the byte before from was first. Linear in what it
// reads; a reader asks once for each part of the text.
bool pairFollows(TokenSide& side, std::size_t from, unsigned char first, unsigned char second, bool firstBefore);

// What a reader calls where a token begins, canonical byte at on.
inline void noteTokenStart(TokenSide& side, std::size_t at)
{
    if (side.produced + static_cast<std::int64_t>(at) == side.watchOffset && !side.watchSeen) {
        side.watchLine = side.line;
        side.watchSeen = true;
    }
}

// Writes one byte of a token to out[at], escaped where it must be; the new at.
inline std::size_t putTokenByte(unsigned char* out, std::size_t at, unsigned char byte)
{
    if (byte > 1) {
        out[at] = byte;
        return at + 1;
    }
    out[at] = 1;
    out[at + 1] = static_cast<unsigned char>(byte + 2);
    return at + 2;
}

constexpr unsigned char tokenEnd = 0;

// A byte of a run of words, one-byte tokens and separators, read without a
// branch: the end of the token before it when endsToken, then itself and a
// token's end, of which count bytes are kept (1 for a word's byte, 2 for a
// token of one byte, 0 for a separator). Four bytes from out[at] on are
// stored whatever is kept; the new at.
inline std::size_t putRunByte(unsigned char* out, std::size_t at, unsigned char byte, std::size_t endsToken,
                              std::size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t bytes = static_cast<std::uint32_t>(byte) << (8 * endsToken);
        std::memcpy(out + at, &bytes, sizeof bytes);
    } else {
        auto before = static_cast<unsigned char>(0 - endsToken);
        out[at] = static_cast<unsigned char>(byte & ~before);
        out[at + 1] = static_cast<unsigned char>(byte & before);
        out[at + 2] = tokenEnd;
    }
    return at + endsToken + count;
}

// How a table of run steps gives each byte: whether it is a word's byte,
// what it keeps (see putRunByte), whether it is a line feed, and whether
// the run stops before it.
constexpr unsigned char runWordByte = 1;
constexpr unsigned char runKeepsShift = 1;
constexpr unsigned char runLineFeed = 8;
constexpr unsigned char runStops = 16;
