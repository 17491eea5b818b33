// An input file read as text, in place of an "rt" stream.
//
// A carriage return followed by a line feed reads as one line feed (a lone
// carriage return stays as it is), and the first Ctrl-Z ends the text. The
// file is read in blocks; only one input is open at a time, since the block
// buffer is static storage.
#pragma once

#include "text/byte_scan.h"

#include <cstddef>
#include <cstdint>

struct MemoryText;
struct StreamSpool;

struct TextInput {
    int fd;
    std::int64_t size;        // bytes on disk when opened, carriage returns and
                              // Ctrl-Z included
    std::int64_t bytesRead;   // bytes read from the file so far
    unsigned char* block;
    std::size_t capacity;
    std::size_t next;         // unread bytes lie in block[next, end)
    std::size_t end;
    bool returnsKnown;        // nextReturn holds for the bytes in the block
    std::size_t nextReturn;   // the first carriage return at or after next,
                              // or end when there is none
    std::size_t nextNul;      // the same for a NUL byte
    bool endOfFile;           // the file has no more bytes to give
    bool endOfText;           // a Ctrl-Z was met: the text stops at end
    bool failed;              // a read failed
    MemoryText* memory;       // the text read in place of a file, or null
    StreamSpool* spool;       // where a stream keeps what reads ahead took,
                              // or null for a file
    unsigned char* ahead;     // where a read ahead reads past the block, or
    std::size_t aheadCapacity;// null for the input's own place
    bool readsAhead = false;  // the next block is read at an offset on a
                              // thread of its own while the pass takes this one
};

// Bytes a text input reads at a time.
constexpr std::size_t textBlockBytes = 1 << 17;

enum class InputOpening {
    opened,
    cannotOpen,      // it does not exist, may not be read, or the open failed
    notRegular,      // a FIFO, a device, a directory: nothing a run reads
    cannotExamine,   // opened, but its kind or size could not be learnt
};

// Opens path for reading without waiting (a FIFO would block the open
// until a writer came), and then only if it is a regular file. Anything but
// opened leaves nothing open.
InputOpening openTextInput(TextInput& input, const char* path);

// Starts reading a file opened already, from its position; size is what
// it holds from there. closeTextInput closes it.
void startTextInput(TextInput& input, int fd, std::int64_t size);

// A text input's blocks of its own, for a second one read while the pass
// reads its input, on another thread: every input uses the same ones
// otherwise.
struct TextBlocks {
    unsigned char block[textBlockBytes + 64];
    unsigned char ahead[1 << 16];
};

// Gives an input just opened or started blocks of its own.
void useTextBlocks(TextInput& input, TextBlocks& blocks);

// Has a file just opened by openTextInput read a block ahead of the pass,
// on a thread of its own, where it is long enough for that to pay and the
// system gives a thread: the kernel's copy of each block then overlaps the
// pass's work on the one before. The blocks are read at offsets, so the
// file's position means nothing after; a read that fails is told when the
// pass comes to its bytes, as if it had been made then. One input at a time.
void readBlocksAhead(TextInput& input);

// Starts reading a stream (a pipe, a terminal, a socket), which gives each
// byte once: a read ahead takes bytes from it before the pass reaches them,
// so they wait in an unnamed temporary file, made when one is first
// needed, until the reads get there. Bytes no read ahead took are read
// straight from the stream, and nothing is copied. closeTextInput reads
// the rest of the stream and closes it.
void startStreamInput(TextInput& input, int fd);

// What a stream's reads ahead took: bytes [base, taken) of the stream lie
// at offsets [0, taken - base) of file.
struct StreamSpool {
    int file;
    std::int64_t base;
    std::int64_t taken;   // bytes taken from the stream so far
};

// Text held in memory, read by a TextInput in place of a file: the pass
// run on it in a test reads, reads ahead and learns the size as from a
// file, and what each of them took is counted. A read that reaches failAt
// (an offset; -1 for none) gets the bytes before it, and fails when it
// begins there, as a read of a file fails at a bad sector.
struct MemoryText {
    const unsigned char* bytes;
    std::size_t length;
    std::int64_t failAt;
    std::int64_t bytesRead;    // bytes the reads took, in order
    std::int64_t bytesAhead;   // bytes the reads ahead took
    unsigned sizeLookups;      // times the size was learnt
};

// Opens text for reading; nothing is open on the system for it.
void openMemoryInput(TextInput& input, MemoryText& text);

// The size the file has as far as the run knows: the size at open, or more
// when it grew while it was read.
inline std::int64_t inputWhole(const TextInput& input)
{
    return input.bytesRead > input.size ? input.bytesRead : input.size;
}

// Reads the next piece of a line into buffer as fgets would with a limit of
// limit + 1: up to limit bytes, stopping after a line feed, then a NUL.
// Returns the number of bytes stored (NUL bytes of the text included), 0 at
// the end of the text, -1 when a read fails. When textLength is given it
// receives the number of bytes before the first NUL of the piece.
std::int64_t readTextPiece(TextInput& input, unsigned char* buffer, std::size_t limit,
                           std::size_t* textLength = nullptr);

