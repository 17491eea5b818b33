#include "platform/text_input.h"

#include "platform/file_access.h"
#include "platform/thread_signals.h"

#include <pthread.h>

#include <cstring>

namespace {

constexpr std::size_t inputBlockBytes = 1 << 17;
// The slack behind the block lets a line near its end be scanned in blocks
// of up to 64 bytes; what lies there is never taken as text.
unsigned char inputBlock[inputBlockBytes + textSpanSlack];

// A file read ahead has two blocks: the pass works in one while the reader
// thread fills the other. Each has room before it for the unread bytes of
// the one before (less than a block: a line that fills a block goes piece by
// piece), which are copied there when the pass moves on to it.
unsigned char aheadBlocks[2][2 * inputBlockBytes + textSpanSlack];

// What the pass and the reader thread share, under lock. One read is asked
// for at a time; the reader takes no signal (the pass's thread alone
// handles them) and reports nothing: a failed read is handed over as -1,
// and the pass stops with it as with a read of its own.
struct BlockReader {
    pthread_mutex_t lock;
    pthread_cond_t asked;
    pthread_cond_t answered;
    bool started;
    bool cannotStart;   // no thread could be made: files are read in turn
    bool pending;       // a read is asked for and its answer not taken yet
    bool done;          // the read asked for is over: got holds its result
    int file;
    unsigned char* into;
    std::int64_t got;
    int blockInUse;     // which of aheadBlocks holds the pass's bytes
};
BlockReader blockReader{PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, false, false, false,
                        false, -1, nullptr, 0, 0};

void* readBlocks(void*)
{
    BlockReader& reader = blockReader;
    pthread_mutex_lock(&reader.lock);
    for (;;) {
        while (!reader.pending || reader.done)
            pthread_cond_wait(&reader.asked, &reader.lock);
        int file = reader.file;
        unsigned char* into = reader.into;
        pthread_mutex_unlock(&reader.lock);
        std::int64_t got = readFileBytes(file, into, inputBlockBytes);
        pthread_mutex_lock(&reader.lock);
        reader.got = got;
        reader.done = true;
        pthread_cond_signal(&reader.answered);
    }
    return nullptr;
}

void startReaderThread(void* context)
{
    pthread_t thread;
    bool& started = *static_cast<bool*>(context);
    started = pthread_create(&thread, nullptr, readBlocks, nullptr) == 0;
    if (started)
        pthread_detach(thread);
}

// Whether the reader thread runs, started the first time one is needed.
bool readerRuns()
{
    BlockReader& reader = blockReader;
    if (!reader.started && !reader.cannotStart) {
        bool started = false;
        startWithSignalsHeld(startReaderThread, &started);
        reader.started = started;
        reader.cannotStart = !started;
    }
    return reader.started;
}

// Asks the reader for the block that follows the bytes read so far (from
// the file's position on), into the block the pass is not working in.
void askForBlock(const TextInput& input)
{
    BlockReader& reader = blockReader;
    pthread_mutex_lock(&reader.lock);
    reader.file = input.fd;
    reader.into = aheadBlocks[1 - reader.blockInUse] + inputBlockBytes;
    reader.pending = true;
    reader.done = false;
    pthread_cond_signal(&reader.asked);
    pthread_mutex_unlock(&reader.lock);
}

// Waits until the read asked for is over, if one is.
void awaitBlock()
{
    BlockReader& reader = blockReader;
    pthread_mutex_lock(&reader.lock);
    while (reader.pending && !reader.done)
        pthread_cond_wait(&reader.answered, &reader.lock);
    pthread_mutex_unlock(&reader.lock);
}

// Waits for the block asked for: the bytes it got, 0 at the end of the
// file, -1 when the read failed.
std::int64_t takeBlock()
{
    BlockReader& reader = blockReader;
    pthread_mutex_lock(&reader.lock);
    while (!reader.done)
        pthread_cond_wait(&reader.answered, &reader.lock);
    reader.pending = false;
    std::int64_t got = reader.got;
    pthread_mutex_unlock(&reader.lock);
    return got;
}

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char controlZ = 0x1A;

std::size_t findByte(const TextInput& input, std::size_t from, unsigned char byte)
{
    const void* found = std::memchr(input.block + from, byte, input.end - from);
    return found == nullptr ? input.end : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - input.block);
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

// Notes the got bytes that now lie in the block behind the kept ones; a
// Ctrl-Z among them becomes the end of the text.
void takeBytes(TextInput& input, std::size_t kept, std::int64_t got)
{
    input.bytesRead += got;
    input.end = kept + static_cast<std::size_t>(got);
    std::size_t stop = findByte(input, kept, controlZ);
    if (stop < input.end) {
        input.end = stop;
        input.endOfText = true;
    }
    input.nextNul = findByte(input, 0, 0);
}

// refill of a file read ahead: the unread bytes go before the block the
// reader filled, and the reader goes on into the one left.
bool refillReadAhead(TextInput& input)
{
    if (!blockReader.pending)
        askForBlock(input);
    std::int64_t got = takeBlock();
    if (got < 0) {
        input.failed = true;
        return false;
    }
    if (got == 0) {
        input.endOfFile = true;
        return false;
    }
    std::size_t kept = input.end - input.next;
    unsigned char* filled = aheadBlocks[1 - blockReader.blockInUse] + inputBlockBytes;
    std::memcpy(filled - kept, input.block + input.next, kept);
    blockReader.blockInUse = 1 - blockReader.blockInUse;
    input.block = filled - kept;
    input.next = 0;
    input.returnsKnown = false;
    takeBytes(input, kept, got);
    if (!input.endOfText)
        askForBlock(input);
    return true;
}

// Keeps the unread bytes and reads more behind them; a Ctrl-Z among the new
// bytes becomes the end of the text. False when nothing more can come (the
// end of the file or of the text, or a failed read: input.failed tells).
bool refill(TextInput& input)
{
    if (input.endOfFile || input.endOfText || input.failed)
        return false;
    if (input.readAhead)
        return refillReadAhead(input);
    std::size_t kept = input.end - input.next;
    if (kept > 0 && input.next > 0)
        std::memmove(input.block, input.block + input.next, kept);
    input.next = 0;
    input.end = kept;
    // The kept bytes have moved: their indexes are worked out afresh, also
    // when nothing more comes.
    input.returnsKnown = false;
    input.nextNul = findByte(input, 0, 0);
    std::int64_t got = input.memory == nullptr
                           ? readFileBytes(input.fd, input.block + kept, input.capacity - kept)
                           : readMemoryText(*input.memory, input.block + kept, input.capacity - kept, input.bytesRead);
    if (input.memory != nullptr && got > 0)
        input.memory->bytesRead += got;
    if (got < 0) {
        input.failed = true;
        return false;
    }
    if (got == 0) {
        input.endOfFile = true;
        return false;
    }
    takeBytes(input, kept, got);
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
    // A block the reader got for an input before this one is no part of it.
    if (blockReader.pending)
        takeBlock();
    // A file that one read takes whole gains nothing from a thread.
    bool readAhead = size > static_cast<std::int64_t>(inputBlockBytes) && readerRuns();
    unsigned char* block = readAhead ? aheadBlocks[blockReader.blockInUse] + inputBlockBytes : inputBlock;
    input = TextInput{fd, size, 0, block, inputBlockBytes, 0, 0, false, 0, 0, false, false, false, nullptr, readAhead};
}

void openMemoryInput(TextInput& input, MemoryText& text)
{
    ++text.sizeLookups;
    input = TextInput{noFile, static_cast<std::int64_t>(text.length), 0, inputBlock, inputBlockBytes, 0, 0, false, 0, 0,
                      false, false, false, &text, false};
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
// the next bytes do.
bool scanStretches(const unsigned char* bytes, std::size_t length, bool& dropping,
                   bool (*scan)(void*, const unsigned char*, std::size_t, bool), void* context)
{
    std::size_t at = 0;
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
    if (from < input.end && scanStretches(input.block + from, input.end - from, dropping, scan, context))
        return true;
    if (input.endOfText || input.endOfFile || input.failed)
        return false;
    // Reads go on from the start of the file, so what lies past the block
    // begins at the bytes read. A read at an offset may move the file's
    // position for a while (it does on Windows): the reader's read ends
    // first, and the block it got waits for the pass's next refill.
    std::int64_t offset = input.bytesRead;
    if (input.readAhead)
        awaitBlock();
    for (;;) {
        std::int64_t got = input.memory == nullptr
                               ? readFileBytesAt(input.fd, aheadBlock, sizeof aheadBlock, offset)
                               : readMemoryText(*input.memory, aheadBlock, sizeof aheadBlock, offset);
        if (got < 0)
            input.failed = true;
        if (got <= 0)
            return false;
        if (input.memory != nullptr)
            input.memory->bytesAhead += got;
        offset += got;
        std::size_t length = static_cast<std::size_t>(got);
        const void* stop = std::memchr(aheadBlock, controlZ, length);
        if (stop != nullptr)
            length = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - aheadBlock);
        if (scanStretches(aheadBlock, length, dropping, scan, context))
            return true;
        if (stop != nullptr)
            return false;
    }
}

void closeTextInput(TextInput& input)
{
    // A read the reader is still doing ends before the file is closed.
    if (input.readAhead && blockReader.pending)
        takeBlock();
    if (input.memory == nullptr)
        closeFile(input.fd);
    input.fd = noFile;
}
