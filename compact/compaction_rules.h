// The seam between the compaction pass and a language's rule set, and the
// two output steps every rule set uses.
//
// Each tool is built with exactly one rule set; the test binary can run the
// pass with any.
#pragma once

#include "compact/search_count.h"
#include "compact/segmenter.h"
#include "compact/string_rule.h"
#include "platform/output_file.h"
#include "text/byte_scan.h"
#include "text/text_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The blank every rule set writes: for a run of blanks it keeps, for a line
// end outside strings, which counts as a blank, and for a comment that
// separates like one. Whatever bytes a language counts as blanks, it writes
// this one, and this is the one backOverBlank steps back over.
constexpr unsigned char outputBlank = ' ';

// A line feed outside strings, as the rules read it: a blank.
inline unsigned char lineFeedAsBlank(unsigned char c)
{
    return c == '\n' ? outputBlank : c;
}

// The block of a step as it is written: every line feed, and every byte of
// the class Blank outside the strings that quoted marks, as the output
// blank (a step's strings hold no line end). Worked out when the class is
// known: a class of the output blank alone costs the line feeds only.
template <unsigned char... Blank>
inline ByteBlocks64 asOutputBlanks(ByteBlocks64 block, ByteClass<Blank...>, std::uint64_t quoted = 0)
{
    block = replaceBytes(block, '\n', outputBlank);
    if constexpr (((Blank != outputBlank) || ...)) {
        std::uint64_t others = 0;
        ((others |= Blank == outputBlank ? 0 : maskOf<Blank>(block)), ...);
        others &= ~quoted;
        if (others != 0) {
            unsigned char bytes[sizeof block];
            std::memcpy(bytes, &block, sizeof block);
            for (; others != 0; others &= others - 1)
                bytes[lowestBitPlace(others)] = outputBlank;
            block = loadBlocks64(bytes);
        }
    }
    return block;
}

// What the pass and a rule set carry between them from one segment and one
// line to the next. What a rule set carries for itself alone stays on its
// side, in its rules file.
struct RuleState {
    // The pass hands the rest of the text raw, not cut into segments
    // (TextKind::raw), while this is set: text in which quotes open no
    // string, so the rules alone know where it ends.
    bool rawText;
    // After a segment or raw text answered resegment: where in it the text
    // goes on (raw while rawText is set, else cut into segments afresh).
    std::size_t resumeFrom;
    // Where the text goes on after what the rules are given: in input, from
    // its next unread byte (the piece path; cutByNul: those bytes are the
    // rest of a line after a NUL, which is not text) or past the whole
    // lines given.
    TextInput* input;
    bool cutByNul;
};

// Where the lines handled at once end: the offset of each line feed.
struct LineEnds {
    std::uint32_t* offsets;
    std::size_t capacity;
    std::size_t count;
};

// Notes a line feed; true when that fills the record.
inline bool noteLineEnd(LineEnds& ends, std::size_t lineFeed)
{
    ends.offsets[ends.count++] = static_cast<std::uint32_t>(lineFeed);
    return ends.count == ends.capacity;
}

// Bytes looked at in one step of lines handled at once.
constexpr unsigned stepBytes = 64;

// How many bytes of a step the rules take at once: those before its first
// stop (bit i for byte i), and no more than are left. When the record of
// line ends is nearly full, the line ends (lineEnds) stop the step too, to
// be noted one by one.
inline unsigned stepRun(std::uint64_t stops, std::uint64_t lineEnds, const LineEnds& ends, std::size_t left)
{
    if (ends.capacity - ends.count <= stepBytes)
        stops |= lineEnds;
    unsigned run = stops != 0 ? lowestBitPlace(stops) : stepBytes;
    return run > left ? static_cast<unsigned>(left) : run;
}

enum class SegmentEnd {
    lineGoesOn,
    lineEnded,        // a line comment began: the rest of the line is dropped
    lookaheadTaken,   // the rule used the lookahead byte up as well
    resegment,        // the text goes on at state.resumeFrom, raw or cut afresh
};

// What else than segments the pass hands a rule set that asks for it
// (handleAskedText).
enum class TextKind : unsigned char {
    // The rest of a piece, not cut into segments, while state.rawText is set.
    // The rules answer resegment with state.resumeFrom where the text goes on
    // (raw still, or cut into segments when they cleared rawText; length
    // when all was used), or lineEnded.
    raw,
    // A quoted segment the rules drop (writesQuotedSegment said no) that is
    // still open at the end of its piece. The rules answer resegment when the
    // text after state.resumeFrom in it is to be cut into segments afresh,
    // else lineGoesOn (dropped whole).
    droppedString,
};

