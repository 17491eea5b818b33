#include "compact/compaction_rules.h"

OutputCursor emitCharSlow(OutputCursor cursor, unsigned char byte)
{
    endOutput(cursor);
    writeOutputByteSlow(*cursor.file, byte);
    return beginOutput(*cursor.file);
}

LookBack backOverBlankSlow(OutputCursor cursor)
{
    endOutput(cursor);
    int last = backOverBlankSlow(*cursor.file);
    return LookBack{beginOutput(*cursor.file), last};
}
