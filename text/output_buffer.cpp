#include "platform/output_file.h"

#include "platform/file_access.h"
#include "platform/test_switches.h"
#include "text/helper_thread.h"
#include "text/written_mark.h"

#include <cstring>

// The buffer of the output file, the same on every system; the two forms of
// the output file (output_file.cpp, output_file_windows.cpp) open and close
// the file around it.

namespace {

// Each full buffer costs a hand-over to the writing thread, which mostly
// sleeps between buffers and must be woken: on a virtual machine the wake
// alone takes tens of microseconds on each side. Buffers of 256 KiB halve
// those wakes against 128 KiB, for a quarter of a mebibyte more memory.
constexpr std::size_t outputBufferBytes = 1 << 18;
// Bytes a flush keeps before the position, so that looking back after it
// stays inside the buffer.
constexpr std::size_t keptBytes = 64;
// Two buffers: when the pass fills one, a thread of its own writes it to the
// file while the pass goes on in the other, so that the kernel's work for
// the write (the copy, the file's new pages) overlaps the pass's.
unsigned char outputBuffers[2][outputBufferBytes];
unsigned char* const outputBuffer = outputBuffers[0];
// The bytes a flush kept, as the file holds them: the next flush writes
// only from where the buffer's start differs from them.
unsigned char keptAsWritten[keptBytes];
std::size_t keptCount = 0;

std::size_t unchangedAtStart(const unsigned char* bytes, std::size_t length)
{
    std::size_t count = length < keptCount ? length : keptCount;
    std::size_t same = 0;
    while (same < count && bytes[same] == keptAsWritten[same])
        ++same;
    return same;
}

unsigned char* bufferedEnd(const OutputFile& output)
{
    return output.at > output.high ? output.at : output.high;
}

// The written mark after a flush: a look back may step back into the bytes
// kept in the buffer, and as many again before them.
std::int64_t stableBefore(const OutputFile& output)
{
    std::int64_t start = output.bufferStart - output.below;
    return start > static_cast<std::int64_t>(keptBytes) ? start - static_cast<std::int64_t>(keptBytes) : 0;
}

bool writeMemoryAt(MemoryFile& file, const unsigned char* bytes, std::size_t length, std::int64_t at)
{
    ++file.writes;
    file.bytesWritten += static_cast<std::int64_t>(length);
    std::int64_t end = at + static_cast<std::int64_t>(length);
    std::int64_t room = static_cast<std::int64_t>(file.capacity);
    if (file.failAt >= 0 && file.failAt < room)
        room = file.failAt;
    std::int64_t stored = end <= room ? end : room;
    if (stored > at)
        std::memcpy(file.bytes + at, bytes, static_cast<std::size_t>(stored - at));
    if (stored > file.length)
        file.length = stored;
    return stored == end;
}

// The file calls of the buffer, on the disk or in memory.
bool writeAt(OutputFile& output, const unsigned char* bytes, std::size_t length, std::int64_t at)
{
    if (output.memory != nullptr)
        return writeMemoryAt(*output.memory, bytes, length, at);
    noteWriteAt(at);
    return writeFileBytesAt(output.fd, bytes, length, at);
}

std::int64_t readAt(OutputFile& output, unsigned char* into, std::size_t count, std::int64_t at)
{
    if (output.memory == nullptr)
        return readFileBytesAt(output.fd, into, count, at);
    MemoryFile& file = *output.memory;
    std::int64_t left = file.length > at ? file.length - at : 0;
    std::size_t got = left < static_cast<std::int64_t>(count) ? static_cast<std::size_t>(left) : count;
    std::memcpy(into, file.bytes + at, got);
    file.readBacks += static_cast<unsigned>(got);
    return static_cast<std::int64_t>(got);
}

// The write handed to the writing thread: at most one at a time, and none
// while the pass itself reads or writes the file, so that every write lands
// in the order the pass made it. The thread only writes, and the pass
// learns whether that failed.
struct HandedWrite {
    int fd;
    const unsigned char* bytes;
    std::size_t length;
    std::int64_t at;       // -1: a stream's bytes, which go out in order at its position
    std::int64_t stable;   // the written mark once the write is made
};
HandedWrite handedWrite{-1, nullptr, 0, 0, 0};

bool writeHanded(void* context)
{
    const HandedWrite& write = *static_cast<const HandedWrite*>(context);
    if (write.at < 0)
        return writeFileBytes(write.fd, write.bytes, write.length);
    noteWriteAt(write.at);
    if (!writeFileBytesAt(write.fd, write.bytes, write.length, write.at))
        return false;
    markWritten(write.stable);
    return true;
}

// The writing thread, null until first asked for, and left null where the
// system gives none: every buffer is then written at once.
HelperThread* writer = nullptr;
bool writerAskedFor = false;

// Whether a writing thread takes full buffers; started the first time.
bool writerReady()
{
    if (!writerAskedFor) {
        writerAskedFor = true;
        writer = startHelperThread();
    }
    return writer != nullptr;
}

// Waits until the write handed over, if any, is done; a failed one fails
// the output.
void finishWriteAhead(OutputFile& output)
{
    output.writeHanded = false;
    if (writer == nullptr)
        return;
    if (!awaitTask(*writer) && !output.failedAhead) {
        output.failed = true;
        output.failedAhead = true;
        output.failedHandOff = output.handOffs;
    }
}

void handWrite(int fd, const unsigned char* bytes, std::size_t length, std::int64_t at, std::int64_t stable)
{
    handedWrite = HandedWrite{fd, bytes, length, at, stable};
    handTask(*writer, writeHanded, &handedWrite);
}

} // namespace

