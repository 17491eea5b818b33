#include "compact/lisp_rules.h"

#include "compact/language.h"
#include "compact/search_count.h"
#include "compact/string_rule.h"
#include "platform/byte_scan.h"
#include "platform/text_input.h"
#include "verify/lisp_tokens.h"

#include <cstring>

namespace {

// The classes of bytes the rules act on, each stated once, here; the
// byte-by-byte step and the masks of the 64-byte steps are both made from
// these lists, the worked examples of the rule tests hold every member, and
// the documentation test holds the manual page's lists against the tool.
// Every blank is written as the output blank (compaction_rules.h).
typedef ByteClass<' '> LispBlank;
typedef ByteClass<'(', ')'> LispParentheses;
// They look back and replace a blank written just before them.
typedef Joined<LispBlank, LispParentheses> LispSteppers;
typedef ByteClass<';'> LispCommentOpeners;
// A comment opener right before this byte opens an inline comment instead,
// when an inline closer follows in the rest of the text; the comment ends
// right after that closer.
constexpr unsigned char inlineOpenerSecond = '|';
constexpr unsigned char inlineCloserFirst = '|';
constexpr unsigned char inlineCloserSecond = ';';

constexpr std::size_t noCloser = SIZE_MAX;

void resetLisp(RuleState& state)
{
    state = RuleState{};
}

// The offset just past the first inline closer in text[from, length), or
// noCloser; afterBar says whether the byte before text[from] is the closer's
// first byte, and at the end whether text[length - 1] is (when none came).
std::size_t findCloser(const unsigned char* text, std::size_t from, std::size_t length, bool& afterBar)
{
    for (std::size_t at = from; at < length;) {
        const void* second = std::memchr(text + at, inlineCloserSecond, length - at);
        if (second == nullptr)
            break;
        std::size_t found = static_cast<std::size_t>(static_cast<const unsigned char*>(second) - text);
        if (found > from ? text[found - 1] == inlineCloserFirst : afterBar) {
            countSearched(found + 1 - from);
            afterBar = false;
            return found + 1;
        }
        at = found + 1;
    }
    countSearched(length - from);
    if (length > from)
        afterBar = text[length - 1] == inlineCloserFirst;
    return noCloser;
}

// Whether a comment opener followed by next may open an inline comment:
// none can once no closer follows.
inline bool mayOpenInline(const RuleState& state, unsigned char next)
{
    return next == inlineOpenerSecond && !state.noCloserAhead;
}

bool closerIn(void* afterBar, const unsigned char* bytes, std::size_t length, bool)
{
    return findCloser(bytes, 0, length, *static_cast<bool*>(afterBar)) != noCloser;
}

// Whether the comment opener before text[bar] opens an inline comment: the
// byte there may open one, and an inline closer comes after it, in
// text(bar, length) or in the text after that (skip: bytes of the input
// block that text holds unconsumed; cutByNul: those bytes begin in the rest
// of a line after a NUL). The byte is looked at first, so that a line
// comment costs no search. When no closer comes, none comes for the rest of
// the file: every later opener is a line comment, and nothing is looked for
// again.
bool opensInlineComment(RuleState& state, const unsigned char* text, std::size_t bar, std::size_t length,
                        std::size_t skip, bool cutByNul)
{
    if (!mayOpenInline(state, text[bar]))
        return false;
    bool afterBar = false;
    if (findCloser(text, bar + 1, length, afterBar) != noCloser
        || scanTextAhead(*state.input, skip, cutByNul, closerIn, &afterBar))
        return true;
    state.noCloserAhead = true;
    return false;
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
    emitChar(output, opensComment || LispBlank::has(c) ? outputBlank : c);
    return opensComment;
}

SegmentEnd compactLispSegment(RuleState& state, const unsigned char* segment, std::size_t length, bool,
                              unsigned char lookahead, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    SegmentEnd end = SegmentEnd::lineGoesOn;
    for (std::size_t j = 0; j < length; ++j) {
        if (stepLisp(segment[j], output)) {
            end = SegmentEnd::lineEnded;
            // Whether a closer follows is known only from the rest of the
            // text as it stands, quotes included: the pass hands it raw.
            unsigned char next = j + 1 < length ? segment[j + 1] : lookahead;
            if (mayOpenInline(state, next)) {
                state.rawText = true;
                state.inlineComment = InlineComment::opening;
                state.resumeFrom = j + 1;
                end = SegmentEnd::resegment;
            }
            break;
        }
    }
    endOutput(output);
    return end;
}

SegmentEnd compactLispRaw(RuleState& state, const unsigned char* text, std::size_t length, OutputFile&)
{
    std::size_t from = 0;
    if (state.inlineComment == InlineComment::opening) {
        // text[0] is the opener's second byte; the closer is looked for
        // after it.
        from = 1;
        if (!opensInlineComment(state, text, 0, length, 0, state.cutByNul)) {
            state.rawText = false;
            state.inlineComment = InlineComment::none;
            return SegmentEnd::lineEnded;
        }
        state.inlineComment = InlineComment::inside;
        state.afterBar = false;
    }
    std::size_t end = findCloser(text, from, length, state.afterBar);
    state.resumeFrom = end == noCloser ? length : end;
    if (end != noCloser) {
        state.rawText = false;
        state.inlineComment = InlineComment::none;
    }
    return SegmentEnd::resegment;
}

// Unquoted text of lines handled at once from text[j], up to the first
// comment opener, string or lone carriage return; returns where it stopped.
// Each of LispSteppers replaces a blank written just before it, so within a
// step of bytes a blank is dropped exactly when the next byte of text is a
// stepper, and only the first byte of a step has to look at the output.
// A line feed is a blank here (its line end noted), and the carriage return
// of a CR LF is no text at all. When the record of line ends is nearly full,
// line ends stop the run too, to be noted one by one.
std::size_t compactLispRun(const unsigned char* text, std::size_t j, std::size_t length, LineEnds& ends,
                           OutputCursor& output)
{
    while (j < length) {
        ByteBlocks64 block = loadBlocks64(text + j);
        StepLineEnds lineEnds = lineEndsOfStep(block);
        std::uint64_t lineFeeds = lineEnds.lineFeeds;
        std::uint64_t returns = lineEnds.returns;
        std::uint64_t pairs = lineEnds.pairs;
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
            output.at -= ((steppers | pairs) & 1u) & static_cast<unsigned>(output.at[-1] == outputBlank);
            std::uint64_t drops = blanks & ((steppers | pairs) >> 1);
            block = asOutputBlanks(block, LispBlank{}, quoted);
            output.at = storeKept(output.at, block, within & ~drops & ~pairs);
        } else {
            for (unsigned i = 0; i < run; ++i) {
                if ((pairs >> i) & 1u)
                    continue;
                if ((quoted >> i) & 1u)
                    emitChar(output, text[j + i]);
                else
                    stepLisp(lineFeedAsBlank(text[j + i]), output);
            }
        }
        while (lineFeeds != 0) {
            noteLineEnd(ends, j + lowestBitPlace(lineFeeds));
            lineFeeds &= lineFeeds - 1;
        }
        j += run;
        if (run < stepBytes)
            return j;
    }
    return j;
}

