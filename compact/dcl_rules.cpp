#include "compact/dcl_rules.h"

#include "compact/byte_scan.h"

#include <cstring>

namespace {

// A blank, or a comment marker standing where a blank would: dropped in the
// first segment of a line and after '{', '}', ':' and '='; otherwise one
// blank that the next byte written may replace.
inline void writeSeparator(unsigned index, OutputCursor& output)
{
    int before = backOverBlank(output);
    if (index == 0 || before == '{' || before == '}' || before == ':' || before == '=')
        return;
    emitChar(output, ' ');
}

void resetDcl(RuleState& state)
{
    state.inBlockComment = false;
}

bool dclWritesQuotedSegment(const RuleState& state)
{
    return !state.inBlockComment;
}

SegmentEnd compactDcl(bool& inBlockComment, const unsigned char* segment, std::size_t length, unsigned index,
                      unsigned char lookahead, OutputCursor& output)
{
    for (std::size_t j = 0; j < length; ++j) {
        if (inBlockComment) {
            // Only a '*' can end the comment.
            const void* star = std::memchr(segment + j, '*', length - j);
            if (star == nullptr)
                return SegmentEnd::lineGoesOn;
            j = static_cast<std::size_t>(static_cast<const unsigned char*>(star) - segment);
            if ((j + 1 < length ? segment[j + 1] : lookahead) == '/') {
                inBlockComment = false;
                if (j + 1 == length)
                    return SegmentEnd::lookaheadTaken;
                ++j;
            }
            continue;
        }
        unsigned char c = segment[j];
        switch (c) {
        case '/': {
            unsigned char next = j + 1 < length ? segment[j + 1] : lookahead;
            if (next == '/') {
                writeSeparator(index, output);
                return SegmentEnd::lineEnded;
            }
            if (next == '*') {
                // The '*' is read again as the first byte inside the comment,
                // so "/*/" opens and closes at once.
                writeSeparator(index, output);
                inBlockComment = true;
                continue;
            }
            emitChar(output, c);
            break;
        }
        case ' ':
            writeSeparator(index, output);
            // A further blank of the run would find what this one found and
            // do the same, unless this one stepped back onto another blank.
            if (output.at > output.base && output.at[-1] != ' ')
                while (j + 1 < length && segment[j + 1] == ' ')
                    ++j;
            break;
        case ':':
        case ';':
        case '{':
        case '}':
        case '=':
            backOverBlank(output);
            emitChar(output, c);
            break;
        default:
            // A run of bytes copied unchanged, sixteen at a time where it
            // can. Bytes stored past the run lie beyond the end of the
            // output, and the next bytes written replace them.
            if (j + 16 <= length && output.at >= output.high && output.limit - output.at >= 16) {
                ByteBlock block = loadBlock(segment + j);
                storeBlock(output.at, block);
                unsigned plain = firstOf<' ', '/', ':', ';', '{', '}', '='>(block);
                output.at += plain;
                j += plain - 1;
                break;
            }
            emitChar(output, c);
            break;
        }
    }
    return SegmentEnd::lineGoesOn;
}

SegmentEnd compactDclSegment(RuleState& state, const unsigned char* segment, std::size_t length, unsigned index,
                             unsigned char lookahead, OutputFile& file)
{
    // Locals, so that writing a byte cannot be taken to change them.
    OutputCursor output = beginOutput(file);
    bool inBlockComment = state.inBlockComment;
    SegmentEnd end = compactDcl(inBlockComment, segment, length, index, lookahead, output);
    state.inBlockComment = inBlockComment;
    endOutput(output);
    return end;
}

} // namespace

const CompactionRules dclRules{resetDcl, dclWritesQuotedSegment, compactDclSegment};
