#include "text/text_input.h"

#include "platform/file_access.h"
#include "platform/standard_input.h"
#include "platform/test_switches.h"
#include "text/helper_thread.h"

#include <cstring>

namespace {

constexpr std::size_t inputBlockBytes = textBlockBytes;
// The slack behind the block lets a line near its end be scanned in blocks
// of up to 64 bytes; what lies there is never taken as text.
unsigned char inputBlock[inputBlockBytes + textSpanSlack];

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char controlZ = 0x1A;

// The first of byte in bytes[0, length), or length.
std::size_t firstOf(const unsigned char* bytes, std::size_t length, unsigned char byte)
{
    const void* found = std::memchr(bytes, byte, length);
    return found == nullptr ? length : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
}

std::size_t findByte(const TextInput& input, std::size_t from, unsigned char byte)
{
    return from + firstOf(input.block + from, input.end - from, byte);
}

// Reads of text held in memory, from offset at; -1 when the read begins at
// failAt.
std::int64_t readMemoryText(MemoryText& text, unsigned char* into, std::size_t count, std::int64_t at)
{
    std::int64_t end = static_cast<std::int64_t>(text.length);
    if (text.failAt >= 0 && end > text.failAt)
        end = text.failAt;
    if (at == text.failAt)
        return -1;
    std::int64_t got = at < end ? end - at : 0;
    if (got > static_cast<std::int64_t>(count))
        got = static_cast<std::int64_t>(count);
    if (got > 0)
        std::memcpy(into, text.bytes + at, static_cast<std::size_t>(got));
    return got;
}

// The one stream a run reads, as the block is the one buffer.
StreamSpool streamSpool;

// Bytes of a stream that a read ahead took already, from offset at on, at
// most count: they are read back from the spool.
std::int64_t readSpool(const StreamSpool& spool, unsigned char* into, std::size_t count, std::int64_t at)
{
    std::int64_t waiting = spool.taken - at;
    if (static_cast<std::int64_t>(count) > waiting)
        count = static_cast<std::size_t>(waiting);
    return readFileBytesAt(spool.file, into, count, at - spool.base);
}

// The next bytes of a stream for the block: those a read ahead took first,
// then the stream's own.
std::int64_t readStream(TextInput& input, unsigned char* into, std::size_t count)
{
    StreamSpool& spool = *input.spool;
    if (input.bytesRead < spool.taken)
        return readSpool(spool, into, count, input.bytesRead);
    std::int64_t got = readFileBytes(input.fd, into, count);
    if (got > 0)
        spool.taken += got;
    return got;
}

// A read ahead of a stream from offset at on: bytes the spool holds, or new
// bytes of the stream, kept in the spool for the reads that come to them.
std::int64_t readStreamAhead(TextInput& input, unsigned char* into, std::size_t count, std::int64_t at)
{
    StreamSpool& spool = *input.spool;
    if (at < spool.taken)
        return readSpool(spool, into, count, at);
    std::int64_t got = readFileBytes(input.fd, into, count);
    if (got <= 0)
        return got;
    if (spool.file == noFile) {
        spool.file = openUnnamedTemporaryFile();
        if (spool.file == noFile)
            return -1;
    }
    // When the reads have caught up nothing waits: the file is written from
    // its start again, so it holds no more than the longest look ahead.
    if (input.bytesRead == spool.taken)
        spool.base = spool.taken;
    if (!writeFileBytesAt(spool.file, into, static_cast<std::size_t>(got), spool.taken - spool.base))
        return -1;
    spool.taken += got;
    return got;
}

// Takes the got bytes a read of asked bytes put behind the block's end
// (-1: it failed): false when none came.
bool takeRead(TextInput& input, std::int64_t got, std::size_t asked)
{
    if (got < 0) {
        input.failed = true;
        return false;
    }
    if (got == 0) {
        input.endOfFile = true;
        return false;
    }
    input.bytesRead += got;
    input.end += static_cast<std::size_t>(got);
    // A read that came short just where the size at open ends has met the
    // end: the read after it would only tell so. One that went past that
    // size, or stopped before it, reads on.
    if (static_cast<std::size_t>(got) < asked && input.size > 0 && input.bytesRead == input.size)
        input.endOfFile = true;
    return true;
}

// The blocks read ahead: two places, each with room before its block for
// the bytes a refill keeps (fewer than a block), so that the block read
// ahead is taken where it lies. Blocks of 256 KiB: each is a hand-over to
// the reading thread and back, which on a virtual machine costs tens of
// microseconds; 512 KiB measured no faster.
constexpr std::size_t aheadBlockBytes = 1 << 18;
// Files shorter than this are read on the pass's thread: the hand-overs
// would cost them more than the overlap gives.
constexpr std::int64_t readsAheadFrom = 1 << 20;
unsigned char aheadPlaces[2][inputBlockBytes + aheadBlockBytes + textSpanSlack];

struct BlockRead {
    int fd;
    std::int64_t at;
    unsigned char* into;
    std::int64_t got;
    // Where the first Ctrl-Z and the first NUL of the bytes read lie (got
    // for none): looked for on the reading thread, which waits otherwise.
    std::size_t firstControlZ;
    std::size_t firstNul;
};
BlockRead blockRead{noFile, 0, nullptr, 0, 0, 0};
// The reading thread, null until first asked for, and left null where the
// system gives none.
HelperThread* blockReader = nullptr;
bool blockReaderAskedFor = false;
bool blockReadPending = false;
int freePlace = 0;   // the place the next block is read into

bool readHandedBlock(void*)
{
    BlockRead& read = blockRead;
    read.got = readFileBytesAt(read.fd, read.into, aheadBlockBytes, read.at);
    std::size_t length = read.got > 0 ? static_cast<std::size_t>(read.got) : 0;
    read.firstControlZ = firstOf(read.into, length, controlZ);
    read.firstNul = firstOf(read.into, read.firstControlZ, 0);
    return true;
}

void handBlockRead(const TextInput& input)
{
    blockRead = BlockRead{input.fd, input.bytesRead, aheadPlaces[freePlace] + inputBlockBytes, 0, 0, 0};
    handTask(*blockReader, readHandedBlock, nullptr);
    blockReadPending = true;
}

// refill for an input whose blocks are read ahead: the block read last is
// taken where it lies, the unread bytes put right before it, and the next
// one is asked for.
bool refillAhead(TextInput& input)
{
    if (input.endOfFile || input.endOfText || input.failed)
        return false;
    if (!blockReadPending)
        handBlockRead(input);
    awaitTask(*blockReader);
    blockReadPending = false;
    std::int64_t got = blockRead.got;
    std::size_t kept = input.end - input.next;
    unsigned char* place = aheadPlaces[freePlace];
    std::memmove(place + inputBlockBytes - kept, input.block + input.next, kept);
    input.block = place + inputBlockBytes - kept;
    freePlace ^= 1;
    input.next = 0;
    input.end = kept;
    input.returnsKnown = false;
    input.nextNul = findByte(input, 0, 0);
    if (!takeRead(input, got, aheadBlockBytes))
        return false;
    if (blockRead.firstControlZ < static_cast<std::size_t>(got)) {
        input.end = kept + blockRead.firstControlZ;
        input.endOfText = true;
    }
    // A NUL among the kept bytes comes first; else the first of those read
    // (the end when none lies before it).
    if (input.nextNul == kept)
        input.nextNul = kept + blockRead.firstNul;
    if (!input.endOfFile && !input.endOfText)
        handBlockRead(input);
    return true;
}

// Keeps the unread bytes and reads more behind them; a Ctrl-Z among the new
// bytes becomes the end of the text. False when nothing more can come (the
// end of the file or of the text, or a failed read: input.failed tells).
bool refill(TextInput& input)
{
    if (input.readsAhead)
        return refillAhead(input);
    if (input.endOfFile || input.endOfText || input.failed)
        return false;
    std::size_t kept = input.end - input.next;
    if (kept > 0 && input.next > 0)
        std::memmove(input.block, input.block + input.next, kept);
    input.next = 0;
    input.end = kept;
    // The kept bytes have moved: their indexes are worked out afresh, also
    // when nothing more comes.
    input.returnsKnown = false;
    input.nextNul = findByte(input, 0, 0);
    std::int64_t got = input.memory != nullptr
                           ? readMemoryText(*input.memory, input.block + kept, input.capacity - kept, input.bytesRead)
                       : input.spool != nullptr ? readStream(input, input.block + kept, input.capacity - kept)
                                                : readFileBytes(input.fd, input.block + kept, input.capacity - kept);
    if (input.memory != nullptr && got > 0)
        input.memory->bytesRead += got;
    if (!takeRead(input, got, input.capacity - kept))
        return false;
    std::size_t stop = findByte(input, kept, controlZ);
    if (stop < input.end) {
        input.end = stop;
        input.endOfText = true;
    }
    input.nextNul = findByte(input, 0, 0);
    return true;
}

// Makes at least two unread bytes available where the text has them, so that
// a carriage return can be judged by the byte after it.
void ensureTwo(TextInput& input)
{
    while (input.end - input.next < 2 && refill(input)) {
    }
}

} // namespace

