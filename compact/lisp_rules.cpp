#include "compact/lisp_rules.h"

#include "platform/byte_scan.h"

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

// The bytes a run of unquoted text ends at: a comment, a string.
constexpr unsigned noStop = 16;

// Unquoted text of a whole line from line[j], up to the first ';' or '"' or
// the line end at line[length]; returns where it stopped. Each blank, '('
// and ')' replaces a blank written just before it, so within sixteen bytes a
// blank is dropped exactly when the next byte is one of the three, and only
// the first byte of the sixteen has to look at the output.
std::size_t compactLispRun(const unsigned char* line, std::size_t j, std::size_t length, OutputCursor& output)
{
    while (j < length) {
        ByteBlock block = loadBlock(line + j);
        unsigned stops = maskOf<';', '"'>(block);
        unsigned run = stops != 0 ? static_cast<unsigned>(__builtin_ctz(stops)) : noStop;
        if (run > length - j)
            run = static_cast<unsigned>(length - j);
        if (run == 0)
            return j;
        unsigned within = (1u << run) - 1;
        unsigned blanks = maskOf<' '>(block) & within;
        unsigned steppers = (blanks | maskOf<'(', ')'>(block)) & within;
        bool stepped = (steppers & 1u) != 0;
        if (stepped)
            backOverBlank(output);
        // At most the one byte stepped back over lies past the position, and
        // the run always writes its last byte.
        if (output.high <= output.at + 1 && output.limit - output.at >= 2 * 16) {
            unsigned drops = blanks & (steppers >> 1);
            output.at = storeKept(output.at, block, within & ~drops);
        } else {
            for (unsigned i = 0; i < run; ++i) {
                unsigned char c = line[j + i];
                if ((c == ' ' || c == '(' || c == ')') && !(i == 0 && stepped))
                    backOverBlank(output);
                emitChar(output, c);
            }
        }
        j += run;
        if (run < noStop)
            return j;
    }
    return j;
}

void compactLispLine(RuleState&, SegmenterState& segmenter, const unsigned char* line, std::size_t length,
                     OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    std::size_t j = 0;
    if (segmenter.inString)
        j = passString(line, 0, length, true, segmenter, output);
    while (!segmenter.inString) {
        j = compactLispRun(line, j, length, output);
        if (j == length || line[j] == ';') {
            // The line feed stands as a blank, and so does a comment, which
            // drops the rest of the line with it.
            backOverBlank(output);
            emitChar(output, ' ');
            break;
        }
        j = passString(line, j, length, true, segmenter, output);
    }
    endOutput(output);
}

} // namespace

const CompactionRules lispRules{resetLisp, lispWritesQuotedSegment, compactLispSegment, compactLispLine};
