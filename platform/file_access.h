// The system's calls on the files the tools read and write: the text input
// and the output file's buffer sit above these, the same on every system.
//
// A file is a small integer: a POSIX descriptor, or a Windows handle (which
// the system keeps within 32 bits). -1 is no file. Every transfer is binary:
// line ends and Ctrl-Z are the text input's own business.
#pragma once

#include "platform/text_input.h"

#include <cstddef>
#include <cstdint>

constexpr int noFile = -1;

// Opens path for reading; only a regular file (a disk file on Windows) is
// opened, and opening never waits (a FIFO there stays unopened). On
// opened, file and size (bytes at open) are set; on anything else nothing is
// left open.
InputOpening openInputFile(const char* path, int& file, std::int64_t& size);

// Reads up to count bytes from the file's position on: the number read, 0
// at the end of the file, -1 when reading fails.
std::int64_t readFileBytes(int file, unsigned char* into, std::size_t count);

// Writes all length bytes at the file's position, for a file that may have
// none (a pipe). False when any of them fails.
bool writeFileBytes(int file, const unsigned char* bytes, std::size_t length);

// Writes all length bytes at offset at. False when any of them fails.
bool writeFileBytesAt(int file, const unsigned char* bytes, std::size_t length, std::int64_t at);

// Reads up to count bytes from offset at on, leaving the file's position
// where it was: the number read, 0 at the end of the file, -1 when reading
// fails.
std::int64_t readFileBytesAt(int file, unsigned char* into, std::size_t count, std::int64_t at);

// The file's position, where readFileBytes goes on; -1 when it can't be told.
std::int64_t fileReadPosition(int file);

// Moves the file's position to offset at, where readFileBytes goes on.
// False when it can't.
bool setFileReadPosition(int file, std::int64_t at);

// False when closing reports a failure (of a write it completes).
bool closeFile(int file);
