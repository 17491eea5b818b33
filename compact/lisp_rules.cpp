#include "compact/lisp_rules.h"

#include "compact/language.h"
#include "compact/search_count.h"
#include "compact/string_rule.h"
#include "text/byte_scan.h"
#include "text/text_input.h"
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

// A LISP inline comment, ";|" to the next "|;".
enum class InlineComment : unsigned char {
    none,
    opening,   // ";" seen, the '|' is the first byte of the raw text
    inside,
};

// What the LISP rules carry from one segment and one line to the next, kept
// here on their side of the seam: one file is compacted at a time. While an
// inline comment is opening or inside, the pass hands the text raw.
struct LispState {
    InlineComment inlineComment;
    bool afterBar;        // inside: the last byte of text was a '|'
    bool noCloserAhead;   // no "|;" follows: a ";|" is a line comment
};

LispState lisp;

void resetLisp(RuleState& state)
{
    state = RuleState{};
    lisp = LispState{};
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
inline bool mayOpenInline(unsigned char next)
{
    return next == inlineOpenerSecond && !lisp.noCloserAhead;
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
    if (!mayOpenInline(text[bar]))
        return false;
    bool afterBar = false;
    if (findCloser(text, bar + 1, length, afterBar) != noCloser
        || scanTextAhead(*state.input, skip, cutByNul, closerIn, &afterBar))
        return true;
    lisp.noCloserAhead = true;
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
    if (LispCommentOpeners::has(c)) {
        backOverBlank(output);
        emitChar(output, outputBlank);
        return true;
    }
    if (LispSteppers::has(c))
        backOverBlank(output);
    emitChar(output, LispBlank::has(c) ? outputBlank : c);
    return false;
}

SegmentEnd applyLispToSegment(RuleState& state, const unsigned char* segment, std::size_t length, bool,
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
            if (mayOpenInline(next)) {
                state.rawText = true;
                lisp.inlineComment = InlineComment::opening;
                state.resumeFrom = j + 1;
                end = SegmentEnd::resegment;
            }
            break;
        }
    }
    endOutput(output);
    return end;
}

// The raw text of an inline comment that may be opening (text[0] is the
// byte after its opener) or is inside: skips it to just past its closer, or
// to the end of the text when the closer lies further.
SegmentEnd skipRawInlineComment(RuleState& state, const unsigned char* text, std::size_t length)
{
    std::size_t from = 0;
    if (lisp.inlineComment == InlineComment::opening) {
        // text[0] is the opener's second byte; the closer is looked for
        // after it.
        from = 1;
        if (!opensInlineComment(state, text, 0, length, 0, state.cutByNul)) {
            state.rawText = false;
            lisp.inlineComment = InlineComment::none;
            return SegmentEnd::lineEnded;
        }
        lisp.inlineComment = InlineComment::inside;
        lisp.afterBar = false;
    }
    std::size_t end = findCloser(text, from, length, lisp.afterBar);
    state.resumeFrom = end == noCloser ? length : end;
    if (end != noCloser) {
        state.rawText = false;
        lisp.inlineComment = InlineComment::none;
    }
    return SegmentEnd::resegment;
}

// The LISP rules drop no string, so a dropped string is never handed over.
SegmentEnd handleLispAskedText(RuleState& state, const HandedText& text, OutputFile&)
{
    if (text.kind == TextKind::raw)
        return skipRawInlineComment(state, text.bytes, text.length);
    return SegmentEnd::lineGoesOn;
}

// One step of writeLispRun: the bytes it takes of the 64 at text and how
// each is written.
struct LispStep {
    ByteBlocks64 block;
    unsigned run;              // bytes taken, those before the first stop
    std::uint64_t within;      // the bytes taken
    std::uint64_t quoted;      // of them, those inside strings and their quotes
    std::uint64_t lineFeeds;   // of them, the line feeds outside strings
    std::uint64_t pairs;       // the carriage returns of CR LF pairs outside strings
    std::uint64_t blanks;      // blanks and line feeds outside strings
    std::uint64_t steppers;    // blanks, line feeds and parentheses outside strings
    std::uint64_t asBlanks;    // the bytes written as the output blank, in strings too
    bool endsInside;           // the text after the run goes on inside a string
};

