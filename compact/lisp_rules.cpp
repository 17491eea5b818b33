#include "compact/lisp_rules.h"

namespace {

void resetLisp(RuleState&)
{
}

bool lispWritesQuotedSegment(const RuleState&)
{
    return true;
}

SegmentEnd compactLispSegment(RuleState&, const unsigned char* segment, std::size_t length, unsigned,
                              unsigned char, OutputFile& output)
{
    for (std::size_t j = 0; j < length; ++j) {
        unsigned char c = segment[j];
        switch (c) {
        case ';':
            backOverBlank(output);
            emitChar(output, ' ');
            return SegmentEnd::lineEnded;
        case ' ':
        case '(':
        case ')':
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

} // namespace

const CompactionRules lispRules{resetLisp, lispWritesQuotedSegment, compactLispSegment};
