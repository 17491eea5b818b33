// An output file opened for update, in place of a "w+b" stream.
//
// The compaction pass writes forward, reads back the last byte it wrote and
// steps back over a blank so that the next byte replaces it. All of that
// happens inside a user-space buffer, so a look-back costs no system call: a
// flush keeps the last bytes written in the buffer. Only a step back past
// them reads or writes the file directly. Stepping back never shortens the
// file.
#pragma once

#include <cstddef>
#include <cstdint>

struct OutputFile {
    int fd;
    const char* path;             // as opened, for messages
    unsigned char* base;          // the buffer; it holds the file from bufferStart
    unsigned char* at;            // where the next byte goes
    unsigned char* limit;         // end of the buffer; base while the position
                                  // lies before bufferStart
    unsigned char* high;          // end of the bytes buffered, but at may be further
    std::int64_t bufferStart;     // file offset of base[0]
    std::int64_t below;           // how far the position lies before bufferStart
    std::int64_t diskLength;      // bytes already handed to the file
    bool failed;                  // a write, read-back or flush has failed
};

// Makes a write past the process's file-size limit fail (and be reported)
// instead of ending the process. Call once at start-up.
void reportFileSizeLimitAsError();

// Creates or empties path, open for writing and reading back. Only one output
// is open at a time: the buffer is static storage. False when it can't.
bool createOutputFile(OutputFile& output, const char* path);

// Hands what is buffered to the file. False when any write so far failed.
bool flushOutputFile(OutputFile& output);

// Flushes and closes. False when anything failed, the close included.
bool closeOutputFile(OutputFile& output);

std::int64_t outputPosition(const OutputFile& output);
std::int64_t outputLength(const OutputFile& output);

// The slow paths, taken at the buffer's edges.
void writeOutputByteSlow(OutputFile& output, unsigned char byte);
int backOverBlankSlow(OutputFile& output);

// Writes one byte at the position, replacing the byte there if the position
// lies before the end, and moves the position on by one.
inline void writeOutputByte(OutputFile& output, unsigned char byte)
{
    if (output.at < output.limit)
        *output.at++ = byte;
    else
        writeOutputByteSlow(output, byte);
}

// Writes length bytes at the position.
void writeOutputBytes(OutputFile& output, const unsigned char* bytes, std::size_t length);