InputOpening openTextInput(TextInput& input, const char* path)
{
    int fd;
    std::int64_t size;
    InputOpening opening = openInputFile(path, fd, size);
    if (opening != InputOpening::opened)
        return opening;
    startTextInput(input, fd, size);
    return InputOpening::opened;
}

void startTextInput(TextInput& input, int fd, std::int64_t size)
{
    input = TextInput{fd,    size,  0,     inputBlock, inputBlockBytes, 0,      0,      false, 0,
                      0,     false, false, false,      nullptr,         nullptr, nullptr, 0};
}

void useTextBlocks(TextInput& input, TextBlocks& blocks)
{
    static_assert(sizeof blocks.block == textBlockBytes + textSpanSlack, "the block has the slack of every block");
    input.block = blocks.block;
    input.capacity = textBlockBytes;
    input.ahead = blocks.ahead;
    input.aheadCapacity = sizeof blocks.ahead;
}

void readBlocksAhead(TextInput& input)
{
    // SLIM_TEST_READ_AT_ONCE: every block is read on the pass's thread, for
    // the tests to compare with.
    if (input.size < readsAheadFrom || input.memory != nullptr || input.spool != nullptr ||
        input.block != inputBlock || testSwitchIsOn("SLIM_TEST_READ_AT_ONCE"))
        return;
    if (!blockReaderAskedFor) {
        blockReaderAskedFor = true;
        blockReader = startHelperThread();
    }
    input.readsAhead = blockReader != nullptr;
}

