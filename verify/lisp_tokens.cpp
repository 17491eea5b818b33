#include "verify/lisp_tokens.h"

#include "verify/token_scan.h"

#include <bit>
#include <cstring>

namespace {

enum Kind : unsigned char {
    atomByte,
    atomEscaped,   // an atom byte the canonical stream writes escaped
    separator,
    lineEnd,
    single,        // a token of its own: ( ) '
    quote,
    semicolon,
};

// Inside a string.
enum StringKind : unsigned char {
    stringByte,
    stringEscaped,
    stringLineEnd,
    stringQuote,
    stringBackslash,
};

constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char doubleQuote = 0x22;
constexpr unsigned char backslash = 0x5C;
constexpr unsigned char bar = 0x7C;
constexpr unsigned char semicolonByte = 0x3B;

struct KindTable {
    Kind kind[256];
    StringKind inString[256];
    unsigned char runStep[256];   // see putRunByte
};

constexpr KindTable makeKinds()
{
    KindTable table{};
    for (int c = 0; c < 256; ++c) {
        table.kind[c] = atomByte;
        table.inString[c] = stringByte;
    }
    table.kind[0x00] = atomEscaped;
    table.kind[0x01] = atomEscaped;
    table.kind[0x20] = separator;
    table.kind[0x09] = separator;
    table.kind[0x0D] = separator;
    table.kind[lineFeed] = lineEnd;
    table.kind[0x28] = single;
    table.kind[0x29] = single;
    table.kind[0x27] = single;
    table.kind[doubleQuote] = quote;
    table.kind[semicolonByte] = semicolon;
    table.inString[0x00] = stringEscaped;
    table.inString[0x01] = stringEscaped;
    table.inString[lineFeed] = stringLineEnd;
    table.inString[doubleQuote] = stringQuote;
    table.inString[backslash] = stringBackslash;
    for (int c = 0; c < 256; ++c) {
        switch (table.kind[c]) {
        case atomByte: table.runStep[c] = runWordByte | 1 << runKeepsShift; break;
        case single: table.runStep[c] = 2 << runKeepsShift; break;
        case separator: table.runStep[c] = 0; break;
        case lineEnd: table.runStep[c] = runLineFeed; break;
        default: table.runStep[c] = runStops; break;
        }
    }
    return table;
}

constexpr KindTable kinds = makeKinds();

// The bytes of a step (runWidth bytes from bytes on) equal to one of
// Bytes, bit k for byte k.
template <unsigned char... Bytes>
[[gnu::always_inline]] inline std::uint64_t stepBitsOf(const unsigned char* bytes)
{
    std::uint64_t bits = 0;
    for (std::size_t part = 0; part < runWidth / scanWidth; ++part)
        bits |= bitsIn<Bytes...>(loadScanBlock(bytes + part * scanWidth)) << (part * scanWidth);
    return bits;
}

// The comments of a step that close within it, made blanks: a ';' outside
// strings up to the step's next line feed, a ";|" up to and with the next
// "|;" after it in the step (one follows, so the ";|" opens an inline
// comment; its first byte is noted in commentOpens). Their quotes,
// backslashes and stops are none; the first ';' whose comment does not
// close in the step stays the run's stop. Where a comment holds a quote,
// whether the bytes after it lie in a string is counted again without it.
// stringBefore is all ones where a string is open before the step.
[[gnu::always_inline]] inline void blankClosedComments(RunStep& step, const unsigned char* bytes,
                                                       std::uint64_t semicolons, std::uint64_t stringBefore)
{
    std::uint64_t quotes = step.quotes & ~step.escaped;
    std::uint64_t inString = step.inString;
    std::uint64_t opens = semicolons & ~inString;
    if (opens == 0)
        return;
    std::uint64_t bars = stepBitsOf<0x7C>(bytes);
    // Bit k: a "|;" at bytes k and k + 1.
    std::uint64_t closers = bars & (semicolons >> 1);
    std::uint64_t blank = 0;
    do {
        std::uint64_t from = opens & (0 - opens);
        std::uint64_t comment;
        std::uint64_t beyond;
        if ((bars & (from << 1)) != 0) {
            // The closer's bar comes after the opener's (from the third byte
            // of the comment on).
            std::uint64_t after = closers & ~((from << 2) - 1);
            if (after == 0)
                break;
            std::uint64_t end = (after & (0 - after)) << 1;
            comment = (end - from) | end;
            step.commentOpens |= from;
            beyond = ~((end << 1) - 1);
        } else {
            // (A ';' on the step's last byte: what follows it is unknown.)
            std::uint64_t feeds = step.lineFeed & ~((from << 1) - 1);
            if (feeds == 0)
                break;
            std::uint64_t end = feeds & (0 - feeds);
            comment = end - from;
            beyond = ~(end - 1);
        }
        blank |= comment;
        if ((quotes & comment) != 0) {
            quotes &= ~comment;
            inString = prefixXor(quotes) ^ stringBefore;
        }
        opens = semicolons & ~inString & beyond;
    } while (opens != 0);
    step.kept &= ~blank;
    step.word &= ~blank;
    step.quotes &= ~blank;
    step.backslashes &= ~blank;
    step.stops &= ~blank;
    step.stringStops &= ~blank;
    step.escaping &= ~blank;
    step.inString = inString;
}

// Whether the comment that the ';' at bytes[0] opens may close within the
// step from it: a line comment does where the step holds its line end; a
// ";|" whose bar ends at or past the step's byte pairlessFrom (which may lie
// before the step or past it), past which no "|;" follows, is a line
// comment, which a search for its line end takes faster; any other may.
[[gnu::always_inline]] inline bool mayCloseInStep(const unsigned char* bytes, std::int64_t pairlessFrom)
{
    if (bytes[1] != bar)
        return stepBitsOf<0x0A>(bytes) != 0;
    return pairlessFrom > 2;
}

// The classes of a step of bytes: an atom's byte is any but the blanks,
// '(', ')', '\'', a quote and the bytes a run stops before outside strings:
// a ';' and the bytes written escaped. The comments that close within the
// step are blanks (stringBefore as above).
[[gnu::always_inline]] inline RunStep lispRunStep(const unsigned char* bytes, std::uint64_t stringBefore)
{
    RunStep step{};
    std::uint64_t blanks = 0;
    std::uint64_t singles = 0;
    std::uint64_t semicolons = 0;
    for (std::size_t part = 0; part < runWidth / scanWidth; ++part) {
        ScanBlock block = loadScanBlock(bytes + part * scanWidth);
        std::size_t shift = part * scanWidth;
        blanks |= bitsIn<0x20, 0x09, 0x0D, 0x0A>(block) << shift;
        singles |= bitsIn<0x28, 0x29, 0x27>(block) << shift;
        step.lineFeed |= bitsIn<0x0A>(block) << shift;
        step.quotes |= bitsIn<0x22>(block) << shift;
        step.backslashes |= bitsIn<0x5C>(block) << shift;
        std::uint64_t escapedBytes = bitsIn<0x00, 0x01>(block);
        semicolons |= bitsIn<0x3B>(block) << shift;
        step.stops |= escapedBytes << shift;
        step.stringStops |= escapedBytes << shift;
    }
    step.stops |= semicolons;
    step.kept = ~blanks;
    step.word = step.kept & ~singles & ~step.quotes & ~step.stops;
    noteStrings(step, stringBefore);
    if (semicolons != 0)
        blankClosedComments(step, bytes, semicolons, stringBefore);
    return step;
}

// The reader's state lives in locals while it runs: every byte it writes
// goes through a byte pointer, which could alias the side's fields.
void readLisp(TokenSide& side)
{
    const unsigned char* in = side.bytes;
    unsigned char* out = side.out;
    std::size_t i = side.next;
    std::size_t at = side.at;
    TokenState state = side.state;
    unsigned line = side.line;
    // Every byte read writes at most three canonical bytes (a token's end,
    // then a token of one byte and its end), and stores at most four.
    std::size_t room = (side.outCapacity - at - 4) / 3;
    std::size_t stop = side.end - i < room ? side.end : i + room;
    auto tokenStarts = [&] {
        side.line = line;
        noteTokenStart(side, at);
    };
    bool watching = side.watchOffset >= 0;
    // The short form: an end only before an atom that follows an atom.
    bool shortEnds = side.shortEnds;
    std::size_t afterWord = side.afterWord;
    std::size_t longEnds = !shortEnds;
    while (i < stop) {
        // Where no token start is watched for, runs of atoms, one-byte
        // tokens, separators and strings go a step of bytes at a time, up to
        // the first byte that opens a comment or an escape or is written
        // escaped.
        if (!watching && runState(state) && stop - i >= runWidth) {
            RunCarry carry{state == TokenState::word, state == TokenState::string ? ~std::uint64_t{0} : 0, line,
                           side.openedLine, afterWord | (state == TokenState::word)};
            std::size_t count;
            // The next step's bytes are at a fixed distance: they are looked
            // at before this step's stop is known, which holds only where
            // one comes. A run that stops at a ';' whose comment does not
            // close in its step goes on with a step from the ';' where the
            // comment may close in that one; else the ';' is read below.
            do {
                if (shortEnds) {
                    do {
                        at = putShortRunStep(out, at, in + i, lispRunStep(in + i, carry.inString), carry, count);
                        i += runWidth;
                    } while (count == runWidth && stop - i >= runWidth);
                } else {
                    do {
                        at = putRunStep(out, at, in + i, lispRunStep(in + i, carry.inString), carry, count);
                        i += runWidth;
                    } while (count == runWidth && stop - i >= runWidth);
                }
                i -= runWidth - count;
            } while (count != 0 && count != runWidth && in[i] == semicolonByte && stop - i >= runWidth &&
                     mayCloseInStep(in + i, side.noPairFrom - side.textBefore - static_cast<std::int64_t>(i)));
            afterWord = carry.afterWord;
            line = carry.line;
            side.openedLine = carry.openedLine;
            state = carry.inString != 0 ? TokenState::string
                    : carry.inWord != 0 ? TokenState::word
                                        : TokenState::between;
        }
        switch (state) {
        case TokenState::between:
        case TokenState::word:
            // Where no token start is watched for, the bytes too few for a
            // step go without a branch per byte, up to the first byte that
            // opens a string or a comment or is written escaped (in the long
            // form).
            if (!watching && !shortEnds) {
                std::size_t inAtom = state == TokenState::word;
                for (; i < stop; ++i) {
                    unsigned char byte = in[i];
                    unsigned step = kinds.runStep[byte];
                    if ((step & runStops) != 0)
                        break;
                    std::size_t isAtom = step & runWordByte;
                    line += step / runLineFeed;
                    at = putRunByte(out, at, byte, inAtom & (isAtom ^ 1), (step >> runKeepsShift) & 3);
                    inAtom = isAtom;
                }
                state = inAtom != 0 ? TokenState::word : TokenState::between;
                if (i == stop)
                    break;
            }
            if (state == TokenState::word)
                goto inWord;
            while (i < stop) {
                unsigned char byte = in[i];
                Kind kind = kinds.kind[byte];
                if (kind == separator) {
                    ++i;
                } else if (kind == lineEnd) {
                    ++line;
                    ++i;
                } else if (kind == single) {
                    tokenStarts();
                    out[at++] = byte;
                    out[at] = tokenEnd;
                    at += longEnds;
                    afterWord = 0;
                    ++i;
                } else {
                    if (kind == quote) {
                        tokenStarts();
                        side.openedLine = line;
                        out[at++] = byte;
                        afterWord = 0;
                        state = TokenState::string;
                        ++i;
                    } else if (kind == semicolon) {
                        state = TokenState::semicolon;
                        ++i;
                    } else {
                        tokenStarts();
                        out[at] = tokenEnd;
                        at += shortEnds & afterWord;
                        state = TokenState::word;
                    }
                    break;
                }
            }
            break;
        inWord:
            while (i < stop) {
                unsigned char byte = in[i];
                Kind kind = kinds.kind[byte];
                if (kind == atomByte) {
                    out[at++] = byte;
                } else if (kind == atomEscaped) {
                    at = putTokenByte(out, at, byte);
                } else {
                    out[at] = tokenEnd;
                    at += longEnds;
                    afterWord = 1;
                    state = TokenState::between;
                    break;
                }
                ++i;
            }
            break;
        case TokenState::string:
            while (stop - i >= scanWidth) {
                std::size_t count = stringStep(out + at, in + i, line);
                at += count;
                i += count;
                if (count < scanWidth)
                    break;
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
                    ++line;
                } else if (kind == stringQuote) {
                    out[at] = tokenEnd;
                    at += longEnds;
                    state = TokenState::between;
                    break;
                } else if (kind == stringBackslash) {
                    state = TokenState::escape;
                    break;
                }
            }
            break;
        case TokenState::escape: {
            unsigned char byte = in[i++];
            at = putTokenByte(out, at, byte);
            if (byte == lineFeed)
                ++line;
            state = TokenState::string;
            break;
        }
        case TokenState::semicolon:
            state = TokenState::lineComment;
            if (in[i] != bar)
                break;
            ++i;
            // ";|" is an inline comment only where a "|;" follows; once one
            // does not, none does past that point, so each part of the text
            // is looked through at most once.
            if (side.textBefore + static_cast<std::int64_t>(i) < side.noPairFrom) {
                if (pairFollows(side, i, bar, semicolonByte, false)) {
                    side.openedLine = line;
                    state = TokenState::inlineComment;
                } else {
                    side.noPairFrom = side.textBefore + static_cast<std::int64_t>(i);
                }
            }
            break;
        case TokenState::lineComment: {
            const void* feed = std::memchr(in + i, lineFeed, stop - i);
            if (feed == nullptr) {
                i = stop;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - in) + 1;
            ++line;
            state = TokenState::between;
            break;
        }
        case TokenState::inlineComment: {
            // A step of bytes at a time, up to the first "|;": a comment's
            // text may hold many a lone '|' (a box of bars, a long note),
            // each of which would stop a search for the bar alone. A '|' on
            // a step's last byte begins the next step.
            while (stop - i >= runWidth) {
                std::uint64_t bars = stepBitsOf<0x7C>(in + i);
                std::uint64_t closers = bars & (stepBitsOf<0x3B>(in + i) >> 1);
                std::uint64_t feeds = stepBitsOf<0x0A>(in + i);
                std::size_t across = closers != 0 ? static_cast<std::size_t>(std::countr_zero(closers)) + 2
                                                  : runWidth - (bars >> (runWidth - 1));
                line += static_cast<unsigned>(std::popcount(feeds & lowBits(across)));
                i += across;
                if (closers != 0) {
                    state = TokenState::between;
                    break;
                }
            }
            if (state != TokenState::inlineComment || i == stop)
                break;
            const void* found = std::memchr(in + i, bar, stop - i);
            std::size_t to = found == nullptr ? stop : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - in);
            line += countLineFeeds(in + i, to - i);
            i = to;
            if (i < stop) {
                ++i;
                state = TokenState::inlineBar;
            }
            break;
        }
        case TokenState::inlineBar:
            if (in[i] == semicolonByte) {
                ++i;
                state = TokenState::between;
            } else if (in[i] != bar) {
                state = TokenState::inlineComment;
            } else {
                ++i;
            }
            break;
        default:
            state = TokenState::between;
            break;
        }
    }
    side.next = i;
    side.at = at;
    side.state = state;
    side.line = line;
    side.afterWord = afterWord != 0;
}

// A line that a NUL ended has ended a line comment; anything else goes on
// with the next line's text, which follows with no byte between.
void lispLineEnded(TokenSide& side)
{
    if (side.droppedFeed)
        ++side.line;
    if (side.state == TokenState::lineComment || side.state == TokenState::semicolon)
        side.state = TokenState::between;
}

void finishLisp(TokenSide& side)
{
    switch (side.state) {
    case TokenState::word:
        side.out[side.at] = tokenEnd;
        side.at += !side.shortEnds;
        side.afterWord = true;
        side.state = TokenState::between;
        break;
    case TokenState::string:
    case TokenState::escape:
        side.out[side.at] = tokenEnd;
        side.at += !side.shortEnds;
        break;
    case TokenState::inlineBar:
        side.state = TokenState::inlineComment;
        break;
    default:
        break;
    }
}

} // namespace

const TokenGrammar lispTokens{readLisp, lispLineEnded, finishLisp};
