/*
 * Each function closes the cursor with endOutput, works on the file itself and returns a new
 * cursor from beginOutput, so the caller must go on with the returned one.
 */
#include "compact/compaction_rules.h"

#include "text/byte_scan.h"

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

LookBack backOverBlankSlow(OutputCursor cursor)
{
    endOutput(cursor);
    int last = stepBackOver(*cursor.file, outputBlank);
    // The cast waits until a negative last is ruled out.
    return LookBack{beginOutput(*cursor.file),
                    last < 0 ? WrittenLast{false, 0} : WrittenLast{true, static_cast<unsigned char>(last)}};
}
