// A third language, for the tests alone: every run of blanks (line ends
// among them) becomes one blank, '#' drops the rest of its line and
// separates like a blank, and strings are copied as the other languages
// copy them. It is one file like the two languages of the tools, and it
// takes every path of the pass: segments, pieces, and lines handled whole
// in steps of 64 bytes.
#include "compact/language.h"

namespace {

typedef ByteClass<' '> HashBlank;
typedef ByteClass<'#'> HashCommentOpener;

void resetHash(RuleState& state)
{
    state = RuleState{};
}

bool hashWritesQuotedSegment(const RuleState&)
{
    return true;
}

// One byte of unquoted text; true when it opens a comment.
bool stepHash(unsigned char c, OutputCursor& output)
{
    bool opensComment = HashCommentOpener::has(c);
    if (opensComment || HashBlank::has(c)) {
        backOverBlank(output);
        c = outputBlank;
    }
    emitChar(output, c);
    return opensComment;
}

SegmentEnd compactHashSegment(RuleState&, const unsigned char* segment, std::size_t length, bool, unsigned char,
                              OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    SegmentEnd end = SegmentEnd::lineGoesOn;
    for (std::size_t j = 0; j < length; ++j) {
        if (stepHash(segment[j], output)) {
            end = SegmentEnd::lineEnded;
            break;
        }
    }
    endOutput(output);
    return end;
}

// Unquoted text from text[j] in steps of 64 bytes, up to the first comment
// opener, quote or lone carriage return (and line end, when the record of
// them is nearly full). A blank is dropped when a blank follows it, so only
// the first byte of a step looks at the output.
std::size_t compactHashRun(const unsigned char* text, std::size_t j, std::size_t length, LineEnds& ends,
                           OutputCursor& output)
{
    while (j < length) {
        ByteBlocks64 block = loadBlocks64(text + j);
        StepLineEnds lineEnds = lineEndsOfStep(block);
        std::uint64_t stops = maskOf(block, Joined<HashCommentOpener, StringQuote>{}) | (lineEnds.returns & ~lineEnds.pairs);
        unsigned run = stepRun(stops, lineEnds.lineFeeds | lineEnds.returns, ends, length - j);
        if (run == 0)
            return j;
        std::uint64_t within = run == stepBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << run) - 1;
        std::uint64_t lineFeeds = lineEnds.lineFeeds & within;
        std::uint64_t pairs = lineEnds.pairs & within;
        std::uint64_t blanks = (maskOf(block, HashBlank{}) | lineFeeds) & within;
        if (output.at > output.base && output.high <= output.at && output.limit - output.at > 2 * stepBytes) {
            output.at -= ((blanks | pairs) & 1u) & static_cast<unsigned>(output.at[-1] == outputBlank);
            std::uint64_t drops = blanks & ((blanks | pairs) >> 1);
            output.at = storeKept(output.at, asOutputBlanks(block, HashBlank{}), within & ~drops & ~pairs);
        } else {
            for (unsigned i = 0; i < run; ++i)
                if (((pairs >> i) & 1u) == 0)
                    stepHash(lineFeedAsBlank(text[j + i]), output);
        }
        for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1)
            noteLineEnd(ends, j + lowestBitPlace(lineFeeds));
        j += run;
        if (run < stepBytes)
            return j;
    }
    return j;
}

std::size_t compactHashLines(RuleState&, SegmenterState& segmenter, const unsigned char* text, std::size_t length,
                             LineEnds& ends, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    std::size_t j = 0;
    while (j < length) {
        if (!segmenter.inString) {
            j = compactHashRun(text, j, length, ends, output);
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
        // A comment opener or a line end ends the line; a lone carriage
        // return is a byte like a letter.
        bool lineEnd = atLineEnd(text, j);
        if (!stepHash(lineEnd ? outputBlank : text[j], output) && !lineEnd) {
            ++j;
            continue;
        }
        lineFeed = j + scanToFirstOf<'\n'>(text + j);
        j = lineFeed + 1;
        if (noteLineEnd(ends, lineFeed))
            break;
    }
    endOutput(output);
    return j;
}

} // namespace

extern const CompactionRules hashRules{resetHash,        hashWritesQuotedSegment, compactHashSegment,
                                       compactHashLines, nullptr,                 nullptr};

extern const Language hashLanguage{
    "SLIMHASH", &hashRules, "slimhash '*.txt' out", 80,
    "Compacts every text file FILESPEC matches into a copy of the same base\n"
    "name with the extension EXTENSION; with - alone, compacts standard input\n"
    "to standard output.\n\n",
    "\nExamples:\n"
    "  slimhash -o dist 'src/*.txt' txt  copies src/*.txt into dist, same names\n"
    "  slimhash - < a.txt > a.out        compacts a.txt into a.out\n",
    nullptr};
