#include "compact/compaction_pass.h"

#include "compact/search_count.h"
#include "compact/segmenter.h"
#include "console/progress.h"
#include "platform/standard_output.h"
#include "platform/thread_signals.h"
#include "text/helper_thread.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(SLIM_COUNT_SEARCHES)
thread_local std::uint64_t bytesSearched = 0;
#endif

std::uint64_t linesJoinedBeside = 0;

namespace {

// Lines compacted at once before their figures are shown.
constexpr std::size_t lineEndsNoted = 4096;

constexpr unsigned char lineFeed = 0x0A;

// What a line carries from one piece to the next.
struct LineState {
    bool dropping;        // a line comment or a NUL has ended the line's text
    bool segmentGoesOn;   // this piece's first segment continues the last one
    bool skipFirstByte;   // the rules took this piece's first byte as lookahead
    bool stringDropped;   // the string open at the end was dropped, with a
                          // comment or by the rules: it ends with the line
    bool numbered;        // a segment of this line has been handled
    bool firstSegment;    // the latest segment is the first of the line
};

struct Pass {
    const CompactionRules& rules;
    const PassLimits& limits;
    RuleState ruleState;
    SegmenterState segmenter;
    LineState line;
    unsigned char* table;
    std::size_t* lengths;
    OutputFile& output;
    // After a half compacted beside that could not join, the next runs of
    // lines go whole on the pass's thread, more of them after each such
    // half in a row: in text whose comments span many lines, most would not.
    unsigned linesWholeAhead = 0;
    unsigned besideMissed = 0;
    // The bytes and the lines of the last run of lines taken at once: where
    // the lines are short, the first half ends before its record of line
    // ends fills.
    std::size_t lastRunBytes = 0;
    std::size_t lastRunLines = 0;
};

// Writes the text of one piece, line[0, length). next is the byte the next
// piece begins with when this piece ends in the middle of its line, else -1.
void writePieceText(Pass& pass, unsigned char* text, std::size_t length, int next)
{
    LineState& line = pass.line;
    bool startedInString = pass.segmenter.inString;
    bool firstBatch = true;
    bool lookaheadTaken = false;
    bool lastQuoted = false;
    bool lastRecut = false;   // the text after the last segment handed was cut again
    bool cutAgain = false;   // the rules have had some of the text cut afresh
    pass.segmenter.resumeAt = 0;
    while (pass.segmenter.resumeAt < length) {
        // Where the text goes on is only known to the rules while they take
        // it raw (a comment in which quotes open no string), and where they
        // stop it is cut into segments afresh.
        std::size_t at = pass.segmenter.resumeAt;
        if (pass.ruleState.rawText) {
            HandedText raw{TextKind::raw, text + at, length - at, false, false, false};
            if (pass.rules.handleAskedText(pass.ruleState, raw, pass.output) == SegmentEnd::lineEnded) {
                line.dropping = true;
                line.stringDropped = true;
                return;
            }
            pass.segmenter = SegmenterState{false, false, at + pass.ruleState.resumeFrom};
            firstBatch = false;
            lastRecut = true;
            cutAgain = true;
            continue;
        }
        // Once the rules have had the text cut afresh, they may do so again
        // at any segment: the rest is cut a segment at a time, so that no
        // cut is thrown away with the rest of the piece behind it.
        unsigned slots = cutAgain ? 1u : pass.limits.slotCount;
        unsigned count = splitSegments(text, length, pass.table, slots, pass.limits.slotWidth,
                                       pass.segmenter, pass.lengths);
        for (unsigned k = 0; k < count; ++k, at += pass.lengths[k - 1]) {
            unsigned char* slot = pass.table + static_cast<std::size_t>(k) * pass.limits.slotWidth;
            std::size_t size = pass.lengths[k];
            bool first = firstBatch && k == 0;
            lastRecut = false;
            bool continued = first && line.segmentGoesOn;
            if (!continued) {
                line.firstSegment = !line.numbered;
                line.numbered = true;
            }
            lastQuoted = (first && startedInString) || StringQuote::has(slot[0]);
            if (lastQuoted) {
                // A line feed inside a string is part of the string.
                line.stringDropped = !pass.rules.writesQuotedSegment(pass.ruleState);
                if (!line.stringDropped)
                    writeOutputBytes(pass.output, slot, size);
                bool openAtEnd = k + 1 == count && pass.segmenter.resumeAt >= length && pass.segmenter.inString;
                HandedText dropped{TextKind::droppedString, slot, size, !(first && startedInString), next < 0,
                                   pass.segmenter.escapePending};
                if (line.stringDropped && openAtEnd && pass.rules.handleAskedText != nullptr
                    && pass.rules.handleAskedText(pass.ruleState, dropped, pass.output) == SegmentEnd::resegment) {
                    pass.segmenter = SegmenterState{false, false, at + pass.ruleState.resumeFrom};
                    lastRecut = true;
                    cutAgain = true;
                    break;
                }
                continue;
            }
            if (size > 0)
                slot[size - 1] = lineFeedAsBlank(slot[size - 1]);
            const unsigned char* from = slot;
            if (continued && line.skipFirstByte && size > 0) {
                ++from;
                --size;
            }
            unsigned char lookahead = 0;
            bool last = k + 1 == count && pass.segmenter.resumeAt >= length;
            if (last && next > 0 && !StringQuote::has(static_cast<unsigned char>(next)))
                lookahead = lineFeedAsBlank(static_cast<unsigned char>(next));
            SegmentEnd end = pass.rules.handleSegment(pass.ruleState, from, size, line.firstSegment, lookahead,
                                                      pass.output);
            if (end == SegmentEnd::lineEnded) {
                line.dropping = true;
                line.stringDropped = true;
                return;
            }
            if (end == SegmentEnd::lookaheadTaken)
                lookaheadTaken = true;
            if (end == SegmentEnd::resegment) {
                pass.segmenter = SegmenterState{false, false, at + static_cast<std::size_t>(from - slot)
                                                                  + pass.ruleState.resumeFrom};
                lastRecut = true;
                cutAgain = true;
                break;
            }
        }
        firstBatch = false;
    }
    line.skipFirstByte = lookaheadTaken;
    line.segmentGoesOn =
        next > 0 && !lastRecut && (pass.segmenter.inString || (!lastQuoted && !StringQuote::has(static_cast<unsigned char>(next))));
}

// got bytes were read, the first length of them before any NUL.
void takePiece(Pass& pass, unsigned char* piece, std::size_t got, std::size_t length, TextInput& input)
{
    LineState& line = pass.line;
    bool endsLine = piece[got - 1] == lineFeed;
    if (!line.dropping) {
        bool cutByNul = length < got;
        int next = cutByNul || endsLine ? -1 : peekTextByte(input);
        pass.ruleState.input = &input;
        pass.ruleState.cutByNul = cutByNul && !endsLine;
        if (length > 0)
            writePieceText(pass, piece, length, next);
        if (cutByNul)
            line.dropping = true;
    }
    if (!endsLine)
        return;
    // A string left open at the end of a line goes on in the next line, but
    // not one dropped with a comment: that one ended there. A line whose
    // text a NUL ended before it began leaves the string as it was.
    if (pass.segmenter.inString && line.stringDropped)
        pass.segmenter = SegmenterState{};
    line = LineState{};
}

// How many bytes of whole lines the pass takes at once: as many as cannot
// fill the output buffer, so that a failing write still shows after the
// same figure as when the lines go piece by piece. The output of a line is
// never longer than its text, and a step of the rules stores up to 64 bytes
// past the end of what it keeps (where it has room for twice that).
std::size_t roomForLines(const OutputFile& output)
{
    constexpr std::size_t storedPast = 128;
    std::size_t room = static_cast<std::size_t>(output.limit - output.at);
    return room > storedPast ? room - storedPast : 0;
}

// A full output buffer goes to a thread of its own to be written while the
// pass goes on. Whether that write failed is known only later, but a failing
// write must show after the same figure as one made at once: what is
// printed after the pass has handed a buffer over stays in the console's
// buffer until the write is known to be good, and is taken back when it
// failed.
//
// When the console's buffer runs short, what was printed before the write
// out was handed over goes out, and the pass waits for the write only where
// the figures printed since fill the buffer. Where they do so many times
// while the output fills one buffer (many lines that leave little output),
// a handed write is waited for soon after it was handed over, and the
// writing thread costs the pass more than it takes off it: such output is
// written on the pass's own thread. Many: more than once in every 32 KiB
// of output, on the whole of the file so far; figures of lines that leave
// the output half their text fill it once in several buffers.
constexpr std::int64_t outputBytesPerConsoleFill = 32 << 10;

struct HandedWrite {
    std::uint32_t handOffs = 0;   // the output's hand-offs as last seen
    std::size_t printedBefore = 0;
    std::int64_t consoleFills = 0;   // the console's buffer found full before printing
};

// After a piece or lines: a buffer handed over in them is noted, with where
// printing stood when it was.
void noteHandOff(Pass& pass, HandedWrite& handed)
{
    if (pass.output.handOffs != handed.handOffs) {
        handed.handOffs = pass.output.handOffs;
        handed.printedBefore = printedMark();
    }
}

// Before up to bytes are printed: where the console's buffer has no room
// for them while a handed write is out, and sending what that write can no
// longer take back leaves too little, the write is waited for. False when
// a write has failed.
bool readyToPrint(Pass& pass, HandedWrite& handed, std::size_t bytes)
{
    if (printRoom() >= bytes)
        return !pass.output.failed;
    // What was printed before the write that is out was handed over stays,
    // whatever that write gives: it goes out now, and the room it leaves
    // mostly takes the figures without waiting for the write. A write handed
    // over in the lines just done, not noted yet, was handed over after all
    // that is printed. (A failed write has its figures taken back instead.)
    if (pass.output.writeHanded && !pass.output.failed) {
        std::size_t settled = handed.handOffs == pass.output.handOffs ? handed.printedBefore : printedMark();
        if (settled > 0) {
            sendPrintsBefore(settled);
            handed.printedBefore = 0;
            if (printRoom() >= bytes)
                return true;
        }
    }
    ++handed.consoleFills;
    pass.output.writesAtOnce = handed.consoleFills * outputBytesPerConsoleFill > outputPosition(pass.output);
    if (pass.output.writeHanded)
        return settleOutputFile(pass.output);
    return !pass.output.failed;
}

// The most bytes a figure takes to print for a count up to upTo: a copy of
// eight while it has at most eight digits, else the longest figure text.
std::size_t figureBytesMost(const Progress& progress, std::int64_t upTo)
{
    return progress.whole > 0 && upTo / progress.whole < 100000 ? 8 : sizeof progress.text;
}

// A failed write: what was printed after the buffer it wrote was handed over
// is taken back (nothing when that was in the piece or lines just done).
PassOutcome failedWrite(Pass& pass, const HandedWrite& handed)
{
    if (pass.output.failedAhead && pass.output.failedHandOff == handed.handOffs)
        takeBackPrints(handed.printedBefore);
    return PassOutcome::writeFailed;
}

// The second half of a long run of lines is compacted on a thread beside
// the pass while the pass compacts the first, into a buffer of its own,
// from the start of a line as if no comment and no string were open there
// and the byte written last were the one the line before leaves when it
// begins with none open (its rules tell it, for a line that can't open
// one). When the first half ends in just that state, the second's output
// follows the first's, as if written there; else the pass compacts the
// second half itself in its next run of lines. The rules see what was
// written before only by looking back, which goes no further than the
// byte written last where that is no blank. Spans as long as the input
// block make the hand-over a small part of the work.
struct LinesBeside {
    const CompactionRules* rules;
    const unsigned char* text;
    std::size_t length;
    SegmenterState segmenter;
    bool commentOpen;
    LineEnds ends;
    OutputFile output;
    std::size_t used;
#if defined(SLIM_COUNT_SEARCHES)
    std::uint64_t searched;
#endif
};

// Line ends of the half beside; the pass's record keeps room for them.
constexpr std::size_t lineEndsBeside = lineEndsNoted / 2;

bool compactLinesBeside(void* context)
{
    LinesBeside& beside = *static_cast<LinesBeside*>(context);
#if defined(SLIM_COUNT_SEARCHES)
    std::uint64_t before = bytesSearched;
#endif
    beside.used = beside.rules->handleLinesBeside(beside.segmenter, beside.commentOpen, beside.text, beside.length,
                                                  beside.ends, beside.output);
#if defined(SLIM_COUNT_SEARCHES)
    beside.searched = bytesSearched - before;
#endif
    return true;
}

HelperThread* linesHelper = nullptr;
bool linesHelperTried = false;
unsigned processors = 0;   // those of the run, once looked up

// Where the lines split: the start of a line past the middle of
// text[0, length), or past the first lines that fill most of half the
// record of line ends as the last run's lines would (runBytes in runLines;
// none yet: 0), whose line before leaves a byte the rules can tell, with
// that byte in last; 0 when none is found in the first few lines there, or
// when the first half would be shorter than fewest bytes: many short lines
// take the pass little work, less than the hand-over.
std::size_t splitPoint(const CompactionRules& rules, const unsigned char* text, std::size_t length,
                       std::size_t runBytes, std::size_t runLines, std::size_t fewest, int& last)
{
    constexpr int linesTried = 8;
    // Short of half the record by more than the lines tried, and by a
    // tenth for lines that come shorter than the last run's.
    constexpr std::size_t linesBefore = lineEndsBeside - lineEndsBeside / 10 - linesTried;
    std::size_t lineStart = length / 2;
    if (runLines > linesBefore && runBytes / runLines * linesBefore < lineStart)
        lineStart = runBytes / runLines * linesBefore + runBytes % runLines * linesBefore / runLines;
    if (lineStart < fewest)
        return 0;
    lineStart += findFirstOf<lineFeed>(text + lineStart, length - lineStart) + 1;
    for (int tries = 0; tries < linesTried && lineStart < length; ++tries) {
        std::size_t end = lineStart + findFirstOf<lineFeed>(text + lineStart, length - lineStart) + 1;
        if (end > length)
            return 0;
        last = rules.lineLeaves(text + lineStart, end - lineStart);
        if (last >= 0)
            return end < length ? end : 0;
        lineStart = end;
    }
    return 0;
}

// Appends the output of the half beside to the pass's output, as if written
// there: what stood past the byte written last is written over.
void appendBeside(OutputFile& file, const OutputFile& side, const unsigned char* from)
{
    OutputCursor output = beginOutput(file);
    unsigned char* to = output.at;
    const unsigned char* extent = side.high > side.at ? side.high : side.at;
    std::memcpy(to, from, static_cast<std::size_t>(extent - from));
    output.at = to + (side.at - from);
    if (side.high > side.at && to + (side.high - from) > output.high)
        output.high = to + (side.high - from);
    endOutput(output);
}

// Compacts text[0, length) of whole lines with the second half beside the
// pass, where the rules can and the lines are long enough; the bytes used,
// or 0 when the pass is to take the lines itself. Once per run of lines:
// kept out of the pass's loops, where its code took registers from the
// piece-by-piece path (half a million instructions more on 4 MB of long
// lines, which never split).
[[gnu::noinline]] std::size_t handleLinesSplit(Pass& pass, const unsigned char* text, std::size_t length, LineEnds& lineEnds)
{
    const CompactionRules& rules = pass.rules;
    if (rules.handleLinesBeside == nullptr || pass.limits.besideFrom == 0 || length < pass.limits.besideFrom)
        return 0;
    if (pass.linesWholeAhead > 0) {
        --pass.linesWholeAhead;
        return 0;
    }
    int last = -1;
    std::size_t split =
        splitPoint(rules, text, length, pass.lastRunBytes, pass.lastRunLines, pass.limits.besideFrom / 2, last);
    if (split == 0)
        return 0;
    if (processors == 0)
        processors = processorsForRun();
    if (processors < pass.limits.besideProcessors)
        return 0;
    if (!linesHelperTried) {
        linesHelperTried = true;
        linesHelper = startHelperThread();
        if (linesHelper != nullptr)
            lookAheadForTasks(*linesHelper);
    }
    if (linesHelper == nullptr)
        return 0;
    // The half's output is no longer than its text; the byte before it,
    // and what a step stores past what it keeps, are room too.
    static std::uint32_t besideOffsets[lineEndsBeside];
    static unsigned char besideBytes[textBlockBytes + 256];
    if (length - split + 1 + 128 > sizeof besideBytes)
        return 0;
    static LinesBeside beside;
    beside.rules = &rules;
    beside.text = text + split;
    beside.length = length - split;
    beside.segmenter = SegmenterState{false, false, pass.segmenter.resumeAt};
    beside.commentOpen = false;
    beside.ends = LineEnds{besideOffsets, lineEndsBeside, 0};
    beside.output = OutputFile{};
    beside.output.fd = -1;
    beside.output.directory = -1;
    beside.output.lastSent = -1;
    beside.output.steppedOver = -1;
    besideBytes[0] = static_cast<unsigned char>(last);
    beside.output.base = besideBytes;
    beside.output.high = besideBytes;
    beside.output.at = besideBytes + 1;
    beside.output.limit = besideBytes + sizeof besideBytes;
    handTask(*linesHelper, compactLinesBeside, &beside);

    std::size_t room = lineEnds.capacity;
    lineEnds.capacity = room - lineEndsBeside;
    std::size_t used = rules.handleLines(pass.ruleState, pass.segmenter, text, split, lineEnds, pass.output);
    lineEnds.capacity = room;
    awaitTaskSoon(*linesHelper);
#if defined(SLIM_COUNT_SEARCHES)
    bytesSearched += beside.searched;
#endif
    const OutputFile& output = pass.output;
    bool joins = used == split && !pass.segmenter.inString && !pass.segmenter.escapePending && !rules.commentOpen()
                 && output.at > output.base && output.at[-1] == last && last != outputBlank;
    if (!joins) {
        constexpr unsigned mostMissed = 6;
        if (pass.besideMissed < mostMissed)
            ++pass.besideMissed;
        pass.linesWholeAhead = (1u << pass.besideMissed) - 1;
        return used;
    }
    pass.besideMissed = 0;
    ++linesJoinedBeside;
    appendBeside(pass.output, beside.output, besideBytes + 1);
    for (std::size_t k = 0; k < beside.ends.count; ++k)
        lineEnds.offsets[lineEnds.count + k] = static_cast<std::uint32_t>(beside.ends.offsets[k] + split);
    lineEnds.count += beside.ends.count;
    pass.segmenter = beside.segmenter;
    rules.setCommentOpen(beside.commentOpen);
    return split + beside.used;
}

// Compacts the whole lines that lie in the input block, many at a time, in
// one sweep, and shows their figures. False when there are none to take.
bool takeWholeLines(Pass& pass, HandedWrite& handed, TextInput& input, Progress& progress, std::int64_t& count,
                    LineEnds& lineEnds)
{
    TextSpan span;
    if (!findTextLines(input, roomForLines(pass.output), span))
        return false;
    lineEnds.count = 0;
    pass.ruleState.input = &input;
    std::size_t used = handleLinesSplit(pass, span.bytes, span.length, lineEnds);
    if (used == 0)
        used = pass.rules.handleLines(pass.ruleState, pass.segmenter, span.bytes, span.length, lineEnds,
                                      pass.output);
    pass.lastRunBytes = used;
    pass.lastRunLines = lineEnds.count;
    consumeText(input, used);
    growProgressWhole(progress, inputWhole(input));
    // Each line still shows its figures: one per piece it would be read in.
    // No write can fail in between, since the output of the lines fits in
    // the output buffer.
    std::size_t figures = lineEnds.count + span.length / pass.limits.pieceBytes + 1;
    std::int64_t upTo = count + static_cast<std::int64_t>(span.length);
    if (!readyToPrint(pass, handed, figures * figureBytesMost(progress, upTo)))
        return true;
    showLineFigures(progress, count, span.bytes, lineEnds.offsets, lineEnds.count, pass.limits.pieceBytes);
    return true;
}

// Reads the input to its end and compacts it, showing the figures.
PassOutcome readToEnd(Pass& pass, PassResources& prepared, Progress& progress)
{
    static std::uint32_t lineEndOffsets[lineEndsNoted];
    LineEnds lineEnds{lineEndOffsets, lineEndsNoted, 0};
    TextInput& input = prepared.input;
    unsigned char* lineBuffer = prepared.lineBuffer;
    std::int64_t count = 0;
    bool wholeLines = pass.limits.wholeLines && pass.rules.handleLines != nullptr;
    bool lineStart = true;
    HandedWrite handed;
    for (;;) {
        // Most lines go whole. The rest (lines with a NUL, lines longer than
        // the block, the last line without its line feed, lines near the end
        // of the output buffer) go piece by piece through the line buffer
        // and the segment table, and give the same output.
        if (wholeLines && lineStart && takeWholeLines(pass, handed, input, progress, count, lineEnds)) {
            // A handed write that failed failed before this.
            if (input.failed && settleOutputFile(pass.output))
                return PassOutcome::readFailed;
            if (pass.output.failed)
                return failedWrite(pass, handed);
            noteHandOff(pass, handed);
            continue;
        }
        std::size_t textLength;
        std::int64_t got = readTextPiece(input, lineBuffer, pass.limits.pieceBytes, &textLength);
        if (got < 0)
            return settleOutputFile(pass.output) ? PassOutcome::readFailed : failedWrite(pass, handed);
        if (got == 0)
            return settleOutputFile(pass.output) ? PassOutcome::done : failedWrite(pass, handed);
        lineBuffer[lineBufferBytes - 1] = 0;
        count += got;
        growProgressWhole(progress, inputWhole(input));
        if (!readyToPrint(pass, handed, sizeof progress.text))
            return failedWrite(pass, handed);
        showProgress(progress, count);
        takePiece(pass, lineBuffer, static_cast<std::size_t>(got), textLength, input);
        lineStart = lineBuffer[got - 1] == lineFeed;
        // A read ahead that failed leaves the rules' choice unfounded.
        if (input.failed && settleOutputFile(pass.output))
            return PassOutcome::readFailed;
        if (pass.output.failed)
            return failedWrite(pass, handed);
        noteHandOff(pass, handed);
    }
}

} // namespace