void startOutputBuffer(OutputFile& output, int fd, const char* path, int directory, const char* name)
{
    finishWriteAhead(output);
    output = OutputFile{fd,           path,         directory, name, outputBuffer, outputBuffer,
                        outputBuffer + outputBufferBytes, outputBuffer, 0, 0, 0, false, false, -1, -1, nullptr};
    keptCount = 0;
}

void openMemoryOutput(OutputFile& output, MemoryFile& file)
{
    startOutputBuffer(output, noFile, "(memory)", -1, nullptr);
    file.length = 0;
    file.writes = 0;
    file.bytesWritten = 0;
    file.readBacks = 0;
    output.memory = &file;
}

void startStreamOutput(OutputFile& output, int fd, const char* name, unsigned char steppedOver)
{
    startOutputBuffer(output, fd, name, -1, name);
    output.stream = true;
    output.steppedOver = steppedOver;
}

std::int64_t outputPosition(const OutputFile& output)
{
    return output.bufferStart + (output.at - output.base) - output.below;
}

std::int64_t outputLength(const OutputFile& output)
{
    std::int64_t buffered = output.bufferStart + (bufferedEnd(output) - output.base);
    return buffered > output.diskLength ? buffered : output.diskLength;
}

namespace {

// Sends the buffer's bytes up to cut, in order, and moves the rest to its
// start.
bool sendStream(OutputFile& output, unsigned char* cut)
{
    unsigned char* end = bufferedEnd(output);
    std::size_t sent = static_cast<std::size_t>(cut - output.base);
    if (sent > 0) {
        if (!output.failed && !writeFileBytes(output.fd, output.base, sent))
            output.failed = true;
        output.lastSent = cut[-1];
    }
    std::size_t rest = static_cast<std::size_t>(end - cut);
    std::size_t atRest = output.at > cut ? static_cast<std::size_t>(output.at - cut) : 0;
    std::memmove(output.base, cut, rest);
    output.bufferStart += static_cast<std::int64_t>(sent);
    output.diskLength = output.bufferStart;
    output.high = output.base + rest;
    output.at = output.base + atRest;
    return !output.failed;
}

// A flush of a stream keeps the last bytes before the position and the run
// of bytes to step over before them, so that a look-back finds what it may
// step over in the buffer; half the buffer at most, so that room is always
// made.
unsigned char* streamCut(const OutputFile& output)
{
    std::size_t before = static_cast<std::size_t>(output.at - output.base);
    unsigned char* cut = output.at - (before < keptBytes ? before : keptBytes);
    unsigned char* lowest = before > outputBufferBytes / 2 ? output.at - outputBufferBytes / 2 : output.base;
    while (cut > lowest && cut[-1] == output.steppedOver)
        --cut;
    return cut;
}

} // namespace

bool settleOutputFile(OutputFile& output)
{
    if (output.writeHanded)
        finishWriteAhead(output);
    return !output.failed;
}

bool flushOutputFile(OutputFile& output)
{
    finishWriteAhead(output);
    if (output.stream)
        return sendStream(output, streamCut(output));
    unsigned char* end = bufferedEnd(output);
    std::size_t length = static_cast<std::size_t>(end - output.base);
    std::size_t same = unchangedAtStart(output.base, length);
    if (length > same) {
        if (!writeAt(output, output.base + same, length - same,
                              output.bufferStart + static_cast<std::int64_t>(same)))
            output.failed = true;
        std::int64_t written = output.bufferStart + static_cast<std::int64_t>(length);
        if (written > output.diskLength)
            output.diskLength = written;
    }
    // Keep the bytes just before the position; those after it are in the
    // file now and are replaced there by the next flush.
    std::size_t before = static_cast<std::size_t>(output.at - output.base);
    std::size_t kept = before < keptBytes ? before : keptBytes;
    std::memmove(output.base, output.at - kept, kept);
    std::memcpy(keptAsWritten, output.base, kept);
    keptCount = kept;
    output.bufferStart += static_cast<std::int64_t>(before - kept);
    output.at = output.base + kept;
    output.high = output.at;
    if (!output.failed && output.memory == nullptr)
        markWritten(stableBefore(output));
    return !output.failed;
}

