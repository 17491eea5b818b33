#include "compact/dcl_rules.h"

#include "compact/language.h"
#include "compact/search_count.h"
#include "compact/string_rule.h"
#include "text/byte_scan.h"
#include "text/text_input.h"
#include "verify/dcl_tokens.h"

#include <cstring>

namespace {

// The classes of bytes the rules act on, each stated once, here; the
// byte-by-byte step and the masks of the 64-byte steps are both made from
// these lists, the worked examples of the rule tests hold every member, and
// the documentation test holds the manual page's lists against the tool.
// Every blank is written as the output blank (compaction_rules.h).
typedef ByteClass<' '> DclBlank;
// A blank after them is dropped.
typedef ByteClass<'{', '}', ':', '='> DclClosers;
// They replace a blank before them.
typedef Joined<DclClosers, ByteClass<';'>> DclReplacers;

// The comment markers: "//" to the end of the line, "/*" to "*/".
constexpr unsigned char commentLead = '/';          // first byte of both openers
constexpr unsigned char lineCommentSecond = '/';
constexpr unsigned char blockCommentSecond = '*';
constexpr unsigned char blockEndFirst = '*';
constexpr unsigned char blockEndSecond = '/';
typedef ByteClass<commentLead> DclCommentLead;

// A blank, or a comment marker standing where a blank would: dropped in the
// first segment of a line and after a closer; otherwise one blank that the
// next byte written may replace. before is what backOverBlank answered.
inline void finishSeparator(bool firstSegment, WrittenLast before, OutputCursor& output)
{
    if (firstSegment || (before.written && DclClosers::has(before.byte)))
        return;
    emitChar(output, outputBlank);
}

inline void writeSeparator(bool firstSegment, OutputCursor& output)
{
    finishSeparator(firstSegment, backOverBlank(output), output);
}

// What the DCL rules carry from one segment and one line to the next, kept
// here on their side of the seam: one file is compacted at a time.
enum class CommentString : unsigned char {
    unknown,
    closes,         // it closes on its line: it hides every "*/" in it
    unterminated,   // it does not: its first "*/" ends the comment
};

struct DclState {
    bool inBlockComment;
    // What became known of a string inside a block comment that reaches the
    // end of a piece.
    CommentString commentString;
    bool starLast;   // an unterminated string's part ended in '*'
};

DclState dcl;

void resetDcl(RuleState& state)
{
    state = RuleState{};
    dcl = DclState{};
}

// The offset of the first "*/" in text[from, to), or to when none; starLast
// says whether the byte before text[from] is a '*'.
std::size_t findBlockEnd(const unsigned char* text, std::size_t from, std::size_t to, bool starLast)
{
    if (starLast && from < to && text[from] == blockEndSecond) {
        countSearched(1);
        return from - 1;
    }
    for (std::size_t at = from; at + 1 < to; ++at) {
        at += findFirstOf<blockEndFirst>(text + at, to - at);
        if (at + 1 < to && text[at + 1] == blockEndSecond) {
            countSearched(at + 2 - from);
            return at;
        }
    }
    countSearched(to - from);
    return to;
}

// Whether a string that is open at the end of the text the pass holds closes
// on its line: scans the rest of the line for a closing quote.
struct LineRest {
    bool escapePending;
    bool closes;
};

bool scanLineRest(void* context, const unsigned char* bytes, std::size_t length, bool cutByNul)
{
    LineRest& rest = *static_cast<LineRest*>(context);
    // The line feed ends the line; the CR of a CR LF before it is no quote.
    std::size_t end = findStringEnd<false>(
        bytes, length, rest.escapePending, [](std::size_t, ByteBlock block) { return maskOf<'\n'>(block); },
        eachBlockNothing);
    if (end < length) {
        countSearched(end + 1);
        rest.closes = StringQuote::has(bytes[end]);
        return true;
    }
    countSearched(length);
    // A NUL ends the line's text.
    return cutByNul;
}

constexpr std::size_t noBlockEnd = SIZE_MAX;

// Inside a block comment, a string that does not close on its line (its
// line's last quoted segment) is looked into, and the first "*/" after its
// opening quote ends the comment. text[0, length) is the string's part at
// hand, from its opening quote when opens is set; starLast says whether the
// part before it ended in '*', and becomes whether this one does. Returns
// the offset just past that "*/", or noBlockEnd.
std::size_t endInOpenString(bool& starLast, const unsigned char* text, std::size_t length, bool opens)
{
    std::size_t from = opens ? 1 : 0;
    std::size_t end = findBlockEnd(text, from, length, starLast && !opens);
    if (end == length) {
        starLast = length > from && text[length - 1] == blockEndFirst;
        return noBlockEnd;
    }
    return end + 2;
}

// Inside a block comment, a string that closes on its line hides every
// "*/" in it, as the comment drops it whole; one that does not is looked
// into (endInOpenString). The text after the "*/" found there is cut into
// segments afresh, as later segments of the line.
SegmentEnd dclLookIntoString(RuleState& state, const unsigned char* segment, std::size_t length, bool newString,
                             bool lineEnds, bool escapePending)
{
    if (newString) {
        dcl.commentString = CommentString::unknown;
        dcl.starLast = false;
    }
    if (dcl.commentString == CommentString::unknown) {
        LineRest rest{escapePending, false};
        bool closes = !lineEnds && scanTextAhead(*state.input, 0, false, scanLineRest, &rest) && rest.closes;
        dcl.commentString = closes ? CommentString::closes : CommentString::unterminated;
    }
    if (dcl.commentString == CommentString::closes)
        return SegmentEnd::lineGoesOn;
    std::size_t end = endInOpenString(dcl.starLast, segment, length, newString);
    if (end == noBlockEnd)
        return SegmentEnd::lineGoesOn;
    dcl.inBlockComment = false;
    state.resumeFrom = end;
    return SegmentEnd::resegment;
}

bool dclWritesQuotedSegment(const RuleState&)
{
    return !dcl.inBlockComment;
}

// Inside a block comment, from text[j] of text[0, length); after is the byte
// that follows text[length - 1] (0 when none is known). Returns the offset
// just past the "*/" that closes the comment (inBlockComment cleared;
// length + 1 when its '/' is after), or of the first string (which the
// comment drops) or line end, or length.
inline std::size_t skipBlockComment(bool& inBlockComment, const unsigned char* text, std::size_t j, std::size_t length,
                             unsigned char after)
{
    std::size_t from = j;
    for (;;) {
        j += findFirstOf(text + j, length - j, Joined<Joined<ByteClass<blockEndFirst>, StringQuote>, LineEndBytes>{});
        countSearched((j < length ? j + 1 : length) - from);
        from = j + 1;
        if (j == length)
            return length;
        unsigned char c = text[j];
        unsigned char next = j + 1 < length ? text[j + 1] : after;
        if (c == blockEndFirst && next == blockEndSecond) {
            inBlockComment = false;
            return j + 2;
        }
        if (StringQuote::has(c) || isLineEnd(c, next))
            return j;
        ++j;
    }
}

enum class DclStep {
    goesOn,
    lineComment,   // the rest of the line is dropped
};

// What is known, before a byte, of the byte written last: what backOverBlank
// answered when the caller has looked back for it already, else nothing
// (notLookedBack), and the step looks back itself.
struct Before {
    bool lookedBack;
    WrittenLast last;
};

constexpr Before notLookedBack{false, WrittenLast{false, 0}};

// The rules for one byte c of unquoted text outside a block comment, next
// being the byte after it (0 when none is known). A comment marker
// separates like a blank; the '*' of "/*" is read again as the first byte
// inside the comment, so "/*/" opens and closes at once.
inline DclStep stepDcl(bool& inBlockComment, bool firstSegment, unsigned char c, unsigned char next, Before before,
                       OutputCursor& output)
{
    if (DclCommentLead::has(c) && (next == lineCommentSecond || next == blockCommentSecond)) {
        writeSeparator(firstSegment, output);
        if (next == lineCommentSecond)
            return DclStep::lineComment;
        inBlockComment = true;
        return DclStep::goesOn;
    }
    if (DclBlank::has(c)) {
        finishSeparator(firstSegment, before.lookedBack ? before.last : backOverBlank(output), output);
        return DclStep::goesOn;
    }
    if (DclReplacers::has(c) && !before.lookedBack)
        backOverBlank(output);
    emitChar(output, c);
    return DclStep::goesOn;
}

SegmentEnd applyDclToSegment(RuleState&, const unsigned char* segment, std::size_t length, bool firstSegment,
                             unsigned char lookahead, OutputFile& file)
{
    // Locals, so that writing a byte cannot be taken to change them.
    OutputCursor output = beginOutput(file);
    bool inBlockComment = dcl.inBlockComment;
    SegmentEnd end = SegmentEnd::lineGoesOn;
    std::size_t j = 0;
    while (j < length) {
        if (inBlockComment) {
            j = skipBlockComment(inBlockComment, segment, j, length, lookahead);
            continue;
        }
        unsigned char next = j + 1 < length ? segment[j + 1] : lookahead;
        if (stepDcl(inBlockComment, firstSegment, segment[j], next, notLookedBack, output) == DclStep::lineComment) {
            end = SegmentEnd::lineEnded;
            break;
        }
        ++j;
    }
    if (j > length)
        end = SegmentEnd::lookaheadTaken;
    dcl.inBlockComment = inBlockComment;
    endOutput(output);
    return end;
}

// One bit per byte of a step.
typedef std::uint64_t StepMask;

// The bytes of a step that the rules treat apart, one bit each.
struct DclBytes {
    StepMask blanks;
    StepMask closers;     // DclClosers: a blank after them is dropped
    StepMask replacers;   // DclReplacers: they replace a blank before them
};

inline DclBytes classifyDcl(const ByteBlocks64& block, StepMask within)
{
    return DclBytes{maskOf(block, DclBlank{}) & within, maskOf(block, DclClosers{}) & within,
                    maskOf(block, DclReplacers{}) & within};
}

// Which bytes of unquoted text the rules keep (bit i for byte i), none of
// them a comment lead or a quote. Blanks here are blanks, line feeds and the carriage
// returns of CR LF pairs; lineFeeds marks the line feeds. In the first
// segment of a line every blank goes, and every line after the first of a
// step begins with its first segment. Elsewhere a run of blanks
// leaves one blank, its last (a line feed becoming a blank), unless the byte
// before the run is a closer or the byte after it a replacer. A run that
// ends its line is stepped back over when the next line begins with a blank
// (steppedBack is set when that is the last byte kept). The byte before a
// run at the start is the one written last, before.
inline StepMask keptDclBytes(const DclBytes& bytes, StepMask within, bool firstSegment, StepMask lineFeeds,
                             WrittenLast before, bool& steppedBack)
{
    StepMask blanks = bytes.blanks;
    StepMask firstFeed = lineFeeds & (StepMask{0} - lineFeeds);
    StepMask collapsing = firstSegment ? 0u : lineFeeds != 0 ? (firstFeed << 1) - 1 : within;
    StepMask collapsedBlanks = blanks & collapsing;
    if (collapsedBlanks == 0)
        return within & ~blanks;
    StepMask lasts = collapsedBlanks & ~(collapsedBlanks >> 1);
    StepMask firsts = collapsedBlanks & ~(collapsedBlanks << 1);
    bool closerBefore = before.written && DclClosers::has(before.byte);
    StepMask afterCloser = firsts & ((bytes.closers << 1) | (closerBefore ? 1u : 0u));
    // Adding the first bit of a run carries past its end: the bit after
    // each run so marked, shifted back onto the run's last blank.
    StepMask closedRuns = lastsOfStartedRuns(collapsedBlanks, afterCloser);
    StepMask keptBlanks = lasts & ~(bytes.replacers >> 1) & ~closedRuns;
    StepMask keep = within & ~(blanks & ~keptBlanks);
    if ((keptBlanks & firstFeed & (blanks >> 1)) != 0) {
        // The line end is written and stepped back over: the next byte
        // written replaces it, but if none follows here it stays for now.
        if ((keep & ~((firstFeed << 1) - 1)) != 0)
            keep &= ~firstFeed;
        else
            steppedBack = true;
    }
    return keep;
}

// Notes the line feeds of a step at text[j] (lineFeeds, not 0). A step
// holds none when the record has no room for a step's worth (stepRun), so
// the first four are written without looking at how many there are, the
// slots past the last one with what the next note writes over: a loop
// whose count changes from step to step is mispredicted at its end.
inline void noteStepLineFeeds(LineEnds& ends, std::size_t j, StepMask lineFeeds)
{
    constexpr unsigned unrolled = 4;
    constexpr StepMask lastBit = StepMask{1} << (stepBytes - 1);
    std::uint32_t* at = ends.offsets + ends.count;
    unsigned feeds = bitCount(lineFeeds);
    for (unsigned slot = 0; slot < unrolled; ++slot) {
        at[slot] = static_cast<std::uint32_t>(j + lowestBitPlace(lineFeeds | lastBit));
        lineFeeds &= lineFeeds - 1;
    }
    ends.count += feeds < unrolled ? feeds : unrolled;
    for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1)
        noteLineEnd(ends, j + lowestBitPlace(lineFeeds));
}

