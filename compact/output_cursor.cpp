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

std::size_t passString(const unsigned char* line, std::size_t at, std::size_t length, bool write,
                       SegmenterState& segmenter, OutputCursor& cursor)
{
    std::size_t begin = at;
    if (!segmenter.inString) {
        segmenter.inString = true;
        segmenter.escapePending = false;
        ++at;
    }
    // The line lies in the input block, so the scan may read past its end.
    if (segmenter.escapePending && at < length) {
        segmenter.escapePending = false;
        ++at;
    }
    for (;;) {
        at += scanFirstOf<'"', '\\'>(line + at, length - at);
        if (at == length)
            break;
        if (line[at] == '"') {
            segmenter.inString = false;
            ++at;
            break;
        }
        // A backslash escapes the byte after it, the line end included.
        at += 2;
        if (at >= length) {
            at = length;
            break;
        }
    }
    // The line feed is the open string's last byte: it is either the byte a
    // backslash escapes or a byte of the string, and no escape is left.
    if (segmenter.inString)
        segmenter.escapePending = false;
    if (write) {
        std::size_t size = at - begin;
        if (cursor.high <= cursor.at + 1 && static_cast<std::size_t>(cursor.limit - cursor.at) >= size + 16) {
            // Sixteen bytes at a time; what lands past the end is beyond the
            // output and is written over next.
            for (std::size_t done = 0; done < size; done += 16)
                storeBlock(cursor.at + done, loadBlock(line + begin + done));
            cursor.at += size;
        } else {
            emitBytes(cursor, line + begin, size);
        }
        if (segmenter.inString)
            emitChar(cursor, '\n');
    } else if (segmenter.inString) {
        segmenter = SegmenterState{};
    }
    return at;
}

LookBack backOverBlankSlow(OutputCursor cursor)
{
    endOutput(cursor);
    int last = backOverBlankSlow(*cursor.file);
    return LookBack{beginOutput(*cursor.file), last};
}
