/*
 * Runs a compaction over a given text, either through memory buffers with planted read and write
 * faults or through real files with standard output redirected, and returns the output, the
 * printed text and the outcome together. Standard output is flushed before each switch and again
 * before switching back, so that buffered text lands on the side it belongs to. Two small rule
 * sets give the pass something to do: one drops blanks, the other handles "//", "<<...>>" and
 * blanks, and keeps its place between segments in a flag shared by the whole file.
 */
#include "compaction_harness.h"

#include "platform/standard_output.h"
#include "test_support.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

Compacted compactBytes(const CompactionRules& rules, const std::string& input, const PassLimits& limits,
                       const PlantedFaults& faults)
{
    Compacted result{std::string{}, std::string{}, PassOutcome::done,
                     MemoryText{reinterpret_cast<const unsigned char*>(input.data()), input.size(), faults.readFailsAt,
                                0, 0, 0},
                     MemoryFile{}};
    // The output is never longer than the input and its line ends, and
    // what is printed never longer than a figure per byte.
    std::string fileBytes(2 * input.size() + 64, '\0');
    std::string consoleBytes(4 * input.size() + 256, '\0');
    result.file = MemoryFile{reinterpret_cast<unsigned char*>(fileBytes.data()), fileBytes.size(), faults.writeFailsAt,
                             0, 0, 0, 0};

    flushStandardOutput();
    CaughtOutput caught{consoleBytes.data(), consoleBytes.size(), 0};
    catchStandardOutput(&caught);

    OutputFile output;
    openMemoryOutput(output, result.file);
    PassResources pass;
    result.outcome = openPass(pass, result.input);
    // A failed open keeps its own outcome and skips the run, but the pass and the output are still
    // closed.
    if (result.outcome == PassOutcome::done)
        result.outcome = runCompaction(pass, output, rules, limits);
    closePass(pass);
    bool closed = closeOutputFile(output);

    flushStandardOutput();
    catchStandardOutput(nullptr);
    // A failed close is expected when a write fault is planted; a negative writeFailsAt means none
    // is. The throws come after the catch is lifted, so they do not leave standard output caught.
    if (!closed && faults.writeFailsAt < 0)
        throw std::runtime_error("cannot close the output file");
    // An exact fit counts as too much, since a full buffer cannot be told from one that was cut
    // off.
    if (caught.length == caught.capacity)
        throw std::runtime_error("more printed than caught");
    result.output.assign(fileBytes.data(), static_cast<std::size_t>(result.file.length));
    result.console.assign(caught.bytes, caught.length);
    // The file buffer dies with this call and the input belongs to the caller, so neither pointer
    // may leave in the result.
    result.file.bytes = nullptr;
    result.input.bytes = nullptr;
    return result;
}

Compacted compactFileBytes(const CompactionRules& rules, const std::string& input, const PassLimits& limits)
{
    ScratchDirectory scratch;
    std::string inputPath = scratch.file("in.txt");
    std::string outputPath = scratch.file("out.txt");
    std::string consolePath = scratch.file("console.txt");
    writeFile(inputPath, input);

    flushStandardOutput();
    int consoleFile = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int savedOutput = dup(STDOUT_FILENO);
    dup2(consoleFile, STDOUT_FILENO);
    close(consoleFile);

    OutputFile output;
    if (!createOutputFile(output, outputPath.c_str()))
        throw std::runtime_error("cannot create the output file");
    PassOutcome outcome = runCompaction(inputPath.c_str(), output, rules, limits);
    bool closed = closeOutputFile(output);

    flushStandardOutput();
    // consoleFile is already closed, so this also closes the last descriptor on the console file
    // before it is read.
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    if (!closed)
        throw std::runtime_error("cannot close the output file");
    return Compacted{readFile(outputPath), readFile(consolePath), outcome, MemoryText{}, MemoryFile{}};
}

namespace {

// Whether the marker rules are inside a "<<...>>" comment.
bool inMarkerComment;

// Clears the comment flag, which outlives a run: a "<<" left open would otherwise swallow the text
// of the next one.
void resetNothing(RuleState&)
{
    inMarkerComment = false;
}

bool writeQuotedOutsideComment(const RuleState&)
{
    return !inMarkerComment;
}

SegmentEnd dropBlanks(RuleState&, const unsigned char* segment, std::size_t length, bool, unsigned char,
                      OutputFile& file)
{
    OutputCursor output = beginOutput(file);
    for (std::size_t j = 0; j < length; ++j)
        if (segment[j] != ' ')
            emitChar(output, segment[j]);
    endOutput(output);
    return SegmentEnd::lineGoesOn;
}

SegmentEnd markerRule(RuleState&, const unsigned char* segment, std::size_t length, bool firstSegment,
                      unsigned char lookahead, OutputCursor& output)
{
    for (std::size_t j = 0; j < length; ++j) {
        unsigned char c = segment[j];
        // The lookahead stands in for the byte after the segment, so a pair split across the end
        // is still seen. For "a<" followed by '<' the comment opens and lookaheadTaken reports
        // that the second '<' is used up.
        unsigned char next = j + 1 < length ? segment[j + 1] : lookahead;
        if (inMarkerComment) {
            if (c == '>' && next == '>') {
                inMarkerComment = false;
                if (j + 1 == length)
                    return SegmentEnd::lookaheadTaken;
                // Steps over the second '>'; without it "<<x>>b" would come out as ">b".
                ++j;
            }
            continue;
        }
        if (c == '/' && next == '/')
            return SegmentEnd::lineEnded;
        if (c == '<' && next == '<') {
            inMarkerComment = true;
            if (j + 1 == length)
                return SegmentEnd::lookaheadTaken;
            ++j;
            continue;
        }
        if (c == ' ') {
            // A blank is dropped in the first segment or right after '='; elsewhere it is written.
            WrittenLast before = backOverBlank(output);
            if (firstSegment || lastIs(before, '='))
                continue;
        }
        emitChar(output, c);
    }
    return SegmentEnd::lineGoesOn;
}

SegmentEnd markers(RuleState& state, const unsigned char* segment, std::size_t length, bool firstSegment,
                   unsigned char lookahead, OutputFile& file)
{
    // Keeping the cursor here lets endOutput run whichever way markerRule returns.
    OutputCursor output = beginOutput(file);
    SegmentEnd end = markerRule(state, segment, length, firstSegment, lookahead, output);
    endOutput(output);
    return end;
}

} // namespace

const CompactionRules dropBlankRules{resetNothing, writeQuotedOutsideComment, dropBlanks, nullptr, nullptr};
const CompactionRules markerRules{resetNothing, writeQuotedOutsideComment, markers, nullptr, nullptr};