namespace {

// flushOutputFile for a full buffer in the course of the pass: the buffer
// goes to the writing thread and the pass goes on in the other one, which
// starts with the bytes kept for looking back.
void handOffOutputBuffer(OutputFile& output)
{
    unsigned char* end = bufferedEnd(output);
    std::size_t length = static_cast<std::size_t>(end - output.base);
    std::size_t same = unchangedAtStart(output.base, length);
    std::size_t before = static_cast<std::size_t>(output.at - output.base);
    std::size_t kept = before < keptBytes ? before : keptBytes;
    std::int64_t startBefore = output.bufferStart;
    output.bufferStart += static_cast<std::int64_t>(before - kept);
    finishWriteAhead(output);
    if (length > same) {
        handWrite(output.fd, output.base + same, length - same, startBefore + static_cast<std::int64_t>(same),
                  stableBefore(output));
        output.writeHanded = true;
        ++output.handOffs;
        std::int64_t written = startBefore + static_cast<std::int64_t>(length);
        if (written > output.diskLength)
            output.diskLength = written;
    }
    unsigned char* other = output.base == outputBuffers[0] ? outputBuffers[1] : outputBuffers[0];
    std::memcpy(other, output.at - kept, kept);
    std::memcpy(keptAsWritten, other, kept);
    keptCount = kept;
    output.base = other;
    output.at = other + kept;
    output.high = output.at;
    output.limit = other + outputBufferBytes;
}

// The same for a stream: the bytes that may go out are handed to the
// writing thread, which sends them in order, and the bytes kept for looking
// back go on at the start of the other buffer.
void handOffStream(OutputFile& output)
{
    unsigned char* cut = streamCut(output);
    unsigned char* end = bufferedEnd(output);
    std::size_t sent = static_cast<std::size_t>(cut - output.base);
    finishWriteAhead(output);
    if (sent > 0) {
        if (!output.failed) {
            handWrite(output.fd, output.base, sent, -1, 0);
            output.writeHanded = true;
            ++output.handOffs;
        }
        output.lastSent = cut[-1];
    }
    unsigned char* other = output.base == outputBuffers[0] ? outputBuffers[1] : outputBuffers[0];
    std::size_t rest = static_cast<std::size_t>(end - cut);
    std::size_t atRest = output.at > cut ? static_cast<std::size_t>(output.at - cut) : 0;
    std::memcpy(other, cut, rest);
    output.bufferStart += static_cast<std::int64_t>(sent);
    output.diskLength = output.bufferStart;
    output.base = other;
    output.high = other + rest;
    output.at = other + atRest;
    output.limit = other + outputBufferBytes;
}

} // namespace

void writeOutputByteSlow(OutputFile& output, unsigned char byte)
{
    if (output.below > 0) {
        finishWriteAhead(output);
        // Stepped back over bytes the file already has: replace them there.
        if (!writeAt(output, &byte, 1, output.bufferStart - output.below))
            output.failed = true;
        if (--output.below == 0)
            output.limit = output.base + outputBufferBytes;
        return;
    }
    // SLIM_TEST_WRITE_AT_ONCE: each buffer is written before the pass goes
    // on, for the tests to compare with. A file in memory, a system that
    // gives no thread, and a pass that asked for it take it at once too.
    if (output.memory != nullptr || output.writesAtOnce || testSwitchIsOn("SLIM_TEST_WRITE_AT_ONCE") ||
        !writerReady())
        flushOutputFile(output);
    else if (output.stream)
        handOffStream(output);
    else
        handOffOutputBuffer(output);
    *output.at++ = byte;
}

int stepBackOver(OutputFile& output, unsigned char byte)
{
    std::int64_t position = outputPosition(output);
    if (position <= 0)
        return -1;
    unsigned char last;
    if (output.stream) {
        // The byte before the buffer is sent: one to step over can't be taken back.
        if (output.lastSent == byte)
            output.failed = true;
        return output.lastSent;
    }
    finishWriteAhead(output);
    if (readAt(output, &last, 1, position - 1) != 1) {
        output.failed = true;
        return -1;
    }
    if (last == byte) {
        if (output.at > output.high)
            output.high = output.at;
        ++output.below;
        output.limit = output.base;
    }
    return last;
}

void writeOutputBytes(OutputFile& output, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        std::size_t room = output.at < output.limit ? static_cast<std::size_t>(output.limit - output.at) : 0;
        if (room == 0) {
            writeOutputByteSlow(output, *bytes++);
            --length;
            continue;
        }
        std::size_t take = length < room ? length : room;
        std::memcpy(output.at, bytes, take);
        output.at += take;
        bytes += take;
        length -= take;
    }
}

bool closeOutputFile(OutputFile& output)
{
    if (output.stream) {
        finishWriteAhead(output);
        bool sent = sendStream(output, bufferedEnd(output));
        output.fd = noFile;
        return sent;
    }
    bool good = flushOutputFile(output);
    if (output.memory != nullptr) {
        output.memory = nullptr;
        return good;
    }
    if (output.directory >= 0)
        return endTemporaryFile(output, good) && good;
    if (!closeFile(output.fd))
        good = false;
    output.fd = noFile;
    return good;
}

void discardOutputFile(OutputFile& output)
{
    if (output.memory != nullptr) {
        output.memory = nullptr;
        return;
    }
    finishWriteAhead(output);
    if (output.directory >= 0) {
        endTemporaryFile(output, false);
        return;
    }
    closeFile(output.fd);
    output.fd = noFile;
}
