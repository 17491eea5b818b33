#include "verify/lisp_tokens.h"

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
    while (i < stop) {
        switch (state) {
        case TokenState::between:
        case TokenState::word:
            // Where no token start is watched for, runs of atoms, one-byte
            // tokens and separators go without a branch per byte, up to the
            // first byte that opens a string or a comment or is written
            // escaped.
            if (!watching) {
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
                    out[at++] = tokenEnd;
                    ++i;
                } else {
                    if (kind == quote) {
                        tokenStarts();
                        side.openedLine = line;
                        out[at++] = byte;
                        state = TokenState::string;
                        ++i;
                    } else if (kind == semicolon) {
                        state = TokenState::semicolon;
                        ++i;
                    } else {
                        tokenStarts();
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
                    out[at++] = tokenEnd;
                    state = TokenState::between;
                    break;
                }
                ++i;
            }
            break;
        case TokenState::string:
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
                    out[at++] = tokenEnd;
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
            const void* found = std::memchr(in + i, bar, stop - i);
            std::size_t to = found == nullptr ? stop : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - in);
            for (; i < to; ++i)
                line += in[i] == lineFeed;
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
        side.out[side.at++] = tokenEnd;
        side.state = TokenState::between;
        break;
    case TokenState::string:
    case TokenState::escape:
        side.out[side.at++] = tokenEnd;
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