void startStreamInput(TextInput& input, int fd)
{
    startTextInput(input, fd, 0);
    streamSpool = StreamSpool{noFile, 0, 0};
    input.spool = &streamSpool;
}

void openMemoryInput(TextInput& input, MemoryText& text)
{
    ++text.sizeLookups;
    input = TextInput{noFile, static_cast<std::int64_t>(text.length), 0, inputBlock, inputBlockBytes, 0, 0, false, 0, 0,
                      false, false, false, &text, nullptr, nullptr, 0};
}

std::int64_t readTextPiece(TextInput& input, unsigned char* buffer, std::size_t limit, std::size_t* textLength)
{
    std::size_t stored = 0;
    std::size_t beforeNul = limit + 1;   // no NUL seen yet
    while (stored < limit) {
        if (input.next == input.end && !refill(input))
            break;
        std::size_t room = limit - stored;
        std::size_t available = input.end - input.next;
        std::size_t span = available < room ? available : room;
        const unsigned char* from = input.block + input.next;
        const void* feed = std::memchr(from, lineFeed, span);
        std::size_t stop = feed == nullptr ? span : static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - from) + 1;
        // Whole lines taken in place need no index of carriage returns:
        // it is looked up only when pieces are read.
        if (!input.returnsKnown || input.nextReturn < input.next) {
            input.nextReturn = findByte(input, input.next, carriageReturn);
            input.returnsKnown = true;
        }
        if (input.nextNul < input.next)
            input.nextNul = findByte(input, input.next, 0);
        if (input.nextNul < input.next + stop && beforeNul > limit)
            beforeNul = stored + (input.nextNul - input.next);
        if (input.nextReturn >= input.next + stop) {
            std::memcpy(buffer + stored, from, stop);
            stored += stop;
            input.next += stop;
            if (feed != nullptr)
                break;
            continue;
        }
        // A carriage return comes first: copy up to it, then judge it by the
        // byte after it.
        std::size_t before = input.nextReturn - input.next;
        std::memcpy(buffer + stored, from, before);
        stored += before;
        input.next += before;
        ensureTwo(input);
        bool pair = input.end - input.next >= 2 && input.block[input.next + 1] == lineFeed;
        input.next += pair ? 2 : 1;
        input.nextReturn = input.next - 1;   // looked up afresh next time
        buffer[stored++] = pair ? lineFeed : carriageReturn;
        if (pair)
            break;
    }
    buffer[stored] = 0;
    if (textLength != nullptr)
        *textLength = beforeNul > stored ? stored : beforeNul;
    if (stored == 0 && input.failed)
        return -1;
    return static_cast<std::int64_t>(stored);
}

bool findTextLines(TextInput& input, std::size_t limit, TextSpan& span)
{
    // A full block with no line feed is a line too long to take whole.
    if (limit > input.capacity - 1)
        limit = input.capacity - 1;
    for (;;) {
        std::size_t available = input.end - input.next;
        std::size_t reach = available < limit ? available : limit;
        if (input.nextNul < input.next)
            input.nextNul = findByte(input, input.next, 0);
        std::size_t beforeNul = input.nextNul - input.next;
        std::size_t searched = reach < beforeNul ? reach : beforeNul;
        const unsigned char* from = input.block + input.next;
        std::size_t last = scanLastOf<lineFeed>(from, searched);
        if (last < searched) {
            span = TextSpan{from, last + 1};
            return true;
        }
        // Only a first line cut by the end of the block is read on.
        if (searched < reach || available >= limit || !refill(input))
            return false;
    }
}

