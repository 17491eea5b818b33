#include "verify/token_stream.h"

#include "verify/token_scan.h"

#include "platform/file_access.h"
#include "text/written_mark.h"

#include <cstring>

namespace {

constexpr unsigned char lineFeed = 0x0A;

// Below this much room the window is handed on rather than filled with
// one short piece after another.
constexpr std::size_t pieceRoom = 1024;

// Where a look ahead reads the copy past the window.
unsigned char aheadBytes[1 << 16];

// Stores the text of whole lines (bytes[0, length), ending with a line
// feed, readable textSpanSlack bytes past it) at to, each CR LF as a line
// feed; the count of bytes stored. Up to 64 bytes past them are stored too.
// Sixty-four bytes a step: where the processor gathers kept bytes itself,
// one gathering does a step of CR LF lines.
std::size_t storeTextLines(unsigned char* to, const unsigned char* bytes, std::size_t length)
{
    unsigned char* start = to;
    for (std::size_t i = 0; i < length; i += sizeof(ByteBlocks64)) {
        ByteBlocks64 blocks = loadBlocks64(bytes + i);
        std::uint64_t returns = maskOf<0x0D>(blocks);
        // Past the lines no byte is kept.
        std::size_t left = length - i;
        std::uint64_t taken = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        if ((returns & taken) == 0) {
            std::memcpy(to, &blocks, sizeof blocks);
            to += left >= 64 ? 64 : left;
            continue;
        }
        // A carriage return in the last byte pairs with a line feed past
        // the step.
        std::uint64_t feedsAfter = (maskOf<0x0A>(blocks) >> 1) |
                                   (bytes[i + sizeof(ByteBlocks64)] == 0x0A ? std::uint64_t{1} << 63 : 0);
        to = storeKept(to, blocks, ~(returns & feedsAfter) & taken);
    }
    return static_cast<std::size_t>(to - start);
}

// Fills the window with text: whole lines taken where they lie in the
// text's block, else pieces of lines, up to a NUL's line end, which ends
// the window.
bool refillSource(TokenSide& side)
{
    side.textBefore += static_cast<std::int64_t>(side.end);
    side.next = 0;
    side.end = 0;
    while (side.end == 0 || side.capacity - side.end > pieceRoom) {
        std::size_t room = side.capacity - side.end;
        std::size_t textLength;
        unsigned char* into = side.bytes + side.end;
        TextSpan span;
        if (findTextLines(*side.text, room - sizeof(ByteBlocks64), span)) {
            side.end += storeTextLines(into, span.bytes, span.length);
            consumeText(*side.text, span.length);
            side.endedWithLineEnd = true;
            continue;
        }
        // The piece's NUL goes behind it: one byte of room is kept for it.
        std::int64_t got = readTextPiece(*side.text, into, room - 1, &textLength);
        if (got < 0) {
            side.failed = true;
            return false;
        }
        if (got == 0)
            break;
        std::size_t length = static_cast<std::size_t>(got);
        bool feed = into[length - 1] == lineFeed;
        if (textLength == length) {
            side.end += length;
            side.endedWithLineEnd = feed;
            continue;
        }
        // A NUL: the rest of its line is no text, its line feed neither.
        side.end += textLength;
        while (!feed) {
            got = readTextPiece(*side.text, into + textLength, room - 1 - textLength);
            if (got < 0) {
                side.failed = true;
                return false;
            }
            if (got == 0)
                break;
            feed = into[textLength + static_cast<std::size_t>(got) - 1] == lineFeed;
        }
        side.lineEndAtEnd = true;
        side.droppedFeed = feed;
        side.endedWithLineEnd = feed;
        return true;
    }
    return side.end > 0;
}

// How many bytes of the copy from offset on may be read, up to count: all
// of them where the copy is whole, else up to the written mark, waited for
// (an offset of INT64_MAX waits for the whole copy); -1 when the copy will
// never be whole.
std::int64_t readableCopy(TokenSide& side, std::int64_t offset, std::size_t count)
{
    if (!side.growing)
        return static_cast<std::int64_t>(count);
    bool complete;
    std::int64_t ready = awaitWritten(offset, complete);
    if (ready < 0)
        return -1;
    if (complete)
        side.growing = false;
    std::int64_t left = ready > offset ? ready - offset : 0;
    return left < static_cast<std::int64_t>(count) ? left : static_cast<std::int64_t>(count);
}

bool refillCopy(TokenSide& side)
{
    side.textBefore += static_cast<std::int64_t>(side.end);
    side.next = 0;
    side.end = 0;
    std::int64_t readable = readableCopy(side, side.fileOffset, side.capacity);
    if (readable < 0) {
        side.failed = true;
        return false;
    }
    std::int64_t got =
        readable == 0 ? 0
                      : readFileBytesAt(side.file, side.bytes, static_cast<std::size_t>(readable), side.fileOffset);
    if (got < 0) {
        side.failed = true;
        return false;
    }
    side.fileOffset += got;
    side.end = static_cast<std::size_t>(got);
    if (got > 0)
        side.endedWithLineEnd = side.bytes[side.end - 1] == lineFeed;
    return got > 0;
}

void startSide(TokenSide& side, unsigned char* bytes, std::size_t capacity, unsigned char* out,
               std::size_t outCapacity)
{
    side = TokenSide{};
    side.file = noFile;
    side.bytes = bytes;
    side.capacity = capacity;
    side.out = out;
    side.outCapacity = outCapacity;
    side.state = TokenState::between;
    side.line = 1;
    side.openedLine = 1;
    side.noPairFrom = INT64_MAX;
    side.watchOffset = -1;
}

// Looks for first then second in bytes[0, length); afterFirst carries
// whether the byte before was first, into the next stretch. A vector of
// bytes at a time: a second whose byte before is a first (the one before the
// vector for its first byte). The search may go through a whole file (a
// ";|" that no "|;" follows).
bool pairIn(const unsigned char* bytes, std::size_t length, unsigned char first, unsigned char second,
            bool& afterFirst)
{
    std::size_t i = 0;
    for (; length - i >= scanWidth; i += scanWidth) {
        ScanBlock block = loadScanBlock(bytes + i);
        std::uint64_t firsts = bitsOf(equalTo(block, first));
        std::uint64_t seconds = bitsOf(equalTo(block, second));
        if ((seconds & ((firsts << 1) | static_cast<std::uint64_t>(afterFirst))) != 0)
            return true;
        afterFirst = ((firsts >> (scanWidth - 1)) & 1) != 0;
    }
    for (; i < length; ++i) {
        if (afterFirst && bytes[i] == second)
            return true;
        afterFirst = bytes[i] == first;
    }
    return false;
}

struct PairSearch {
    unsigned char first;
    unsigned char second;
    bool afterFirst;
};

// The rest of a line after a NUL is no text: the stretches on both sides of
// it follow each other.
bool pairInStretch(void* context, const unsigned char* bytes, std::size_t length, bool)
{
    PairSearch& search = *static_cast<PairSearch*>(context);
    return pairIn(bytes, length, search.first, search.second, search.afterFirst);
}

} // namespace

