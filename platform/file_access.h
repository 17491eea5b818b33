// The system's calls on the files the tools read and write: the text input
// and the output file keep their buffering above these, the same on every
// system.
//
// A file is a small integer: a POSIX descriptor, or a Windows handle (which
// the system keeps within 32 bits). -1 is no file. Every transfer is binary:
// line ends and Ctrl-Z are the text input's own business.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int noFile = -1;

// Opens path for reading. noFile when it can't.
int openFileForReading(const char* path);

// Creates path or empties it, open for writing and reading back. noFile
// when it can't.
int createFileForUpdate(const char* path);

// Bytes in the file; -1 when that can't be told.
std::int64_t sizeOfFile(int file);

// Reads up to count bytes from the file's position on: the number read, 0
// at the end of the file, -1 when reading fails.
std::int64_t readFileBytes(int file, unsigned char* into, std::size_t count);

// Writes all length bytes at offset at. False when any of them fails.
bool writeFileBytesAt(int file, const unsigned char* bytes, std::size_t length, std::int64_t at);

// Reads the byte at offset at. False when it can't.
bool readFileByteAt(int file, std::int64_t at, unsigned char& byte);

// False when closing reports a failure (of a write it completes).
bool closeFile(int file);