struct HandedText {
    TextKind kind;
    const unsigned char* bytes;
    std::size_t length;
    // A dropped string: newString when it begins in this piece (else it goes
    // on from the piece before), lineEnds when the line's text ends with the
    // piece, escapePending whether the next byte is escaped.
    bool newString;
    bool lineEnds;
    bool escapePending;
};

struct CompactionRules {
    // Puts the state into its starting condition; called once per file.
    void (*resetRules)(RuleState& state);
    // Whether the pass writes the next quoted segment whole, or drops it.
    bool (*writesQuotedSegment)(const RuleState& state);
    // Handles one unquoted segment of length bytes (its line feed, if it had
    // one, already turned into a blank). firstSegment is set for the first
    // segment of its line. lookahead is the byte that follows the segment
    // in the same segment when the line was read in pieces and the segment
    // goes on in the next piece, else 0: a rule that looks at the next byte
    // sees it there, and answers lookaheadTaken if it consumed it. Called
    // for every segment, so it takes its facts as arguments, each in a
    // register, and shares no frame with the rarer text below.
    SegmentEnd (*handleSegment)(RuleState& state, const unsigned char* segment, std::size_t length,
                                bool firstSegment, unsigned char lookahead, OutputFile& output);
    // Handles the text a rule set asks for beside segments: raw text (it
    // set state.rawText), or a dropped string open at the end of its piece
    // (HandedText). Null when the rule set asks for neither.
    SegmentEnd (*handleAskedText)(RuleState& state, const HandedText& text, OutputFile& output);
    // Handles whole lines at once, where they lie in the input block:
    // text[0, length) is a run of lines, each ending in a line feed, with no
    // NUL; a carriage return right before a line feed is the CR of a CR LF
    // and not text, any other is a byte like a letter. Begins in the
    // segmenter state given (inside a string or not) and leaves there the
    // state the next line begins with. Notes the offset of every line feed
    // in ends and stops after the line that fills it; returns the bytes
    // used, up to and with the last line feed noted. The output is exactly
    // what cutting each line into segments and handing them to the two
    // operations above gives; doing it in one sweep, with no copy and
    // nothing to do per line but the line end, is what keeps the pass near
    // the speed of a plain copy. Up to textSpanSlack bytes past the end may
    // be read. The output buffer has room for length + 128 bytes. Null when
    // the rule set has no such shortcut: the pass then always goes segment
    // by segment.
    std::size_t (*handleLines)(RuleState& state, SegmenterState& segmenter, const unsigned char* text,
                               std::size_t length, LineEnds& ends, OutputFile& output);
    // Handles whole lines as handleLines does, but on a thread beside the
    // pass, from a line start at which no comment is open (commentOpen
    // clear) and no string (the segmenter's): it touches nothing but what
    // it is given, and leaves in commentOpen whether a comment is open at
    // its end. Null where the rules carry more than that from line to line:
    // every line is then handled on the pass's thread.
    std::size_t (*handleLinesBeside)(SegmenterState& segmenter, bool& commentOpen, const unsigned char* text,
                                     std::size_t length, LineEnds& ends, OutputFile& output) = nullptr;
    // Whether a comment is open, as the rules carry it to the next line,
    // and setting it: with handleLinesBeside.
    bool (*commentOpen)() = nullptr;
    void (*setCommentOpen)(bool open) = nullptr;
    // The byte the line text[0, length) (with its line feed) leaves written
    // last when it begins with no comment and no string open and ends so,
    // where that is sure from the line alone and no blank; else -1.
    int (*lineLeaves)(const unsigned char* line, std::size_t length) = nullptr;
};

// The output as a rule set sees it while it handles one segment: a copy of
// the output file's buffer pointers. Kept in a local whose address never
// escapes (the slow paths take and give it by value), it stays in
// registers; otherwise every byte written could be the pointer itself.
// Take it with beginOutput, give it back with endOutput before returning.
struct OutputCursor {
    unsigned char* at;
    unsigned char* limit;
    unsigned char* base;
    unsigned char* high;
    OutputFile* file;
};