namespace {

PassOutcome allocateBuffers(PassResources& pass)
{
    pass = PassResources{nullptr, nullptr, TextInput{}, false, false};
    pass.lineBuffer = static_cast<unsigned char*>(std::calloc(1, lineBufferBytes));
    if (pass.lineBuffer == nullptr)
        return PassOutcome::noMemoryForLineBuffer;
    pass.table = static_cast<unsigned char*>(std::malloc(std::size_t{segmentSlots} * segmentSlotBytes));
    if (pass.table == nullptr)
        return PassOutcome::noMemoryForSegmentTable;
    return PassOutcome::done;
}

} // namespace

PassOutcome openPass(PassResources& pass, MemoryText& text)
{
    PassOutcome outcome = allocateBuffers(pass);
    if (outcome != PassOutcome::done)
        return outcome;
    openMemoryInput(pass.input, text);
    pass.inputOpen = true;
    return PassOutcome::done;
}

PassOutcome openPassOnFile(PassResources& pass, int file, std::int64_t size, bool streamed)
{
    PassOutcome outcome = allocateBuffers(pass);
    if (outcome != PassOutcome::done)
        return outcome;
    if (streamed)
        startStreamInput(pass.input, file);
    else
        startTextInput(pass.input, file, size);
    pass.inputOpen = true;
    return PassOutcome::done;
}

