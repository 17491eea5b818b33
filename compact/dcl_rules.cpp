#include "compact/dcl_rules.h"

#include "platform/byte_scan.h"

#include <cstring>

namespace {

// A blank, or a comment marker standing where a blank would: dropped in the
// first segment of a line and after '{', '}', ':' and '='; otherwise one
// blank that the next byte written may replace.
inline bool dropsBlankAfter(int byte)
{
    return byte == '{' || byte == '}' || byte == ':' || byte == '=';
}

// The second half of a separator, once backOverBlank has said what was
// written before it.
inline void finishSeparator(unsigned index, int before, OutputCursor& output)
{
    if (index == 0 || dropsBlankAfter(before))
        return;
    emitChar(output, ' ');
}

inline void writeSeparator(unsigned index, OutputCursor& output)
{
    finishSeparator(index, backOverBlank(output), output);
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
        if (inBlockComment) {
            // Only a '*' can end the comment.
            const void* star = std::memchr(segment + j, '*', length - j);
            if (star == nullptr)
                return SegmentEnd::lineGoesOn;
            j = static_cast<std::size_t>(static_cast<const unsigned char*>(star) - segment);
            if ((j + 1 < length ? segment[j + 1] : lookahead) == '/') {
                inBlockComment = false;
                if (j + 1 == length)
                    return SegmentEnd::lookaheadTaken;
                ++j;
            }
            continue;
        }
        unsigned char c = segment[j];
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
            // A further blank of the run would find what this one found and
            // do the same, unless this one stepped back onto another blank.
            if (output.at > output.base && output.at[-1] != ' ')
                while (j + 1 < length && segment[j + 1] == ' ')
                    ++j;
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
            // A run of bytes copied unchanged, sixteen at a time where it
            // can. Bytes stored past the run lie beyond the end of the
            // output, and the next bytes written replace them.
            if (j + 16 <= length && output.at >= output.high && output.limit - output.at >= 16) {
                ByteBlock block = loadBlock(segment + j);
                storeBlock(output.at, block);
                unsigned plain = firstOf<' ', '/', ':', ';', '{', '}', '='>(block);
                output.at += plain;
                j += plain - 1;
                break;
            }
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

// Inside a block comment, from text[j] in lines handled at once: the
// offset just past the "*/" that closes it (inBlockComment cleared), or of
// the first '"' (a string, which the comment drops) or line end.
std::size_t skipBlockComment(bool& inBlockComment, const unsigned char* text, std::size_t j)
{
    for (;;) {
        j += scanToFirstOf<'*', '"', '\n', '\r'>(text + j);
        unsigned char c = text[j];
        if (c == '"' || atLineEnd(text, j))
            return j;
        // The line end is a blank, never the '/'.
        if (c == '*' && text[j + 1] == '/') {
            inBlockComment = false;
            return j + 2;
        }
        ++j;
    }
}

// The rules for one byte of unquoted text other than '/' and '"'. before is
// what backOverBlank answered when it has already been called for the byte.
inline void compactDclByte(unsigned char c, unsigned index, bool lookedBack, int before, OutputCursor& output)
{
    switch (c) {
    case ' ':
        finishSeparator(index, lookedBack ? before : backOverBlank(output), output);
        break;
    case ':':
    case ';':
    case '{':
    case '}':
    case '=':
        if (!lookedBack)
            backOverBlank(output);
        emitChar(output, c);
        break;
    default:
        emitChar(output, c);
        break;
    }
}

// Bytes looked at in one step.
constexpr unsigned stepBytes = 64;

// One bit per byte of a step.
typedef std::uint64_t StepMask;

// The bytes of a step that the rules treat apart, one bit each.
struct DclBytes {
    StepMask blanks;
    StepMask closers;     // "{}:=": a blank after them is dropped
    StepMask replacers;   // ":;{}=": they replace a blank before them
};

inline DclBytes classifyDcl(const ByteBlocks64& block, StepMask within)
{
    StepMask closers = maskOf<'{', '}', ':', '='>(block) & within;
    return DclBytes{maskOf<' '>(block) & within, closers, closers | (maskOf<';'>(block) & within)};
}

// Which bytes of unquoted text the rules keep (bit i for byte i), none of
// them '/' or '"'. Blanks here are blanks, line feeds and the carriage
// returns of CR LF pairs; lineFeeds marks the line feeds. In the first
// segment of a line every blank goes, and every line after the first of a
// step begins with its first segment. Elsewhere a run of blanks
// leaves one blank, its last (a line feed becoming a blank), unless the byte
// before the run is a closer or the byte after it a replacer. A run that
// ends its line is stepped back over when the next line begins with a blank
// (steppedBack is set when that is the last byte kept). The byte before a
// run at the start is the one written last, before.
inline StepMask keptDclBytes(const DclBytes& bytes, StepMask within, unsigned index, StepMask lineFeeds, int before,
                             bool& steppedBack)
{
    StepMask blanks = bytes.blanks;
    StepMask firstFeed = lineFeeds & (StepMask{0} - lineFeeds);
    StepMask going = index == 0 ? 0u : lineFeeds != 0 ? (firstFeed << 1) - 1 : within;
    StepMask tail = blanks & going;
    if (tail == 0)
        return within & ~blanks;
    StepMask lasts = tail & ~(tail >> 1);
    StepMask firsts = tail & ~(tail << 1);
    StepMask afterCloser = firsts & ((bytes.closers << 1) | (dropsBlankAfter(before) ? 1u : 0u));
    // Adding the first bit of a run carries past its end: the bit after
    // each run so marked, shifted back onto the run's last blank.
    typedef unsigned __int128 WideMask;
    StepMask closedRuns = static_cast<StepMask>(((WideMask{tail} + afterCloser) & ~WideMask{tail}) >> 1);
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

// Unquoted text of lines handled at once from text[j], up to the first '"'
// or line comment; returns where it stopped and whether a line comment
// began. index is that of the segment the text is in, and becomes 0 when a
// line end is passed. Line ends inside the text are noted; when the record
// of line ends is nearly full, or a block comment holds the line end, the
// run stops there too and the caller notes it.
std::size_t compactDclRun(bool& inBlockComment, const unsigned char* text, std::size_t j, std::size_t length,
                          unsigned& index, LineEnds& ends, bool& lineEnded, OutputCursor& output)
{
    while (j < length) {
        if (inBlockComment) {
            j = skipBlockComment(inBlockComment, text, j);
            if (inBlockComment)
                return j;
            continue;
        }
        ByteBlocks64 block = loadBlocks64(text + j);
        StepMask lineFeeds = maskOf<'\n'>(block);
        StepMask returns = maskOf<'\r'>(block);
        StepMask pairs = returns & (lineFeeds >> 1);
        StepMask stops = maskOf<'/', '"'>(block) | (returns & ~pairs);
        if (ends.capacity - ends.count <= stepBytes)
            stops |= lineFeeds | returns;
        unsigned run = stops != 0 ? static_cast<unsigned>(__builtin_ctzll(stops)) : stepBytes;
        if (run > length - j)
            run = static_cast<unsigned>(length - j);
        if (run > 0) {
            StepMask within = run == stepBytes ? ~StepMask{0} : (StepMask{1} << run) - 1;
            lineFeeds &= within;
            pairs &= within;
            DclBytes bytes = classifyDcl(block, within);
            bytes.blanks |= lineFeeds | pairs;
            // Only the first byte looks at what was written: a blank or a
            // replacer steps back over a blank written last.
            bool lookedBack = ((bytes.blanks | bytes.replacers) & 1u) != 0;
            int before = lookedBack ? backOverBlank(output) : 0;
            // A second blank behind the one stepped back over would be
            // looked at again: the byte-by-byte path handles that.
            bool twoBlanks = before == ' ' && output.at > output.base && output.at[-1] == ' ';
            if (!twoBlanks && output.high <= output.at + 1 && output.limit - output.at >= 2 * stepBytes) {
                bool steppedBack = false;
                StepMask keep = keptDclBytes(bytes, within, index, lineFeeds, before, steppedBack);
                block = replaceBytes(block, '\n', ' ');
                // Nothing kept leaves a blank stepped back over in place.
                if (keep != 0)
                    output.at = storeKept(output.at, block, keep);
                if (steppedBack)
                    backOverBlank(output);
                if (lineFeeds != 0)
                    index = 0;
            } else {
                for (unsigned i = 0; i < run; ++i) {
                    if ((pairs >> i) & 1u)
                        continue;
                    unsigned char c = text[j + i];
                    compactDclByte(c == '\n' ? ' ' : c, index, lookedBack, before, output);
                    lookedBack = false;
                    if (c == '\n')
                        index = 0;
                }
            }
            while (lineFeeds != 0) {
                noteLineEnd(ends, j + static_cast<unsigned>(__builtin_ctzll(lineFeeds)));
                lineFeeds &= lineFeeds - 1;
            }
            j += run;
            if (run == stepBytes)
                continue;
        }
        if (j == length)
            return j;
        unsigned char c = text[j];
        if (c == '"' || atLineEnd(text, j))
            return j;
        if (c == '\r') {
            // A lone carriage return is a byte like a letter.
            emitChar(output, c);
            ++j;
            continue;
        }
        // A '/'; the line end after it is a blank.
        unsigned char next = text[j + 1];
        if (next == '/') {
            writeSeparator(index, output);
            lineEnded = true;
            return j;
        }
        if (next == '*') {
            // The '*' is read again as the first byte inside the comment,
            // so "/*/" opens and closes at once.
            writeSeparator(index, output);
            inBlockComment = true;
        } else {
            emitChar(output, '/');
        }
        ++j;
    }
    return j;
}

std::size_t compactDclLines(RuleState& state, SegmenterState& segmenter, const unsigned char* text,
                            std::size_t length, LineEnds& ends, OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    bool inBlockComment = state.inBlockComment;
    std::size_t j = 0;
    // Only a segment that begins its line has index 0: a line that begins
    // inside a string has that string as its first segment.
    unsigned index = 0;
    while (j < length) {
        std::size_t lineFeed = noLineFeed;
        if (segmenter.inString || text[j] == '"') {
            j = passString(text, j, !inBlockComment, segmenter, lineFeed, output);
            index = lineFeed == noLineFeed ? 1 : 0;
        } else {
            bool lineComment = false;
            j = compactDclRun(inBlockComment, text, j, length, index, ends, lineComment, output);
            if (j >= length)
                break;
            if (text[j] == '"' && !lineComment)
                continue;
            // The line end stands as a blank, unless a comment holds it.
            if (!lineComment && !inBlockComment)
                writeSeparator(index, output);
            lineFeed = j + scanToFirstOf<'\n'>(text + j);
            j = lineFeed + 1;
            index = 0;
        }
        if (lineFeed != noLineFeed && noteLineEnd(ends, lineFeed))
            break;
    }
    state.inBlockComment = inBlockComment;
    endOutput(output);
    return j;
}

} // namespace

const CompactionRules dclRules{resetDcl, dclWritesQuotedSegment, compactDclSegment, compactDclLines};
