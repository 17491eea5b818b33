#include "verify/lisp_tokens.h"

namespace {

enum Kind : unsigned char {
    atomByte,
    separator,
    lineEnd,
    single,      // a token of its own: ( ) '
    quote,
    semicolon,
};

constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char backslash = 0x5C;
constexpr unsigned char bar = 0x7C;
constexpr unsigned char semicolonByte = 0x3B;

struct KindTable {
    Kind kind[256];
};

constexpr KindTable makeKinds()
{
    KindTable table{};
    for (Kind& kind : table.kind)
        kind = atomByte;
    table.kind[0x20] = separator;
    table.kind[0x09] = separator;
    table.kind[0x0D] = separator;
    table.kind[lineFeed] = lineEnd;
    table.kind[0x28] = single;
    table.kind[0x29] = single;
    table.kind[0x27] = single;
    table.kind[0x22] = quote;
    table.kind[semicolonByte] = semicolon;
    return table;
}

constexpr KindTable kinds = makeKinds();

void readLisp(TokenSide& side)
{
    const unsigned char* in = side.bytes;
    unsigned char* out = side.out;
    std::size_t i = side.next;
    std::size_t at = side.at;
    // Every byte read writes at most three canonical bytes (a token's end,
    // then a token of one byte and its end).
    std::size_t room = (side.outCapacity - at - 2) / 3;
    std::size_t stop = side.end - i < room ? side.end : i + room;
    while (i < stop) {
        switch (side.state) {
        case TokenState::between: {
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
                noteTokenStart(side, at);
                out[at++] = byte;
                out[at++] = tokenEnd;
                ++i;
                break;
            case quote:
                noteTokenStart(side, at);
                side.openedLine = side.line;
                out[at++] = byte;
                side.state = TokenState::string;
                ++i;
                break;
            case semicolon:
                side.state = TokenState::semicolon;
                ++i;
                break;
            case atomByte:
                noteTokenStart(side, at);
                side.state = TokenState::word;
                break;
            }
            break;
        }
        case TokenState::word:
            while (i < stop && kinds.kind[in[i]] == atomByte)
                at = putTokenByte(out, at, in[i++]);
            if (i < stop) {
                out[at++] = tokenEnd;
                side.state = TokenState::between;
            }
            break;
        case TokenState::string:
            while (i < stop) {
                unsigned char byte = in[i++];
                at = putTokenByte(out, at, byte);
                if (byte == 0x22) {
                    out[at++] = tokenEnd;
                    side.state = TokenState::between;
                    break;
                }
                if (byte == backslash) {
                    side.state = TokenState::escape;
                    break;
                }
                if (byte == lineFeed)
                    ++side.line;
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
        case TokenState::semicolon:
            side.state = TokenState::lineComment;
            if (in[i] != bar)
                break;
            ++i;
            // ";|" is an inline comment only where a "|;" follows; once one
            // does not, none does past that point, so each part of the text
            // is looked through at most once.
            if (side.textBefore + static_cast<std::int64_t>(i) < side.noPairFrom) {
                if (pairFollows(side, i, bar, semicolonByte, false)) {
                    side.openedLine = side.line;
                    side.state = TokenState::inlineComment;
                } else {
                    side.noPairFrom = side.textBefore + static_cast<std::int64_t>(i);
                }
            }
            break;
        case TokenState::lineComment:
            while (i < stop && in[i] != lineFeed)
                ++i;
            if (i < stop) {
                ++side.line;
                ++i;
                side.state = TokenState::between;
            }
            break;
        case TokenState::inlineComment:
            while (i < stop && in[i] != bar) {
                if (in[i] == lineFeed)
                    ++side.line;
                ++i;
            }
            if (i < stop) {
                ++i;
                side.state = TokenState::inlineBar;
            }
            break;
        case TokenState::inlineBar:
            if (in[i] == semicolonByte) {
                ++i;
                side.state = TokenState::between;
            } else if (in[i] != bar) {
                side.state = TokenState::inlineComment;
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