PassOutcome openPass(PassResources& pass, const char* inputPath)
{
    PassOutcome outcome = allocateBuffers(pass);
    if (outcome != PassOutcome::done)
        return outcome;
    switch (openTextInput(pass.input, inputPath)) {
    case InputOpening::opened:
        pass.inputOpen = true;
        readBlocksAhead(pass.input);
        return PassOutcome::done;
    case InputOpening::cannotExamine:
        return PassOutcome::readFailed;
    case InputOpening::cannotOpen:
    case InputOpening::notRegular:
        break;
    }
    return PassOutcome::inputNotOpenable;
}

PassOutcome runCompaction(PassResources& prepared, OutputFile& output, const CompactionRules& rules,
                          const PassLimits& limits)
{
    // Automatic storage, like the segmenter's scratch: nothing to run out of.
    std::size_t lengths[segmentSlots];
    Pass pass{rules, limits, RuleState{}, SegmenterState{}, LineState{}, prepared.table, lengths, output};
    rules.resetRules(pass.ruleState);
    Progress progress;
    startProgress(progress, inputWhole(prepared.input));
    PassOutcome outcome = readToEnd(pass, prepared, progress);
    if (outcome == PassOutcome::done && !flushOutputFile(output))
        outcome = PassOutcome::writeFailed;
    if (outcome == PassOutcome::done)
        showReduction(progress, outputLength(output), !prepared.reportLeftOpen);
    return outcome;
}

void closePass(PassResources& pass)
{
    if (pass.inputOpen)
        closeTextInput(pass.input);
    pass.inputOpen = false;
    std::free(pass.lineBuffer);
    std::free(pass.table);
    pass.lineBuffer = nullptr;
    pass.table = nullptr;
}

PassOutcome runCompaction(const char* inputPath, OutputFile& output, const CompactionRules& rules,
                          const PassLimits& limits)
{
    PassResources pass;
    PassOutcome outcome = openPass(pass, inputPath);
    if (outcome == PassOutcome::done)
        outcome = runCompaction(pass, output, rules, limits);
    closePass(pass);
    return outcome;
}