// One step over unquoted text of lines handled at once, from text[j]: up to
// 64 bytes, up to the first comment lead, quote or lone carriage return, and
// when the record of line ends is nearly full up to the first line end, to
// be noted one by one. Returns the bytes handled (stepBytes when the step
// met none of them). Line ends inside the step are noted; firstSegment
// becomes true when one is passed.
inline unsigned writeDclStep(const unsigned char* text, std::size_t j, std::size_t length, bool& firstSegment,
                               LineEnds& ends, OutputCursor& output)
{
    ByteBlocks64 block = loadBlocks64(text + j);
    StepLineEnds lineEnds = lineEndsOfStep(block);
    StepMask lineFeeds = lineEnds.lineFeeds;
    StepMask pairs = lineEnds.pairs;
    StepMask stops = maskOf(block, Joined<DclCommentLead, StringQuote>{}) | (lineEnds.returns & ~pairs);
    unsigned run = stepRun(stops, lineFeeds | lineEnds.returns, ends, length - j);
    if (run == 0)
        return 0;
    StepMask within = run == stepBytes ? ~StepMask{0} : (StepMask{1} << run) - 1;
    lineFeeds &= within;
    pairs &= within;
    DclBytes bytes = classifyDcl(block, within);
    bytes.blanks |= lineFeeds | pairs;
    // Only the first byte looks at what was written: a blank or a replacer
    // steps back over a blank written last.
    bool lookedBack = ((bytes.blanks | bytes.replacers) & 1u) != 0;
    Before before = lookedBack ? Before{true, backOverBlank(output)} : notLookedBack;
    // A second blank behind the one stepped back over would be looked at
    // again: the byte-by-byte step handles that.
    bool twoBlanks = lastIs(before.last, outputBlank) && output.at > output.base && output.at[-1] == outputBlank;
    if (!twoBlanks && output.high <= output.at + 1 && output.limit - output.at >= 2 * stepBytes) {
        bool steppedBack = false;
        StepMask keep = keptDclBytes(bytes, within, firstSegment, lineFeeds, before.last, steppedBack);
        block = asOutputBlanks(block, DclBlank{});
        // Nothing kept leaves a blank stepped back over in place.
        if (keep != 0)
            output.at = storeKept(output.at, block, keep);
        if (steppedBack)
            backOverBlank(output);
        if (lineFeeds != 0)
            firstSegment = true;
    } else {
        // No comment lead stands in the step, so no comment opens.
        bool inBlockComment = false;
        for (unsigned i = 0; i < run; ++i) {
            if ((pairs >> i) & 1u)
                continue;
            unsigned char c = text[j + i];
            // The look-back done already is the first byte's (after a CR,
            // the LF).
            stepDcl(inBlockComment, firstSegment, lineFeedAsBlank(c), text[j + i + 1], before, output);
            before = notLookedBack;
            if (c == '\n')
                firstSegment = true;
        }
    }
    if (lineFeeds != 0)
        noteStepLineFeeds(ends, j, lineFeeds);
    return run;
}