// The byte written last, as a look back found it; written is false when
// nothing has been written yet (or reading it back failed).
struct WrittenLast {
    bool written;
    unsigned char byte;
};

// Whether a look back found byte c written last.
inline bool lastIs(WrittenLast last, unsigned char c)
{
    return last.written && last.byte == c;
}

struct LookBack {
    OutputCursor cursor;
    WrittenLast last;
};

inline OutputCursor beginOutput(OutputFile& output)
{
    return OutputCursor{output.at, output.limit, output.base, output.high, &output};
}

inline void endOutput(const OutputCursor& cursor)
{
    cursor.file->at = cursor.at;
    cursor.file->high = cursor.high;
}

OutputCursor emitCharSlow(OutputCursor cursor, unsigned char byte);
OutputCursor emitBytesSlow(OutputCursor cursor, const unsigned char* bytes, std::size_t length);
LookBack backOverBlankSlow(OutputCursor cursor);

// Writes one byte at the current position, replacing the byte there if
// backOverBlank has stepped back.
inline void emitChar(OutputCursor& cursor, unsigned char byte)
{
    if (cursor.at < cursor.limit)
        *cursor.at++ = byte;
    else
        cursor = emitCharSlow(cursor, byte);
}

// Looks at the last byte written and steps back over it if it is the output
// blank, so that the next byte written replaces it. Returns what it found.
inline WrittenLast backOverBlank(OutputCursor& cursor)
{
    if (cursor.at > cursor.base) {
        unsigned char last = cursor.at[-1];
        if (last == outputBlank) {
            if (cursor.at > cursor.high)
                cursor.high = cursor.at;
            --cursor.at;
        }
        return WrittenLast{true, last};
    }
    LookBack step = backOverBlankSlow(cursor);
    cursor = step.cursor;
    return step.last;
}

// Writes length bytes at the current position.
inline void emitBytes(OutputCursor& cursor, const unsigned char* bytes, std::size_t length)
{
    if (static_cast<std::size_t>(cursor.limit - cursor.at) >= length) {
        std::memcpy(cursor.at, bytes, length);
        cursor.at += length;
    } else {
        cursor = emitBytesSlow(cursor, bytes, length);
    }
}

// The quoted segment that begins at text[at] in lines handled at once (its
// opening quote, or the first byte of a line that began inside a string):
// written unchanged when write is set, else dropped. It ends just past its
// closing quote, or with its line: a string still open at the end of a line
// takes its line feed (a CR LF written as a line feed) and goes on in the
// next line, unless it was dropped, which ends it there. Returns where the
// text goes on; lineFeed is then the offset of the line feed when the line
// ended, else noLineFeed.
constexpr std::size_t noLineFeed = SIZE_MAX;

inline std::size_t passString(const unsigned char* text, std::size_t at, bool write, SegmenterState& segmenter,
                              std::size_t& lineFeed, OutputCursor& cursor)
{
    std::size_t begin = at;
    if (!segmenter.inString) {
        segmenter.inString = true;
        segmenter.escapePending = false;
        ++at;
    }
    // A written string is copied sixteen bytes at a time while it is
    // scanned, where that lands only on bytes written over next; the output
    // of lines handled at once never outgrows the room.
    bool copying = write && cursor.high <= cursor.at + 1 && cursor.limit - cursor.at >= 64;
    if (copying)
        cursor.at[0] = text[begin];
    const unsigned char* inside = text + at;
    unsigned char* copyTo = cursor.at + (at - begin);
    at += findStringEnd<true>(
        inside, SIZE_MAX, segmenter.escapePending,
        [inside](std::size_t offset, ByteBlock block) { return lineEndMask(inside + offset, block); },
        [copying, copyTo](std::size_t offset, ByteBlock block) {
            if (copying)
                storeBlock(copyTo + offset, block);
        });
    std::size_t size = at - begin;
    countSearched(size + 1);
    if (StringQuote::has(text[at])) {
        segmenter.inString = false;
        lineFeed = noLineFeed;
        ++size;
        ++at;
    } else {
        // The line ends inside the string; at is its line end.
        lineFeed = lineFeedOf(text, at);
        if (!write)
            segmenter = SegmenterState{};
    }
    if (copying)
        cursor.at += size;
    else if (write)
        emitBytes(cursor, text + begin, size);
    if (lineFeed == noLineFeed)
        return at;
    if (write)
        emitChar(cursor, '\n');
    return lineFeed + 1;
}
