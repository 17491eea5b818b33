#include "compact/compaction_pass.h"

#include "compact/segmenter.h"
#include "console/video.h"
#include "driver/messages.h"
#include "driver/run_end.h"
#include "platform/standard_output.h"
#include "platform/text_input.h"
#include "platform/video_service.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t lineBufferBytes = 500;
constexpr std::size_t segmentSlots = 200;
constexpr std::size_t segmentSlotBytes = 500;
// Lines compacted at once before their figures are shown.
constexpr std::size_t lineEndsNoted = 4096;

constexpr unsigned char doubleQuote = 0x22;
constexpr unsigned char lineFeed = 0x0A;

// What a line carries from one piece to the next.
struct LineProgress {
    bool dropping;        // a line comment or a NUL has ended the line's text
    bool segmentGoesOn;   // this piece's first segment continues the last one
    bool skipFirstByte;   // the rules took this piece's first byte as lookahead
    bool stringDropped;   // the string open at the end was dropped, with a
                          // comment or by the rules: it ends with the line
    bool numbered;        // a segment of this line has been handled
    bool firstSegment;    // the latest segment is the first of the line
};

struct Progress {
    VideoState place;          // just after the percent sign
    bool onScreen;             // the cursor is placed for real: a redraw of
                               // the same figure may be skipped
    std::int64_t size;
    std::int64_t nextChange;   // the figure stays the same below this count
    bool changed;              // the text changed since it was last shown
    char text[48];
    std::size_t length;
};

constexpr long long notWhole = -1;

// The figure as printf's "%3.0f" gives it rounds to nearest, ties to even,
// as nearbyint does in the default rounding mode; so a whole number stands
// for the text, which is formatted by hand.
long long figureAt(std::int64_t count, std::int64_t size)
{
    double percent = static_cast<double>(count) / static_cast<double>(size) * 100.0;
    if (percent >= 0.0 && percent < 1e15)
        return static_cast<long long>(std::nearbyint(percent));
    return notWhole;
}