// A string of lines handled at once from its opening quote at text[j] that
// closes within the 64 bytes from its quote and holds no line end: written
// as it stands, looked at and copied 32 bytes at a time (most strings close
// within the first 32, where a step of 64 would cost more than it takes;
// with 32-byte vectors but no 64-byte ones the other way round, below),
// whole blocks copied where that lands only on bytes written over next.
// Returns the bytes it takes, up to and with its closing quote, or 0 when it
// is not such a string (or the output has not the room for the copy):
// passString then takes it.
inline unsigned writeShortString(const unsigned char* text, std::size_t j, OutputCursor& output)
{
    if (output.high > output.at + 1 || output.limit - output.at < 2 * stepBytes)
        return 0;
#if defined(__AVX2__) && !defined(__AVX512BW__)
    // With 32-byte vectors, the 64 bytes looked at side by side in one step
    // cost less than two looks of 32 in turn, whose second waits on the
    // first: the string's end is taken from the step's masks.
    ByteBlocks64 block = loadBlocks64(text + j);
    // The escapes are read from the byte after the opening quote on.
    StepMask quotes = maskOf(block, StringQuote{}) & ~StepMask{1};
    StepMask ends = (quotes & ~escapedBytes<StepMask>(maskOf(block, StringEscape{}), false)) |
                    maskOf(block, LineEndBytes{});
    if (ends == 0)
        return 0;
    unsigned end = lowestBitPlace(ends);
    if (((quotes >> end) & 1u) == 0)
        return 0;
    countSearched(end + 1);
    std::memcpy(output.at, text + j, stepBytes);
    output.at += end + 1;
    return end + 1;
#else
    constexpr unsigned width = sizeof(ByteBlocks);
    bool escapePending = false;
    for (unsigned at = 0; at < stepBytes; at += width) {
        ByteBlocks block = loadBlocks(text + j + at);
        std::uint64_t quotes = maskOf(block, StringQuote{});
        // The opening quote opens, the escapes are read from the byte after it.
        if (at == 0)
            quotes &= ~std::uint64_t{1};
        unsigned end = stringEndIn<std::uint64_t>(quotes, maskOf(block, StringEscape{}),
                                                  maskOf(block, LineEndBytes{}), width, escapePending);
        std::memcpy(output.at + at, text + j + at, width);
        if (end < width) {
            if (((quotes >> end) & 1u) == 0)
                return 0;
            unsigned taken = at + end + 1;
            countSearched(taken);
            output.at += taken;
            return taken;
        }
    }
    return 0;
#endif
}

