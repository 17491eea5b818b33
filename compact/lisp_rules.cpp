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

// Bytes looked at in one step.
constexpr unsigned stepBytes = 64;

// Unquoted text of lines handled at once from text[j], up to the first ';'
// or '"' or lone carriage return; returns where it stopped. Each blank,
// '(' and ')' replaces a blank written just before it, so within a step of
// bytes a blank is dropped exactly when the next byte of text is one of the
// three, and only the first byte of a step has to look at the output.
// A line feed is a blank here (its line end noted), and the carriage return
// of a CR LF is no text at all. When the record of line ends is nearly full,
// line ends stop the run too, to be noted one by one.
std::size_t compactLispRun(const unsigned char* text, std::size_t j, std::size_t length, LineEnds& ends,
                           OutputCursor& output)
{
    while (j < length) {
        ByteBlocks64 block = loadBlocks64(text + j);
        std::uint64_t lineFeeds = maskOf<'\n'>(block);
        std::uint64_t returns = maskOf<'\r'>(block);
        std::uint64_t pairs = returns & (lineFeeds >> 1);
        // Strings that open and close within the step and hold no line end
        // are copied as they stand, escapes included. The escapes are read
        // as if every backslash stood in a string; that holds up to the
        // first backslash outside the strings so found, which stops the run
        // (outside strings it is a byte like a letter). Any other string
        // stops the run at its opening quote and goes the string's own way.
        std::uint64_t backslashes = maskOf<'\\'>(block);
        std::uint64_t quotes = maskOf<'"'>(block) & ~escapedBytes(backslashes);
        std::uint64_t inside = prefixXor(quotes);
        std::uint64_t strings = inside | quotes;
        std::uint64_t stops = ((maskOf<';'>(block) | backslashes | (returns & ~pairs)) & ~strings) |
                              (backslashes & (std::uint64_t{1} << (stepBytes - 1)));
        std::uint64_t awkward = (lineFeeds | returns) & inside;
        if (awkward != 0)
            stops |= highestAtOrBelow(quotes, static_cast<unsigned>(__builtin_ctzll(awkward)));
        if (__builtin_popcountll(quotes) % 2 != 0)
            stops |= highestAtOrBelow(quotes, stepBytes - 1);
        if (ends.capacity - ends.count <= stepBytes)
            stops |= lineFeeds | returns;
        unsigned run = stops != 0 ? static_cast<unsigned>(__builtin_ctzll(stops)) : stepBytes;
        if (run > length - j)
            run = static_cast<unsigned>(length - j);
        if (run == 0)
            return j;
        std::uint64_t within = run == stepBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << run) - 1;
        strings &= within;
        std::uint64_t unquoted = within & ~strings;
        lineFeeds &= unquoted;
        pairs &= unquoted;
        std::uint64_t blanks = (maskOf<' '>(block) | lineFeeds) & unquoted;
        std::uint64_t steppers = (blanks | maskOf<'(', ')'>(block)) & unquoted;
        if (output.at > output.base && output.high <= output.at && output.limit - output.at > 2 * stepBytes) {
            // The first byte of text looks back; after a CR it is the LF.
            output.at -= ((steppers | pairs) & 1u) & static_cast<unsigned>(output.at[-1] == ' ');
            std::uint64_t drops = blanks & ((steppers | pairs) >> 1);
            block = replaceBytes(block, '\n', ' ');
            output.at = storeKept(output.at, block, within & ~drops & ~pairs);
        } else {
            for (unsigned i = 0; i < run; ++i) {
                if ((pairs >> i) & 1u)
                    continue;
                if ((strings >> i) & 1u) {
                    emitChar(output, text[j + i]);
                    continue;
                }
                unsigned char c = text[j + i] == '\n' ? ' ' : text[j + i];
                if (c == ' ' || c == '(' || c == ')')
                    backOverBlank(output);
                emitChar(output, c);
            }
        }
        while (lineFeeds != 0) {
            noteLineEnd(ends, j + static_cast<unsigned>(__builtin_ctzll(lineFeeds)));
            lineFeeds &= lineFeeds - 1;
        }
        j += run;
        if (run < stepBytes)
            return j;
    }
    return j;
}

std::size_t compactLispLines(RuleState&, SegmenterState& segmenter, const unsigned char* text, std::size_t length,
                             LineEnds& ends, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    std::size_t j = 0;
    while (j < length) {
        if (!segmenter.inString) {
            j = compactLispRun(text, j, length, ends, output);
            if (j >= length)
                break;
        }
        std::size_t lineFeed;
        if (segmenter.inString || text[j] == '"') {
            j = passString(text, j, true, segmenter, lineFeed, output);
            if (lineFeed != noLineFeed && noteLineEnd(ends, lineFeed))
                break;
            continue;
        }
        if (!atLineEnd(text, j) && text[j] != ';') {
            // A lone carriage return or a backslash outside strings is a
            // byte like a letter.
            emitChar(output, text[j++]);
            continue;
        }
        // The line feed stands as a blank, and so does a comment, which
        // drops the rest of its line with it.
        backOverBlank(output);
        emitChar(output, ' ');
        lineFeed = j + scanToFirstOf<'\n'>(text + j);
        j = lineFeed + 1;
        if (noteLineEnd(ends, lineFeed))
            break;
    }
    endOutput(output);
    return j;
}

} // namespace

const CompactionRules lispRules{resetLisp, lispWritesQuotedSegment, compactLispSegment, compactLispLines};
