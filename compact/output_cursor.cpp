#include "compact/compaction_rules.h"

#include "platform/byte_scan.h"

OutputCursor emitCharSlow(OutputCursor cursor, unsigned char byte)
{
    endOutput(cursor);
    writeOutputByteSlow(*cursor.file, byte);
    return beginOutput(*cursor.file);
}

OutputCursor emitBytesSlow(OutputCursor cursor, const unsigned char* bytes, std::size_t length)
{
    endOutput(cursor);
    writeOutputBytes(*cursor.file, bytes, length);
    return beginOutput(*cursor.file);
}

namespace {

// Writes text[from, to) unchanged.
void copyText(const unsigned char* text, std::size_t from, std::size_t to, OutputCursor& cursor)
{
    std::size_t size = to - from;
    if (size > 0 && cursor.high <= cursor.at + 1 && static_cast<std::size_t>(cursor.limit - cursor.at) >= size + 16) {
        // Sixteen bytes at a time; what lands past the end is beyond the
        // output and is written over next.
        for (std::size_t done = 0; done < size; done += 16)
            storeBlock(cursor.at + done, loadBlock(text + from + done));
        cursor.at += size;
    } else {
        emitBytes(cursor, text + from, size);
    }
}

} // namespace

std::size_t passStringSlowly(const unsigned char* text, std::size_t at, bool write, SegmenterState& segmenter,
                             std::size_t& lineFeed, OutputCursor& cursor)
{
    std::size_t begin = at;
    lineFeed = noLineFeed;
    if (!segmenter.inString) {
        segmenter.inString = true;
        segmenter.escapePending = false;
        ++at;
    }
    // A backslash escapes the text byte after it: a quote, a backslash, a
    // lone carriage return or the line feed (of a CR LF too).
    bool escaped = segmenter.escapePending;
    segmenter.escapePending = false;
    for (;;) {
        if (!escaped)
            at += scanToFirstOf<'"', '\\', '\n', '\r'>(text + at);
        if (atLineEnd(text, at))
            break;
        if (escaped) {
            escaped = false;
            ++at;
            continue;
        }
        unsigned char c = text[at++];
        if (c == '"') {
            segmenter.inString = false;
            if (write)
                copyText(text, begin, at, cursor);
            return at;
        }
        escaped = c == '\\';
    }
    // The line ends inside the string; at is its line end.
    lineFeed = text[at] == '\n' ? at : at + 1;
    if (write) {
        copyText(text, begin, at, cursor);
        emitChar(cursor, '\n');
    } else {
        segmenter = SegmenterState{};
    }
    return lineFeed + 1;
}

LookBack backOverBlankSlow(OutputCursor cursor)
{
    endOutput(cursor);
    int last = backOverBlankSlow(*cursor.file);
    return LookBack{beginOutput(*cursor.file), last};
}