void startSourceSide(TokenSide& side, TextInput& text, unsigned char* bytes, std::size_t capacity,
                     unsigned char* out, std::size_t outCapacity)
{
    startSide(side, bytes, capacity, out, outCapacity);
    side.text = &text;
}

void startCopySide(TokenSide& side, int file, unsigned char* bytes, std::size_t capacity, unsigned char* out,
                   std::size_t outCapacity)
{
    startSide(side, bytes, capacity, out, outCapacity);
    side.text = nullptr;
    side.file = file;
}

bool fillCanonical(TokenSide& side, const TokenGrammar& grammar)
{
    while (!side.finished && side.outCapacity - side.at >= canonicalMargin) {
        if (side.next < side.end) {
            grammar.read(side);
            if (side.failed)
                return false;
            continue;
        }
        if (side.lineEndAtEnd) {
            side.lineEndAtEnd = false;
            grammar.lineEnded(side);
            continue;
        }
        bool more = side.text != nullptr ? refillSource(side) : refillCopy(side);
        if (side.failed)
            return false;
        if (!more) {
            grammar.finish(side);
            side.finished = true;
        }
    }
    return true;
}

void dropCanonical(TokenSide& side, std::size_t count)
{
    std::memmove(side.out, side.out + count, side.at - count);
    side.at -= count;
    side.produced += static_cast<std::int64_t>(count);
}

bool pairFollows(TokenSide& side, std::size_t from, unsigned char first, unsigned char second, bool firstBefore)
{
    PairSearch search{first, second, firstBefore};
    if (pairIn(side.bytes + from, side.end - from, first, second, search.afterFirst))
        return true;
    if (side.text != nullptr)
        return scanTextAhead(*side.text, 0, false, pairInStretch, &search);
    // A copy being written is looked through once it is whole: what follows
    // may not be written yet.
    if (side.growing && readableCopy(side, INT64_MAX, 0) < 0) {
        side.failed = true;
        return false;
    }
    std::int64_t offset = side.fileOffset;
    for (;;) {
        std::int64_t got = readFileBytesAt(side.file, aheadBytes, sizeof aheadBytes, offset);
        // A read that fails is no end of the copy: the side fails.
        if (got < 0)
            side.failed = true;
        if (got <= 0)
            return false;
        offset += got;
        if (pairIn(aheadBytes, static_cast<std::size_t>(got), first, second, search.afterFirst))
            return true;
    }
}
