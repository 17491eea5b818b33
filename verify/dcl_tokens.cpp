#include "verify/dcl_tokens.h"

#include "verify/token_scan.h"

#include <bit>
#include <cstring>

namespace {

enum Kind : unsigned char {
    single,          // a token of its own
    wordByte,
    separator,
    lineEnd,
    quote,
    slash,
    singleEscaped,   // a token of its own that the canonical stream writes escaped
};

constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char backslash = 0x5C;
constexpr unsigned char slashByte = 0x2F;
constexpr unsigned char star = 0x2A;

// Inside a string.
enum StringKind : unsigned char {
    stringByte,
    stringEscaped,
    stringLineEnd,
    stringQuote,
    stringBackslash,
};

struct KindTable {
    Kind kind[256];
    StringKind inString[256];
    unsigned char runStep[256];   // see putRunByte
};

constexpr KindTable makeKinds()
{
    KindTable table{};
    for (Kind& kind : table.kind)
        kind = single;
    for (int c = 'a'; c <= 'z'; ++c)
        table.kind[c] = wordByte;
    for (int c = 'A'; c <= 'Z'; ++c)
        table.kind[c] = wordByte;
    for (int c = '0'; c <= '9'; ++c)
        table.kind[c] = wordByte;
    table.kind[0x5F] = wordByte;   // _
    table.kind[0x2E] = wordByte;   // .
    table.kind[0x2D] = wordByte;   // -
    table.kind[0x24] = wordByte;   // $
    table.kind[0x20] = separator;
    table.kind[0x09] = separator;
    table.kind[0x0D] = separator;
    table.kind[lineFeed] = lineEnd;
    table.kind[0x22] = quote;
    table.kind[slashByte] = slash;
    table.kind[0x00] = singleEscaped;
    table.kind[0x01] = singleEscaped;
    for (StringKind& kind : table.inString)
        kind = stringByte;
    table.inString[0x00] = stringEscaped;
    table.inString[0x01] = stringEscaped;
    table.inString[lineFeed] = stringLineEnd;
    table.inString[0x22] = stringQuote;
    table.inString[backslash] = stringBackslash;
    for (int c = 0; c < 256; ++c) {
        switch (table.kind[c]) {
        case wordByte: table.runStep[c] = runWordByte | 1 << runKeepsShift; break;
        case single: table.runStep[c] = 2 << runKeepsShift; break;
        case separator: table.runStep[c] = 0; break;
        case lineEnd: table.runStep[c] = runLineFeed; break;
        default: table.runStep[c] = runStops; break;
        }
    }
    return table;
}

constexpr KindTable kinds = makeKinds();

// A word's bytes, told by the two halves of four bits of a byte: it is a
// word's where its low half's entry and its high half's share a bit. Bit
// 1: A to O, a to o; 2: P to Z, p to z; 4: the digits; 8: '$', '-', '.';
// 16: '_'. (A byte with its top bit set looks up 0.)
constexpr NibbleTable wordByLow = [] {
    NibbleTable table{};
    for (unsigned low = 0; low < 16; ++low)
        table[low] = static_cast<unsigned char>((low >= 1 ? 1 : 0) | (low <= 0xA ? 2 : 0) | (low <= 9 ? 4 : 0) |
                                                (low == 4 || low == 0xD || low == 0xE ? 8 : 0) | (low == 0xF ? 16 : 0));
    return table;
}();
constexpr NibbleTable wordByHigh = {0, 0, 8, 4, 1, 2 | 16, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr bool wordTablesHold()
{
    for (unsigned c = 0; c < 256; ++c)
        if ((c < 0x80 && (wordByLow[c & 15] & wordByHigh[c >> 4]) != 0) != (kinds.kind[c] == wordByte))
            return false;
    return true;
}
static_assert(wordTablesHold());

ScanBlock wordBytes(ScanBlock block)
{
#if defined(__SSSE3__)
    ScanBlock high = (block >> 4) & splat(0x0F);
    return static_cast<ScanBlock>((lookUp(wordByLow, block) & lookUp(wordByHigh, high)) != splat(0));
#else
    ScanBlock letter = inRange(block | splat(0x20), 0x61, 25);   // a to z, either case
    return letter | inRange(block, 0x30, 9) | inRange(block, 0x2D, 1) | equalTo(block, 0x5F) | equalTo(block, 0x24);
#endif
}

// The classes of a step of bytes: words are letters, digits, '_', '.', '-'
// and '$'; outside strings a run stops before a '/' and the bytes written
// escaped. stringBefore is all ones where a string is open before the step.
[[gnu::always_inline]] inline RunStep dclRunStep(const unsigned char* bytes, std::uint64_t stringBefore)
{
    RunStep step{};
    for (std::size_t part = 0; part < runWidth / scanWidth; ++part) {
        ScanBlock block = loadScanBlock(bytes + part * scanWidth);
        std::size_t shift = part * scanWidth;
        step.word |= bitsOf(wordBytes(block)) << shift;
        step.kept |= bitsIn<0x20, 0x09, 0x0D, 0x0A>(block) << shift;
        step.lineFeed |= bitsIn<0x0A>(block) << shift;
        step.quotes |= bitsIn<0x22>(block) << shift;
        step.backslashes |= bitsIn<0x5C>(block) << shift;
        std::uint64_t escapedBytes = bitsIn<0x00, 0x01>(block);
        step.stops |= (escapedBytes | bitsIn<0x2F>(block)) << shift;
        step.stringStops |= escapedBytes << shift;
    }
    step.kept = ~step.kept;   // the blanks, so far
    noteStrings(step, stringBefore);
    return step;
}

void readDcl(TokenSide& side)
{
    const unsigned char* in = side.bytes;
    unsigned char* out = side.out;
    std::size_t i = side.next;
    std::size_t at = side.at;
    // Every byte read writes at most five canonical bytes (a word's end, a
    // '/' left standing and its end, an escaped byte of its own).
    std::size_t room = (side.outCapacity - at - 4) / 5;
    std::size_t stop = side.end - i < room ? side.end : i + room;
    bool watching = side.watchOffset >= 0;
    // The short form: an end only before a word that follows a word.
    bool shortEnds = side.shortEnds;
    std::size_t longEnds = !shortEnds;
    while (i < stop) {
        // Where no token start is watched for, runs of words, one-byte
        // tokens, separators and strings go a step of bytes at a time, up to
        // the first byte that opens a comment or an escape or is written
        // escaped.
        if (!watching && runState(side.state) && stop - i >= runWidth) {
            RunCarry carry{side.state == TokenState::word, side.state == TokenState::string ? ~std::uint64_t{0} : 0,
                           side.line, side.openedLine, side.afterWord || side.state == TokenState::word};
            std::size_t count;
            // The next step's bytes are at a fixed distance: they are looked
            // at before this step's stop is known, which holds only where
            // one comes.
            if (shortEnds) {
                do {
                    at = putShortRunStep(out, at, in + i, dclRunStep(in + i, carry.inString), carry, count);
                    i += runWidth;
                } while (count == runWidth && stop - i >= runWidth);
            } else {
                do {
                    at = putRunStep(out, at, in + i, dclRunStep(in + i, carry.inString), carry, count);
                    i += runWidth;
                } while (count == runWidth && stop - i >= runWidth);
            }
            i -= runWidth - count;
            side.afterWord = carry.afterWord != 0;
            side.line = carry.line;
            side.openedLine = carry.openedLine;
            side.state = carry.inString != 0 ? TokenState::string
                         : carry.inWord != 0 ? TokenState::word
                                             : TokenState::between;
        }
        switch (side.state) {
        case TokenState::between:
        case TokenState::word:
            // Where no token start is watched for, the bytes too few for a
            // step go without a branch per byte, up to the first byte that
            // opens a string or a comment or is written escaped (in the long
            // form).
            if (!watching && !shortEnds) {
                std::size_t inWord = side.state == TokenState::word;
                unsigned line = side.line;
                for (; i < stop; ++i) {
                    unsigned char byte = in[i];
                    unsigned step = kinds.runStep[byte];
                    if ((step & runStops) != 0)
                        break;
                    std::size_t isWord = step & runWordByte;
                    line += step / runLineFeed;
                    at = putRunByte(out, at, byte, inWord & (isWord ^ 1), (step >> runKeepsShift) & 3);
                    inWord = isWord;
                }
                side.line = line;
                side.state = inWord != 0 ? TokenState::word : TokenState::between;
                if (i == stop)
                    break;
            }
            if (side.state == TokenState::word)
                goto inWord;
            // (A run's steps may have taken every byte.)
            if (i == stop)
                break;
            {
            unsigned char byte = in[i];
            switch (kinds.kind[byte]) {
            case separator:
                ++i;
                break;
            case lineEnd:
                ++side.line;
                ++i;
                break;
            case single:
            case singleEscaped:
                noteTokenStart(side, at);
                at = putTokenByte(out, at, byte);
                out[at] = tokenEnd;
                at += longEnds;
                side.afterWord = false;
                ++i;
                break;
            case quote:
                noteTokenStart(side, at);
                side.openedLine = side.line;
                out[at++] = byte;
                side.afterWord = false;
                side.state = TokenState::string;
                ++i;
                break;
            case slash:
                side.state = TokenState::slash;
                ++i;
                break;
            case wordByte:
                noteTokenStart(side, at);
                out[at] = tokenEnd;
                at += shortEnds && side.afterWord;
                side.state = TokenState::word;
                break;
            }
            break;
        }
        inWord:
            while (i < stop && kinds.kind[in[i]] == wordByte)
                out[at++] = in[i++];
            if (i < stop) {
                out[at] = tokenEnd;
                at += longEnds;
                side.afterWord = true;
                side.state = TokenState::between;
            }
            break;
        case TokenState::string: {
            unsigned line = side.line;
            while (stop - i >= scanWidth) {
                std::size_t count = stringStep(out + at, in + i, line);
                at += count;
                i += count;
                if (count < scanWidth)
                    break;
            }
            side.line = line;
        }
            while (i < stop) {
                unsigned char byte = in[i++];
                StringKind kind = kinds.inString[byte];
                if (kind == stringByte) {
                    out[at++] = byte;
                    continue;
                }
                at = putTokenByte(out, at, byte);
                if (kind == stringLineEnd) {
                    ++side.line;
                } else if (kind == stringQuote) {
                    out[at] = tokenEnd;
                    at += longEnds;
                    side.state = TokenState::between;
                    break;
                } else if (kind == stringBackslash) {
                    side.state = TokenState::escape;
                    break;
                }
            }
            break;
        case TokenState::escape: {
            unsigned char byte = in[i++];
            at = putTokenByte(out, at, byte);
            if (byte == lineFeed)
                ++side.line;
            side.state = TokenState::string;
            break;
        }
        case TokenState::slash:
            if (in[i] == slashByte) {
                ++i;
                side.state = TokenState::lineComment;
            } else if (in[i] == star) {
                ++i;
                side.openedLine = side.line;
                side.state = TokenState::blockComment;
            } else {
                noteTokenStart(side, at);
                out[at++] = slashByte;
                out[at] = tokenEnd;
                at += longEnds;
                side.afterWord = false;
                side.state = TokenState::between;
            }
            break;
        case TokenState::lineComment: {
            const void* feed = std::memchr(in + i, lineFeed, stop - i);
            if (feed == nullptr) {
                i = stop;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - in) + 1;
            ++side.line;
            side.state = TokenState::between;
            break;
        }
        case TokenState::blockComment: {
            const void* found = std::memchr(in + i, star, stop - i);
            std::size_t to = found == nullptr ? stop : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - in);
            side.line += countLineFeeds(in + i, to - i);
            i = to;
            if (i < stop) {
                ++i;
                side.state = TokenState::blockStar;
            }
            break;
        }
        case TokenState::blockStar:
            if (in[i] == slashByte) {
                ++i;
                side.state = TokenState::between;
            } else if (in[i] != star) {
                side.state = TokenState::blockComment;
            } else {
                ++i;
            }
            break;
        default:
            side.state = TokenState::between;
            break;
        }
    }
    side.next = i;
    side.at = at;
}

// A line that a NUL ended has ended a line comment; anything else goes on
// with the next line's text, which follows with no byte between.
void dclLineEnded(TokenSide& side)
{
    if (side.droppedFeed)
        ++side.line;
    if (side.state == TokenState::lineComment)
        side.state = TokenState::between;
}

void finishDcl(TokenSide& side)
{
    switch (side.state) {
    case TokenState::word:
        side.out[side.at] = tokenEnd;
        side.at += !side.shortEnds;
        side.afterWord = true;
        side.state = TokenState::between;
        break;
    case TokenState::slash:
        noteTokenStart(side, side.at);
        side.out[side.at++] = slashByte;
        side.out[side.at] = tokenEnd;
        side.at += !side.shortEnds;
        side.afterWord = false;
        side.state = TokenState::between;
        break;
    case TokenState::string:
    case TokenState::escape:
        side.out[side.at] = tokenEnd;
        side.at += !side.shortEnds;
        break;
    case TokenState::blockStar:
        side.state = TokenState::blockComment;
        break;
    default:
        break;
    }
}

} // namespace

const TokenGrammar dclTokens{readDcl, dclLineEnded, finishDcl};
