#include "platform/output_file.h"

#include "platform/file_access.h"

#include <cstring>

// The buffer of the output file, the same on every system; the two forms of
// the output file (output_file.cpp, output_file_windows.cpp) open and close
// the file around it.

namespace {

constexpr std::size_t outputBufferBytes = 1 << 17;
// Bytes a flush keeps before the position, so that looking back after it
// stays inside the buffer.
constexpr std::size_t keptBytes = 64;
unsigned char outputBuffer[outputBufferBytes];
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

} // namespace

void startOutputBuffer(OutputFile& output, int fd, const char* path, int directory, const char* name)
{
    output = OutputFile{fd,           path,         directory, name, outputBuffer, outputBuffer,
                        outputBuffer + outputBufferBytes, outputBuffer, 0, 0, 0, false, false, -1, -1};
    keptCount = 0;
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

bool flushOutputFile(OutputFile& output)
{
    if (output.stream)
        return sendStream(output, streamCut(output));
    unsigned char* end = bufferedEnd(output);
    std::size_t length = static_cast<std::size_t>(end - output.base);
    std::size_t same = unchangedAtStart(output.base, length);
    if (length > same) {
        if (!writeFileBytesAt(output.fd, output.base + same, length - same,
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
    return !output.failed;
}

void writeOutputByteSlow(OutputFile& output, unsigned char byte)
{
    if (output.below > 0) {
        // Stepped back over bytes the file already has: replace them there.
        if (!writeFileBytesAt(output.fd, &byte, 1, output.bufferStart - output.below))
            output.failed = true;
        if (--output.below == 0)
            output.limit = output.base + outputBufferBytes;
        return;
    }
    flushOutputFile(output);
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
    if (readFileBytesAt(output.fd, &last, 1, position - 1) != 1) {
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
        bool sent = sendStream(output, bufferedEnd(output));
        output.fd = noFile;
        return sent;
    }
    bool good = flushOutputFile(output);
    if (output.directory >= 0)
        return endTemporaryFile(output, good) && good;
    if (!closeFile(output.fd))
        good = false;
    output.fd = noFile;
    return good;
}

void discardOutputFile(OutputFile& output)
{
    if (output.directory >= 0) {
        endTemporaryFile(output, false);
        return;
    }
    closeFile(output.fd);
    output.fd = noFile;
}