int peekTextByte(TextInput& input)
{
    if (input.next == input.end && !refill(input))
        return -1;
    unsigned char byte = input.block[input.next];
    if (byte == carriageReturn) {
        ensureTwo(input);
        if (input.end - input.next >= 2 && input.block[input.next + 1] == lineFeed)
            return lineFeed;
    }
    return byte;
}

namespace {

// Where scanTextAhead reads what lies past the block.
unsigned char aheadBlock[1 << 16];

// Hands the text stretches of bytes[0, length) to scan; dropping says that
// they begin inside the dropped rest of a line, and says at the end whether
// the next bytes do. firstNul, when known, is where the first NUL lies
// (length for none): a scan may stop early, and a search for the NUL over
// all of a long block before each scan would cost more than the scans.
bool scanStretches(const unsigned char* bytes, std::size_t length, bool& dropping,
                   bool (*scan)(void*, const unsigned char*, std::size_t, bool), void* context,
                   std::size_t firstNul = static_cast<std::size_t>(-1))
{
    std::size_t at = 0;
    if (!dropping && firstNul <= length) {
        bool cut = firstNul < length;
        if ((firstNul > 0 || cut) && scan(context, bytes, firstNul, cut))
            return true;
        if (!cut)
            return false;
        at = firstNul + 1;
        dropping = true;
    }
    while (at < length) {
        if (dropping) {
            const void* feed = std::memchr(bytes + at, lineFeed, length - at);
            if (feed == nullptr)
                return false;
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - bytes) + 1;
            dropping = false;
            continue;
        }
        const void* nul = std::memchr(bytes + at, 0, length - at);
        std::size_t end =
            nul == nullptr ? length : static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes);
        if ((end > at || nul != nullptr) && scan(context, bytes + at, end - at, nul != nullptr))
            return true;
        if (nul == nullptr)
            return false;
        at = end + 1;
        dropping = true;
    }
    return false;
}

} // namespace

bool scanTextAhead(TextInput& input, std::size_t skip, bool inDroppedLine,
                   bool (*scan)(void* context, const unsigned char* bytes, std::size_t length, bool cutByNul),
                   void* context)
{
    bool dropping = inDroppedLine;
    std::size_t from = input.next + skip;
    if (from < input.end) {
        // The first NUL at or after next is known, and after from too when
        // it lies there.
        std::size_t nul = input.nextNul >= from ? input.nextNul : findByte(input, from, 0);
        if (scanStretches(input.block + from, input.end - from, dropping, scan, context, nul - from))
            return true;
    }
    if (input.endOfText || input.endOfFile || input.failed)
        return false;
    // A file's reads go on from its start, so its position is the bytes
    // read (a file read ahead has its blocks read at offsets, and the bytes
    // read are where the block ends); text in memory and a stream have no
    // position but that.
    std::int64_t offset = input.memory == nullptr && input.spool == nullptr && !input.readsAhead
                              ? fileReadPosition(input.fd)
                              : input.bytesRead;
    if (offset < 0) {
        input.failed = true;
        return false;
    }
    unsigned char* ahead = input.ahead != nullptr ? input.ahead : aheadBlock;
    std::size_t aheadCapacity = input.ahead != nullptr ? input.aheadCapacity : sizeof aheadBlock;
    for (;;) {
        std::int64_t got = input.memory != nullptr ? readMemoryText(*input.memory, ahead, aheadCapacity, offset)
                           : input.spool != nullptr ? readStreamAhead(input, ahead, aheadCapacity, offset)
                                                    : readFileBytesAt(input.fd, ahead, aheadCapacity, offset);
        if (got < 0)
            input.failed = true;
        if (got <= 0)
            return false;
        if (input.memory != nullptr)
            input.memory->bytesAhead += got;
        offset += got;
        std::size_t length = static_cast<std::size_t>(got);
        const void* stop = std::memchr(ahead, controlZ, length);
        if (stop != nullptr)
            length = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - ahead);
        if (scanStretches(ahead, length, dropping, scan, context))
            return true;
        if (stop != nullptr)
            return false;
    }
}

void closeTextInput(TextInput& input)
{
    // A block still being read is waited for: the file is closed after.
    if (input.readsAhead && blockReadPending) {
        awaitTask(*blockReader);
        blockReadPending = false;
    }
    input.readsAhead = false;
    if (input.spool != nullptr) {
        // What follows a Ctrl-Z is read too, as a copy of the whole stream
        // read it: the writer of a pipe is not cut off by its reader leaving
        // early. A stream that has ended is not read again: a terminal would
        // wait for another end.
        if (!input.failed && !input.endOfFile)
            while (readFileBytes(input.fd, inputBlock, inputBlockBytes) > 0) {
            }
        if (input.spool->file != noFile)
            closeFile(input.spool->file);
        input.spool = nullptr;
    }
    if (input.memory == nullptr)
        closeFile(input.fd);
    input.fd = noFile;
}