// Whole lines lying in the block, read in place.
struct TextSpan {
    const unsigned char* bytes;
    std::size_t length;   // bytes in the block, up to and with the last
                          // line feed; a CR LF stands as its two bytes
};

// Bytes that may be read past the end of a TextSpan: they lie in the block,
// so a scan that reads up to 64 bytes at a time may run over the end.
constexpr std::size_t textSpanSlack = 64;

// The line ends of whole lines where they lie in the block, worked out
// here once for every reader of them: a line feed, or the carriage return
// right before one (a CR LF stands as its two bytes, and its CR is no
// text); any other carriage return is a byte like a letter.

// The bytes a line end is made of.
typedef ByteClass<'\n', '\r'> LineEndBytes;

// Whether c, followed by next, is a line end.
inline bool isLineEnd(unsigned char c, unsigned char next)
{
    return c == '\n' || (c == '\r' && next == '\n');
}

inline bool atLineEnd(const unsigned char* text, std::size_t at)
{
    return isLineEnd(text[at], text[at + 1]);
}

// The line feed of the line end at text[at].
inline std::size_t lineFeedOf(const unsigned char* text, std::size_t at)
{
    return text[at] == '\n' ? at : at + 1;
}

// Where the line end whose line feed is text[lineFeed] begins: at the
// carriage return before it, when that lies at or after from.
inline std::size_t lineEndStart(const unsigned char* text, std::size_t from, std::size_t lineFeed)
{
    return lineFeed > from && text[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
}

// The bytes of the line from from up to its line feed at text[lineFeed], as
// the text reads: a CR LF counts as the line feed. (Worked out from the line
// feed down, which the figures' loop over many short lines takes faster.)
inline std::size_t lineBytesAsRead(const unsigned char* text, std::size_t from, std::size_t lineFeed)
{
    std::size_t length = lineFeed + 1 - from;
    if (lineFeed > from && text[lineFeed - 1] == '\r')
        --length;
    return length;
}

// The line ends of the sixteen bytes of block, which lie at bytes (bit i
// for byte i); a carriage return in the last byte pairs with a line feed
// after the block.
inline unsigned lineEndMask(const unsigned char* bytes, ByteBlock block)
{
    unsigned lineEnds = maskOf(block, LineEndBytes{});
    if (lineEnds == 0)
        return 0;
    unsigned lineFeeds = maskOf<'\n'>(block);
    return lineFeeds | (maskOf<'\r'>(block) & ((lineFeeds >> 1) | (bytes[16] == '\n' ? 0x8000u : 0u)));
}

// The line ends of a step of sixty-four bytes. A carriage return in the
// last byte counts as lone here: a step stops at it, and the byte-by-byte
// rule looks at the byte after it.
struct StepLineEnds {
    std::uint64_t lineFeeds;
    std::uint64_t returns;   // every carriage return
    std::uint64_t pairs;     // the carriage returns of CR LF pairs
};

template <class Blocks>
inline StepLineEnds lineEndsOfStep(const Blocks& block)
{
    std::uint64_t lineFeeds = maskOf<'\n'>(block);
    std::uint64_t returns = maskOf<'\r'>(block);
    return StepLineEnds{lineFeeds, returns, returns & (lineFeeds >> 1)};
}

// Finds, from the next byte on, the whole lines that lie in the block within
// limit bytes and before any NUL, reading on when the block holds no line
// feed yet. Nothing is consumed: consumeText does that. False when not even
// one line can be had so (a line longer than limit, a NUL in the first line,
// a last line without line feed, the end of the text, a failed read):
// readTextPiece then reads on.
bool findTextLines(TextInput& input, std::size_t limit, TextSpan& span);

// Consumes the first count bytes of the span found last, count ending a line.
inline void consumeText(TextInput& input, std::size_t count)
{
    input.next += count;
}

// The byte the next piece will begin with, without consuming it; -1 at the
// end of the text or when a read fails (the next readTextPiece tells which).
int peekTextByte(TextInput& input);

// Hands the text that follows, as readTextPiece would deliver it, to scan,
// stretch by stretch, without reading any of it for the pass: from the
// unread byte skip bytes on (skip: bytes of the block the caller is given
// and has not consumed yet), to the first Ctrl-Z or the end of the file.
// The rest of a line after a NUL is not text (its line feed neither): a
// stretch that such a NUL ends has cutByNul set, and inDroppedLine says
// that the text begins inside such a rest. A CR LF stays its two bytes.
// Returns true as soon as scan does, false at the end of the text or when a
// read fails. What lies past the block is read from the file at its
// offset, so the read position and the block stay as they are. A read
// that fails there sets failed, as one of the block's own reads would: what
// scan was not shown is no end of the text, and the pass stops with the
// error.
bool scanTextAhead(TextInput& input, std::size_t skip, bool inDroppedLine,
                   bool (*scan)(void* context, const unsigned char* bytes, std::size_t length, bool cutByNul),
                   void* context);

void closeTextInput(TextInput& input);
