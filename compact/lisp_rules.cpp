#include "compact/lisp_rules.h"

#include "compact/byte_scan.h"

namespace {

void resetLisp(RuleState&)
{
}

bool lispWritesQuotedSegment(const RuleState&)
{
    return true;
}

bool isLispSpecial(unsigned char c)
{
    return c == ' ' || c == '(' || c == ')' || c == ';';
}

SegmentEnd compactLisp(const unsigned char* segment, std::size_t length, OutputCursor& output)
{
    std::size_t j = 0;
    while (j < length) {
        unsigned char c = segment[j];
        if (!isLispSpecial(c)) {
            // A run of bytes copied unchanged, sixteen at a time where it
            // can. Bytes stored past the run lie beyond the end of the
            // output, and the next bytes written replace them.
            if (j + 16 <= length && output.at >= output.high && output.limit - output.at >= 16) {
                ByteBlock block = loadBlock(segment + j);
                storeBlock(output.at, block);
                unsigned plain = firstOf<' ', '(', ')', ';'>(block);
                output.at += plain;
                j += plain;
                continue;
            }
            emitChar(output, c);
            ++j;
            continue;
        }
        ++j;
        if (c == ';') {
            // A comment separates like a blank.
            backOverBlank(output);
            emitChar(output, ' ');
            return SegmentEnd::lineEnded;
        }
        backOverBlank(output);
        emitChar(output, c);
        if (c == ' ') {
            // Each further blank of a run would step back over this one and
            // write it again.
            while (j < length && segment[j] == ' ')
                ++j;
        }
    }
    return SegmentEnd::lineGoesOn;
}

SegmentEnd compactLispSegment(RuleState&, const unsigned char* segment, std::size_t length, unsigned, unsigned char,
                              OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    SegmentEnd end = compactLisp(segment, length, output);
    endOutput(output);
    return end;
}

} // namespace

const CompactionRules lispRules{resetLisp, lispWritesQuotedSegment, compactLispSegment};