void formatFigure(Progress& progress, std::int64_t count)
{
    long long value = figureAt(count, progress.size);
    if (value == notWhole) {
        double percent = static_cast<double>(count) / static_cast<double>(progress.size) * 100.0;
        int length = std::snprintf(progress.text, sizeof progress.text, message::progressFigure, percent);
        progress.length = length < 0 ? 0 : static_cast<std::size_t>(length);
        return;
    }
    char digits[24];
    std::size_t count10 = 0;
    do {
        digits[count10++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    std::size_t at = 0;
    while (count10 + at < 3)
        progress.text[at++] = ' ';
    while (count10 > 0)
        progress.text[at++] = digits[--count10];
    progress.length = at;
}

// The smallest count above count at which the figure differs: the figure
// never falls as the count grows, so it is found by doubling, then halving.
std::int64_t nextFigureChange(std::int64_t count, std::int64_t size)
{
    long long value = figureAt(count, size);
    if (value == notWhole)
        return INT64_MAX;
    std::int64_t step = 1;
    while (figureAt(count + step, size) == value) {
        if (step > INT64_MAX / 4 - count)
            return INT64_MAX;
        step *= 2;
    }
    std::int64_t same = count + step / 2;
    std::int64_t differs = count + step;
    while (differs - same > 1) {
        std::int64_t middle = same + (differs - same) / 2;
        if (figureAt(middle, size) == value)
            same = middle;
        else
            differs = middle;
    }
    return differs;
}

// Printed after every piece read. Working out the figure costs more than
// compacting a short line, so it is worked out only when it changes.
inline void showProgress(Progress& progress, std::int64_t count)
{
    if (count < progress.nextChange && !progress.onScreen) {
        printShortBytes(progress.text, progress.length);
        return;
    }
    if (count >= progress.nextChange) {
        formatFigure(progress, count);
        progress.nextChange = nextFigureChange(count, progress.size);
        progress.changed = true;
    }
    if (progress.onScreen) {
        if (!progress.changed)
            return;
        setCursor(progress.place.cursorRow, progress.place.cursorColumn, activeVideoPage);
    }
    progress.changed = false;
    printBytes(progress.text, progress.length);
}

struct Pass {
    const CompactionRules& rules;
    const PassLimits& limits;
    RuleState ruleState;
    SegmenterState segmenter;
    LineProgress line;
    unsigned char* table;
    std::size_t* lengths;
    OutputFile& output;
};

// Writes the text of one piece, line[0, length). next is the byte the next
// piece begins with when this piece ends in the middle of its line, else -1.
void compactText(Pass& pass, unsigned char* text, std::size_t length, int next)
{
    LineProgress& line = pass.line;
    bool startedInString = pass.segmenter.inString;
    bool firstBatch = true;
    bool lookaheadTaken = false;
    bool lastQuoted = false;
    bool afresh = false;   // the text after the last segment is cut afresh
    pass.segmenter.resumeAt = 0;
    while (pass.segmenter.resumeAt < length) {
        // Where the text goes on is only known to the rules while they take
        // it raw (a comment in which quotes open no string), and where they
        // stop it is cut into segments afresh.
        std::size_t at = pass.segmenter.resumeAt;
        if (pass.ruleState.rawText) {
            if (pass.rules.compactRaw(pass.ruleState, text + at, length - at, pass.output) == SegmentEnd::lineEnded) {
                line.dropping = true;
                line.stringDropped = true;
                return;
            }
            pass.segmenter = SegmenterState{false, false, at + pass.ruleState.resumeFrom};
            firstBatch = false;
            afresh = true;
            continue;
        }
        unsigned count = splitSegments(text, length, pass.table, pass.limits.slotCount, pass.limits.slotWidth,
                                       pass.segmenter, pass.lengths);
        for (unsigned k = 0; k < count; ++k, at += pass.lengths[k - 1]) {
            unsigned char* slot = pass.table + static_cast<std::size_t>(k) * pass.limits.slotWidth;
            std::size_t size = pass.lengths[k];
            bool first = firstBatch && k == 0;
            afresh = false;
            bool continued = first && line.segmentGoesOn;
            if (!continued) {
                line.firstSegment = !line.numbered;
                line.numbered = true;
            }
            lastQuoted = (first && startedInString) || slot[0] == doubleQuote;
            if (lastQuoted) {
                // A line feed inside a string is part of the string.
                line.stringDropped = !pass.rules.writesQuotedSegment(pass.ruleState);
                if (!line.stringDropped)
                    writeOutputBytes(pass.output, slot, size);
                bool openAtEnd = k + 1 == count && pass.segmenter.resumeAt >= length && pass.segmenter.inString;
                if (line.stringDropped && openAtEnd && pass.rules.lookIntoString != nullptr
                    && pass.rules.lookIntoString(pass.ruleState, slot, size, !(first && startedInString), next < 0,
                                                 pass.segmenter.escapePending) == SegmentEnd::resegment) {
                    pass.segmenter = SegmenterState{false, false, at + pass.ruleState.resumeFrom};
                    afresh = true;
                    break;
                }
                continue;
            }
            if (size > 0 && slot[size - 1] == lineFeed)
                slot[size - 1] = ' ';
            const unsigned char* from = slot;
            if (continued && line.skipFirstByte && size > 0) {
                ++from;
                --size;
            }
            unsigned char lookahead = 0;
            bool last = k + 1 == count && pass.segmenter.resumeAt >= length;
            if (last && next > 0 && next != doubleQuote)
                lookahead = next == lineFeed ? ' ' : static_cast<unsigned char>(next);
            SegmentEnd end = pass.rules.compactSegment(pass.ruleState, from, size, line.firstSegment, lookahead,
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
                afresh = true;
                break;
            }
        }
        firstBatch = false;
    }
    line.skipFirstByte = lookaheadTaken;
    line.segmentGoesOn =
        next > 0 && !afresh && (pass.segmenter.inString || (!lastQuoted && next != doubleQuote));
}

// got bytes were read, the first length of them before any NUL.
void compactPiece(Pass& pass, unsigned char* piece, std::size_t got, std::size_t length, TextInput& input)
{
    LineProgress& line = pass.line;
    bool endsLine = piece[got - 1] == lineFeed;
    if (!line.dropping) {
        bool cutByNul = length < got;
        int next = cutByNul || endsLine ? -1 : peekTextByte(input);
        pass.ruleState.input = &input;
        pass.ruleState.cutByNul = cutByNul && !endsLine;
        if (length > 0)
            compactText(pass, piece, length, next);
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
    line = LineProgress{};
}

// The figures of lines handled at once: one for every piece each line would
// be read in. Mostly a line is one piece and its figure the one before, a
// copy of a few bytes straight into the console buffer.
void showLineFigures(Progress& progress, std::int64_t& count, const unsigned char* text, const LineEnds& ends,
                     std::size_t pieceBytes)
{
    // The figure in locals: bytes printed into the console buffer could be
    // taken to change it.
    std::uint64_t figure;
    std::size_t figureLength;
    std::int64_t nextChange;
    PrintSpace space;
    auto take = [&] {
        space = progress.onScreen || progress.length > 8 ? PrintSpace{nullptr, 0} : beginPrinting();
        std::memcpy(&figure, progress.text, 8);
        figureLength = progress.length;
        nextChange = progress.nextChange;
    };
    take();
    std::int64_t counted = count;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < ends.count; ++k) {
        std::size_t feedAt = ends.offsets[k];
        std::size_t left = feedAt + 1 - begin;
        if (feedAt > begin && text[feedAt - 1] == '\r')
            --left;
        begin = feedAt + 1;
        if (left <= pieceBytes && space.room >= 8 && counted + static_cast<std::int64_t>(left) < nextChange) {
            counted += static_cast<std::int64_t>(left);
            std::memcpy(space.at, &figure, 8);
            space.at += figureLength;
            space.room -= figureLength;
            continue;
        }
        endPrinting(space);
        do {
            std::size_t piece = left < pieceBytes ? left : pieceBytes;
            counted += static_cast<std::int64_t>(piece);
            showProgress(progress, counted);
            left -= piece;
        } while (left > 0);
        take();
    }
    endPrinting(space);
    count = counted;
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

} // namespace

void runCompaction(const char* inputPath, OutputFile& output, const CompactionRules& rules, const PassLimits& limits)
{
    // Automatic storage, like the segmenter's scratch: nothing to run out of.
    std::size_t lengths[segmentSlots];
    static std::uint32_t lineEndOffsets[lineEndsNoted];
    LineEnds lineEnds{lineEndOffsets, lineEndsNoted, 0};
    Pass pass{rules, limits, RuleState{}, SegmenterState{}, LineProgress{}, nullptr, lengths, output};
    rules.resetRules(pass.ruleState);

    auto* lineBuffer = static_cast<unsigned char*>(std::calloc(1, lineBufferBytes));
    if (lineBuffer == nullptr)
        reportOutOfMemory(2.0f);
    pass.table = static_cast<unsigned char*>(std::calloc(segmentSlots, segmentSlotBytes));
    if (pass.table == nullptr)
        reportOutOfMemory(2.1f);

    TextInput input;
    if (!openTextInput(input, inputPath))
        failRun(message::cantOpenInput, inputPath);

    printBytes(message::percentSign, 1);
    Progress progress{};
    getVideoState(progress.place);
    progress.onScreen = screenTrackingActive();
    progress.size = input.size;

    std::int64_t inputSize = input.size;
    std::int64_t count = 0;
    bool wholeLines = limits.wholeLines && rules.compactLines != nullptr;
    bool lineStart = true;
    for (;;) {
        // Most lines are compacted where they lie in the input block, many
        // at a time, in one sweep. The rest (lines with a NUL, lines longer
        // than the block, the last line without its line feed, lines near the
        // end of the output buffer) go piece by piece through the line buffer
        // and the segment table, and give the same output.
        TextSpan span;
        if (wholeLines && lineStart && findTextLines(input, roomForLines(output), span)) {
            lineEnds.count = 0;
            pass.ruleState.input = &input;
            std::size_t used = rules.compactLines(pass.ruleState, pass.segmenter, span.bytes, span.length,
                                                  lineEnds, output);
            consumeText(input, used);
            // Each line still shows its figures: one per piece it would be
            // read in. No write can fail in between, since the output of the
            // lines fits in the output buffer.
            showLineFigures(progress, count, span.bytes, lineEnds, limits.pieceBytes);
            if (output.failed)
                failRun(message::cantWrite, output.path);
            continue;
        }
        std::size_t textLength;
        std::int64_t got = readTextPiece(input, lineBuffer, limits.pieceBytes, &textLength);
        if (got < 0)
            failRun(message::cantRead, inputPath);
        if (got == 0)
            break;
        lineBuffer[lineBufferBytes - 1] = 0;
        count += got;
        showProgress(progress, count);
        compactPiece(pass, lineBuffer, static_cast<std::size_t>(got), textLength, input);
        lineStart = lineBuffer[got - 1] == lineFeed;
        if (output.failed)
            failRun(message::cantWrite, output.path);
    }

    // The report starts on the blank before the percent sign, two places
    // back along the screen: on an earlier row when the sign took the first
    // or the last column.
    std::uint8_t row = progress.place.cursorRow;
    int back = progress.place.cursorColumn - 2;
    if (progress.onScreen && progress.place.textColumns > 0) {
        while (back < 0) {
            back += progress.place.textColumns;
            --row;
        }
    }
    std::uint8_t column = static_cast<std::uint8_t>(back);
    setCursor(row, column, activeVideoPage);
    if (!flushOutputFile(output))
        failRun(message::cantWrite, output.path);
    std::int64_t outputSize = outputLength(output);
    double reduced = inputSize == 0 ? 0.0
                                    : 100.0 - static_cast<double>(outputSize) / static_cast<double>(inputSize) * 100.0;
    printFormat(message::reduction, reduced);

    closeTextInput(input);
    std::free(lineBuffer);
    std::free(pass.table);
}