// A comment opener, a lone carriage return and a string that holds a line
// end stop the step (left: bytes of the text from text on; beginsInside:
// text begins inside a string, with no escape pending). With vectors of
// sixteen bytes a step is four of each operation, and the compiler would
// call it, handing its masks and block back through memory: there it is
// written into the loops (gnu::always_inline). Wider vectors it takes in by
// itself, and better than when told to.
#if defined(__AVX2__)
inline LispStep lookAtLispStep(const unsigned char* text, std::size_t left, const LineEnds& ends, bool beginsInside)
#else
[[gnu::always_inline]] inline LispStep lookAtLispStep(const unsigned char* text, std::size_t left, const LineEnds& ends,
                                                      bool beginsInside)
#endif
{
    LispStep step;
    step.block = loadBlocks64(text);
    StepLineEnds lineEnds = lineEndsOfStep(step.block);
    // Strings that hold no line end are copied as they stand, escapes
    // included, also over the edges of steps; one that holds a line end
    // stops the run at its opening quote (or at the start, when it began
    // before) and goes the string's own way.
    StepStrings strings = stringsInStep(maskOf(step.block, StringQuote{}), maskOf(step.block, StringEscape{}),
                                        lineEnds.lineFeeds | lineEnds.returns, beginsInside);
    std::uint64_t quoted = strings.inside | strings.quotes;
    std::uint64_t stops =
        ((maskOf(step.block, LispCommentOpeners{}) | (lineEnds.returns & ~lineEnds.pairs)) & ~quoted) | strings.stops;
    step.run = stepRun(stops, lineEnds.lineFeeds | lineEnds.returns, ends, left);
    step.within = step.run == stepBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << step.run) - 1;
    step.quoted = quoted & step.within;
    std::uint64_t unquoted = step.within & ~quoted;
    step.lineFeeds = lineEnds.lineFeeds & unquoted;
    step.pairs = lineEnds.pairs & unquoted;
    step.blanks = (maskOf(step.block, LispBlank{}) | step.lineFeeds) & unquoted;
    step.steppers = (step.blanks | maskOf(step.block, LispParentheses{})) & unquoted;
    step.asBlanks = step.blanks | (maskOf<outputBlank>(step.block) & step.quoted);
    // An opening quote where the run stops is not taken yet.
    step.endsInside = step.run == stepBytes ? (strings.inside >> 63) != 0
                                            : (((strings.inside & ~strings.quotes) >> step.run) & 1u) != 0;
    return step;
}

// Stores the kept bytes of a step whole, where the output has a byte
// written to look back at, no byte stepped back over beyond the position,
// and room for the 64 bytes stored. The first byte of text looks back;
// after a CR it is the LF. lastBlank says whether the byte written last is
// the output blank, and is kept so: read back from the output, that byte
// would wait for the store of the step before to reach it.
inline void storeLispStep(const LispStep& step, OutputCursor& output, bool& lastBlank)
{
    output.at -= ((step.steppers | step.pairs) & 1u) & static_cast<unsigned>(lastBlank);
    std::uint64_t drops = step.blanks & ((step.steppers | step.pairs) >> 1);
    ByteBlocks64 block = asOutputBlanks(step.block, LispBlank{}, step.quoted);
    std::uint64_t kept = step.within & ~drops & ~step.pairs;
    output.at = storeKept(output.at, block, kept);
    if (kept != 0)
        lastBlank = (highestAtOrBelow(kept, 63) & step.asBlanks) != 0;
}

// The same byte by byte, where the output is not so.
void writeLispStepBytes(const unsigned char* text, const LispStep& step, OutputCursor& output)
{
    for (unsigned i = 0; i < step.run; ++i) {
        if ((step.pairs >> i) & 1u)
            continue;
        if ((step.quoted >> i) & 1u)
            emitChar(output, text[i]);
        else
            stepLisp(lineFeedAsBlank(text[i]), output);
    }
}

inline void noteStepLineEnds(LineEnds& ends, std::size_t j, std::uint64_t lineFeeds)
{
    for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1)
        noteLineEnd(ends, j + lowestBitPlace(lineFeeds));
}

