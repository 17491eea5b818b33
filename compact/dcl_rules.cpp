#include "compact/dcl_rules.h"

namespace {

// A blank, or a comment marker standing where a blank would: dropped in the
// first segment of a line and after '{', '}', ':' and '='; otherwise one
// blank that the next byte written may replace.
void writeSeparator(unsigned index, OutputCursor& output)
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
        unsigned char c = segment[j];
        if (inBlockComment) {
            if (c == '*' && (j + 1 < length ? segment[j + 1] : lookahead) == '/') {
                inBlockComment = false;
                if (j + 1 == length)
                    return SegmentEnd::lookaheadTaken;
                ++j;
            }
            continue;
        }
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
