#include "compact/compaction_rules.h"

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
    at = skipString(line, at, length, segmenter);
    // The line feed is the open string's last byte: it is either the byte a
    // backslash escapes or a byte of the string, and no escape is left.
    if (segmenter.inString)
        segmenter.escapePending = false;
    if (write) {
        emitBytes(cursor, line + begin, at - begin);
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