// Unquoted text of lines handled at once from text[j], up to the first
// string or line comment; returns where it stopped and whether a line comment
// began. firstSegment says whether the text is in the first segment of its
// line, and becomes true when a line end is passed. Line ends inside the
// text are noted; when the record of line ends is nearly full, or a block
// comment holds the line end, the run stops there too and the caller notes
// it.
std::size_t writeDclRun(bool& inBlockComment, const unsigned char* text, std::size_t j, std::size_t length,
                          bool& firstSegment, LineEnds& ends, bool& lineEnded, OutputCursor& output)
{
    while (j < length) {
        if (inBlockComment) {
            j = skipBlockComment(inBlockComment, text, j, length, 0);
            if (inBlockComment)
                return j;
            continue;
        }
        unsigned run = writeDclStep(text, j, length, firstSegment, ends, output);
        j += run;
        if (run == stepBytes)
            continue;
        if (j == length)
            return j;
        if (StringQuote::has(text[j])) {
            // A short string is written here and the text goes on after
            // it, past its line's first segment.
            unsigned taken = writeShortString(text, j, output);
            if (taken == 0)
                return j;
            j += taken;
            firstSegment = false;
            continue;
        }
        if (atLineEnd(text, j))
            return j;
        // A comment lead or a lone carriage return; the line end after a
        // comment lead is a blank.
        DclStep step = stepDcl(inBlockComment, firstSegment, text[j], text[j + 1], notLookedBack, output);
        if (step == DclStep::lineComment) {
            lineEnded = true;
            return j;
        }
        ++j;
    }
    return j;
}