// Unquoted text of lines handled at once from text[j], up to the first
// string that holds a line end, lone carriage return, or comment opener it
// leaves to the caller (one that may open an inline comment, or any while
// the output goes byte by byte or the record of line ends is nearly full);
// returns where it stopped, and sets segmenter.inString when that lies
// inside a string. Each of LispSteppers replaces a blank written just
// before it, so within a step of bytes a blank is dropped exactly when the
// next byte of text is a stepper, and only the first byte of a step has to
// look at the output. A line feed is a blank here (its line end noted), and
// the carriage return of a CR LF is no text at all. When the record of line
// ends is nearly full, line ends stop the run too, to be noted one by one.
std::size_t writeLispRun(const unsigned char* text, std::size_t j, std::size_t length, LineEnds& ends,
                         SegmenterState& segmenter, OutputCursor& output)
{
    bool inside = false;
    while (j < length) {
        // Where the output takes steps whole, from its byte after the base
        // and after any byte stepped back over, while 128 bytes are free.
        unsigned char* lowest = output.high > output.base ? output.high : output.base + 1;
        unsigned char* highest = output.limit - 2 * stepBytes;
        if (output.at < lowest || output.at >= highest) {
            LispStep step = lookAtLispStep(text + j, length - j, ends, inside);
            writeLispStepBytes(text + j, step, output);
            noteStepLineEnds(ends, j, step.lineFeeds);
            j += step.run;
            inside = step.endsInside;
            if (step.run < stepBytes)
                break;
            continue;
        }
        // Steps stored whole, with no call in between: the constants the
        // masks are made with stay in the vector registers, which a call
        // would take. A line comment where a step stops is taken here too,
        // while the record of line ends has room: it separates like a blank
        // (a blank written just before stands for it) and drops the rest of
        // its line, whose line feed is noted.
        bool stopped = false;
        bool lastBlank = output.at[-1] == outputBlank;
        while (j < length && output.at >= lowest && output.at < highest) {
            LispStep step = lookAtLispStep(text + j, length - j, ends, inside);
            // A step that stops at once (a comment at a line's start, say)
            // stores nothing.
            if (step.run != 0) {
                storeLispStep(step, output, lastBlank);
                noteStepLineEnds(ends, j, step.lineFeeds);
            }
            j += step.run;
            inside = step.endsInside;
            if (step.run == stepBytes)
                continue;
            if (inside || j >= length || !LispCommentOpeners::has(text[j]) || mayOpenInline(text[j + 1])
                || ends.capacity - ends.count <= stepBytes) {
                stopped = true;
                break;
            }
            if (!lastBlank)
                *output.at++ = outputBlank;
            lastBlank = true;
            std::size_t lineFeed = j + scanToFirstOf<'\n'>(text + j);
            noteLineEnd(ends, lineFeed);
            j = lineFeed + 1;
        }
        if (stopped)
            break;
    }
    if (inside) {
        segmenter.inString = true;
        segmenter.escapePending = false;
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
                lisp.afterBar = false;
                return at + 1;
            }
        } else if (at > from ? text[at - 1] == inlineCloserFirst : lisp.afterBar) {
            countSearched(at + 1 - from);
            lisp.afterBar = false;
            lisp.inlineComment = InlineComment::none;
            state.rawText = false;
            return at + 1;
        }
    }
    countSearched(length - from);
    if (length > from)
        lisp.afterBar = text[length - 1] == inlineCloserFirst;
    return length;
}

std::size_t applyLispToLines(RuleState& state, SegmenterState& segmenter, const unsigned char* text,
                             std::size_t length, LineEnds& ends, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    std::size_t j = 0;
    while (j < length) {
        if (lisp.inlineComment == InlineComment::inside) {
            bool full = false;
            j = skipInlineComment(state, text, j, length, ends, full);
            if (full)
                break;
            continue;
        }
        if (!segmenter.inString) {
            j = writeLispRun(text, j, length, ends, segmenter, output);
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
            lisp.inlineComment = InlineComment::inside;
            state.rawText = true;
            lisp.afterBar = false;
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

const CompactionRules lispRules{resetLisp, lispWritesQuotedSegment, applyLispToSegment, handleLispAskedText,
                                applyLispToLines};

extern const Language lispLanguage{
    "SLIMEXPR", &lispRules, "slimexpr '*.lsp' lsx", 80,
    "Compacts every LISP file FILESPEC matches into a copy of the same base\n"
    "name with the extension EXTENSION; with - alone, compacts standard input\n"
    "to standard output.\n\n",
    "\nExamples:\n"
    "  slimexpr -o dist 'src/*.lsp' lsp  copies src/*.lsp into dist, same names\n"
    "  slimexpr - < a.lsp > a.lsx        compacts a.lsp into a.lsx\n",
    &lispTokens};