// Inside an inline comment in lines handled at once, from text[j]: the
// offset just past its closer, the comment ended, or of the end of the
// text; each line feed on the way is noted, and full is set when that fills
// the record (the comment goes on just past that line feed). One pass looks
// for the closer and the line feeds together and stops at the first of the
// closer and the line feed that fills the record, so the work is that of
// the comment, or of the lines the record takes.
std::size_t skipInlineComment(RuleState& state, const unsigned char* text, std::size_t j, std::size_t length,
                              LineEnds& ends, bool& full)
{
    std::size_t from = j;
    for (std::size_t at = j; at < length; ++at) {
        at += findFirstOf<'\n', inlineCloserSecond>(text + at, length - at);
        if (at == length)
            break;
        if (text[at] == '\n') {
            if (noteLineEnd(ends, at)) {
                countSearched(at + 1 - from);
                full = true;
                state.afterBar = false;
                return at + 1;
            }
        } else if (at > from ? text[at - 1] == inlineCloserFirst : state.afterBar) {
            countSearched(at + 1 - from);
            state.afterBar = false;
            state.inlineComment = InlineComment::none;
            state.rawText = false;
            return at + 1;
        }
    }
    countSearched(length - from);
    if (length > from)
        state.afterBar = text[length - 1] == inlineCloserFirst;
    return length;
}

std::size_t compactLispLines(RuleState& state, SegmenterState& segmenter, const unsigned char* text,
                             std::size_t length, LineEnds& ends, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    std::size_t j = 0;
    while (j < length) {
        if (state.inlineComment == InlineComment::inside) {
            bool full = false;
            j = skipInlineComment(state, text, j, length, ends, full);
            if (full)
                break;
            continue;
        }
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
        if (!stepLisp(lineEnd ? outputBlank : text[j], output) && !lineEnd) {
            ++j;
            continue;
        }
        if (!lineEnd && opensInlineComment(state, text, j + 1, length, length, false)) {
            state.inlineComment = InlineComment::inside;
            state.rawText = true;
            state.afterBar = false;
            j += 2;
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

const CompactionRules lispRules{resetLisp,        lispWritesQuotedSegment, compactLispSegment, compactLispLines,
                                compactLispRaw,   nullptr};

extern const Language lispLanguage{
    "SLIMEXPR", &lispRules, "slimexpr '*.lsp' lsx", 80,
    "Compacts every LISP file FILESPEC matches into a copy of the same base\n"
    "name with the extension EXTENSION; with - alone, compacts standard input\n"
    "to standard output.\n\n",
    "\nExamples:\n"
    "  slimexpr -o dist 'src/*.lsp' lsp  copies src/*.lsp into dist, same names\n"
    "  slimexpr - < a.lsp > a.lsx        compacts a.lsp into a.lsx\n",
    &lispTokens};