// The lines of text[0, length), from the block comment state given and
// back into it: touches nothing else of the rules, so that it may run on a
// thread beside the pass.
std::size_t compactDclLines(SegmenterState& segmenter, bool& commentOpen, const unsigned char* text,
                            std::size_t length, LineEnds& ends, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    bool inBlockComment = commentOpen;
    std::size_t j = 0;
    // A line that begins inside a string has that string as its first
    // segment.
    bool firstSegment = true;
    while (j < length) {
        std::size_t lineFeed = noLineFeed;
        if (segmenter.inString || StringQuote::has(text[j])) {
            std::size_t quote = j;
            j = passString(text, j, !inBlockComment, segmenter, lineFeed, output);
            firstSegment = lineFeed != noLineFeed;
            if (inBlockComment && lineFeed != noLineFeed) {
                // A string in a comment never goes on from the line before.
                std::size_t lineEnd = lineEndStart(text, quote + 1, lineFeed);
                bool starLast = false;
                std::size_t end = endInOpenString(starLast, text + quote, lineEnd - quote, true);
                if (end != noBlockEnd) {
                    inBlockComment = false;
                    firstSegment = false;
                    j = quote + end;
                    continue;
                }
            }
        } else {
            bool lineComment = false;
            j = writeDclRun(inBlockComment, text, j, length, firstSegment, ends, lineComment, output);
            if (j >= length)
                break;
            if (StringQuote::has(text[j]) && !lineComment)
                continue;
            // The line end stands as a blank, unless a comment holds it.
            if (!lineComment && !inBlockComment)
                writeSeparator(firstSegment, output);
            lineFeed = j + scanToFirstOf<'\n'>(text + j);
            j = lineFeed + 1;
            firstSegment = true;
        }
        if (lineFeed != noLineFeed && noteLineEnd(ends, lineFeed))
            break;
    }
    commentOpen = inBlockComment;
    endOutput(output);
    return j;
}

