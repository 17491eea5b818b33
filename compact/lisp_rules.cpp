#include "compact/lisp_rules.h"

#include "platform/byte_scan.h"

namespace {

// The classes of bytes the rules act on, each stated once; the byte-by-byte
// step and the masks of the 64-byte steps are both made from these lists.
typedef ByteClass<' '> LispBlank;
typedef ByteClass<'(', ')'> LispParentheses;
// They look back and replace a blank written just before them.
typedef Joined<LispBlank, LispParentheses> LispSteppers;
typedef ByteClass<';'> LispCommentOpeners;

void resetLisp(RuleState&)
{
}

bool lispWritesQuotedSegment(const RuleState&)
{
    return true;
}

// The rules for one byte of unquoted text. A comment opener ends the line
// (the answer is true); the comment separates like a blank.
inline bool stepLisp(unsigned char c, OutputCursor& output)
{
    bool opensComment = LispCommentOpeners::has(c);
    if (opensComment || LispSteppers::has(c))
        backOverBlank(output);
    emitChar(output, opensComment ? ' ' : c);
    return opensComment;
}

SegmentEnd compactLispSegment(RuleState&, const unsigned char* segment, std::size_t length, bool, unsigned char,
                              OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    SegmentEnd end = SegmentEnd::lineGoesOn;
    for (std::size_t j = 0; j < length; ++j) {
        if (stepLisp(segment[j], output)) {
            end = SegmentEnd::lineEnded;
            break;
        }
    }
    endOutput(output);
    return end;
}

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
        // are copied as they stand, escapes included; any other string
        // stops the run at its opening quote and goes the string's own way.
        StepStrings strings =
            stringsInStep(maskOf(block, StringQuote{}), maskOf(block, StringEscape{}), lineFeeds | returns);
        std::uint64_t quoted = strings.inside | strings.quotes;
        std::uint64_t stops = ((maskOf(block, LispCommentOpeners{}) | (returns & ~pairs)) & ~quoted) | strings.stops;
        unsigned run = stepRun(stops, lineFeeds | returns, ends, length - j);
        if (run == 0)
            return j;
        std::uint64_t within = run == stepBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << run) - 1;
        quoted &= within;
        std::uint64_t unquoted = within & ~quoted;
        lineFeeds &= unquoted;
        pairs &= unquoted;
        std::uint64_t blanks = (maskOf(block, LispBlank{}) | lineFeeds) & unquoted;
        std::uint64_t steppers = (blanks | maskOf(block, LispParentheses{})) & unquoted;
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
                if ((quoted >> i) & 1u)
                    emitChar(output, text[j + i]);
                else
                    stepLisp(text[j + i] == '\n' ? ' ' : text[j + i], output);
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
        if (segmenter.inString || StringQuote::has(text[j])) {
            j = passString(text, j, true, segmenter, lineFeed, output);
            if (lineFeed != noLineFeed && noteLineEnd(ends, lineFeed))
                break;
            continue;
        }
        // A comment opener, a line end (which stands as a blank), or a
        // lone carriage return or a backslash outside strings (bytes like
        // a letter).
        bool lineEnd = atLineEnd(text, j);
        if (!stepLisp(lineEnd ? ' ' : text[j], output) && !lineEnd) {
            ++j;
            continue;
        }
        // The comment drops the rest of its line with it.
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
