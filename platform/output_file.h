// An output file opened for update, in place of a "w+b" stream.
//
// The compaction pass writes forward, reads back the last byte it wrote and
// steps back over a blank so that the next byte replaces it. All of that
// happens inside a user-space buffer, so a look-back costs no system call;
// only a step back past bytes already handed to the kernel reads or writes
// the file directly. Stepping back never shortens the file.
#pragma once

#include <cstddef>
#include <cstdint>

struct OutputFile {
    int fd;
    const char* path;             // as opened, for messages
    unsigned char* buffer;        // holds the file from bufferStart to its end
    std::size_t capacity;
    std::int64_t bufferStart;
    std::size_t bufferLength;     // bufferStart + bufferLength is the file length
    std::int64_t position;        // where the next byte goes
    bool failed;                  // a write, read-back or flush has failed
};

// Creates or empties path, open for writing and reading back. Only one output
// is open at a time: the buffer is static storage. False when it can't.
bool createOutputFile(OutputFile& output, const char* path);

// Writes what is buffered. False when any write so far has failed.
bool flushOutputFile(OutputFile& output);

// Flushes and closes. False when anything failed, the close included.
bool closeOutputFile(OutputFile& output);

inline std::int64_t outputLength(const OutputFile& output)
{
    return output.bufferStart + static_cast<std::int64_t>(output.bufferLength);
}

// The slow paths, taken at the buffer's edge.
void writeOutputByteSlow(OutputFile& output, unsigned char byte);
int readOutputByteSlow(OutputFile& output, std::int64_t at);

// Writes one byte at the position, replacing the byte there if the position
// lies before the end, and moves the position on by one.
inline void writeOutputByte(OutputFile& output, unsigned char byte)
{
    std::int64_t offset = output.position - output.bufferStart;
    if (offset >= 0 && static_cast<std::size_t>(offset) < output.capacity) {
        output.buffer[offset] = byte;
        ++output.position;
        if (static_cast<std::size_t>(offset) >= output.bufferLength)
            output.bufferLength = static_cast<std::size_t>(offset) + 1;
        return;
    }
    writeOutputByteSlow(output, byte);
}

// Writes length bytes at the position.
void writeOutputBytes(OutputFile& output, const unsigned char* bytes, std::size_t length);

// The byte at offset at (0 <= at < length), or -1 when it can't be read back.
inline int readOutputByte(OutputFile& output, std::int64_t at)
{
    std::int64_t offset = at - output.bufferStart;
    if (offset >= 0)
        return output.buffer[offset];
    return readOutputByteSlow(output, at);
}