std::size_t applyDclToLines(RuleState&, SegmenterState& segmenter, const unsigned char* text,
                            std::size_t length, LineEnds& ends, OutputFile& file)
{
    return compactDclLines(segmenter, dcl.inBlockComment, text, length, ends, file);
}

// A line with no quote and no comment lead that begins with none open is
// its first segment whole: every blank and its line end go, every other
// byte stays.
int dclLineLeaves(const unsigned char* line, std::size_t length)
{
    if (findFirstOf(line, length, Joined<DclCommentLead, StringQuote>{}) < length)
        return -1;
    std::size_t end = lineEndStart(line, 0, length - 1);
    while (end > 0 && DclBlank::has(line[end - 1]))
        --end;
    return end > 0 ? line[end - 1] : -1;
}

bool dclCommentOpen()
{
    return dcl.inBlockComment;
}

void setDclCommentOpen(bool open)
{
    dcl.inBlockComment = open;
}

// The DCL rules never ask for raw text; they look into the strings they
// drop.
SegmentEnd handleDclAskedText(RuleState& state, const HandedText& text, OutputFile&)
{
    if (text.kind == TextKind::droppedString)
        return dclLookIntoString(state, text.bytes, text.length, text.newString, text.lineEnds, text.escapePending);
    return SegmentEnd::lineGoesOn;
}

} // namespace

const CompactionRules dclRules{resetDcl,        dclWritesQuotedSegment, applyDclToSegment, handleDclAskedText,
                               applyDclToLines, compactDclLines,        dclCommentOpen,    setDclCommentOpen,
                               dclLineLeaves};

extern const Language dclLanguage{
    "SLIMDLG", &dclRules, "slimdlg '*.dcl' dcx", 81,
    "Compacts every DCL dialog file FILESPEC matches into a copy of the same\n"
    "base name with the extension EXTENSION; with - alone, compacts standard\n"
    "input to standard output.\n\n",
    "\nExamples:\n"
    "  slimdlg -o dist 'src/*.dcl' dcl   copies src/*.dcl into dist, same names\n"
    "  slimdlg - < a.dcl > a.dcx         compacts a.dcl into a.dcx\n",
    &dclTokens};
