// An output file opened for update, in place of a "w+b" stream.
//
// The compaction pass writes forward, reads back the last byte it wrote and
// steps back over a blank so that the next byte replaces it. All of that
// happens inside a user-space buffer, so a look-back costs no system call: a
// flush keeps the last bytes written in the buffer. Only a step back past
// them reads or writes the file directly. Stepping back never shortens the
// file.
//
// A file has two buffers: when one is full, a thread of its own writes it
// while the pass fills the other, and every other use of the file (a read
// back, a step back past the buffer, a flush, the close) waits for that
// write first. A stream has one, written at once.
//
// A run's output is written safely: into a new temporary file beside it,
// which takes the output's name only once it is complete, so an interrupted
// or failing run leaves the previous output as it was. A link standing
// under the output's name is replaced as a name; what it points to is never
// written. On Linux the temporary file has no name while it is written (an
// O_TMPFILE in the output's folder), so even a killed run leaves nothing:
// complete, it is linked straight to the output's name where none stood,
// else linked to a temporary name and renamed over the output. Where the
// file system has no unnamed files, a named temporary file ".NAME.XXXXXX"
// is written instead, and the signals that may end the run remove it. A
// folder whose flags keep its names (append-only, immutable) never gets a
// temporary name, as it could never be removed. On Windows the temporary
// file is hidden by its name alone (a rename keeps the attributes), the
// rename replaces the output with MoveFileExA, and Ctrl-C, Ctrl-Break and
// closing the console window take the place of the signals.
#pragma once

#include "platform/directory_search.h"

#include <cstddef>
#include <cstdint>

struct MemoryFile;

struct OutputFile {
    int fd;
    const char* path;             // as opened, for messages
    int directory;                // the output's directory while a temporary
                                  // file is written there, else -1
    const char* name;             // the output's name in that directory
    unsigned char* base;          // the buffer; it holds the file from bufferStart
    unsigned char* at;            // where the next byte goes
    unsigned char* limit;         // end of the buffer; base while the position
                                  // lies before bufferStart
    unsigned char* high;          // end of the bytes buffered, but at may be further
    std::int64_t bufferStart;     // file offset of base[0]
    std::int64_t below;           // how far the position lies before bufferStart
    std::int64_t diskLength;      // bytes already handed to the file
    bool failed;                  // a write, read-back or flush has failed
    bool stream;                  // written in order, never at an offset (standard output)
    int lastSent;                 // stream: the byte before base, or -1 when none was sent
    int steppedOver;              // stream: the byte a look-back steps back over, kept
                                  // in the buffer; -1 for a file
    MemoryFile* memory;           // the file written in place of one on disk, or null
    bool writeHanded = false;     // a full buffer went to the writing thread, and
                                  // whether its write failed is not known yet
    bool failedAhead = false;     // a write made on the writing thread has failed ...
    std::uint32_t failedHandOff = 0;  // ... the write of this hand-off (counted from 1)
    std::uint32_t handOffs = 0;   // full buffers that went to the writing thread
    bool writesAtOnce = false;    // the pass writes the next full buffers itself
};

// An output file held in memory, for tests: what the buffer hands the file
// lands in bytes[0, capacity). A write that reaches the offset failAt (-1
// for never) or past capacity fails there as a full disk's would, the bytes
// before it written. The calls the buffer makes on the file are counted.
struct MemoryFile {
    unsigned char* bytes;
    std::size_t capacity;
    std::int64_t failAt;
    std::int64_t length;         // bytes the file holds
    unsigned writes;             // writes handed to it
    std::int64_t bytesWritten;   // the bytes of those writes
    unsigned readBacks;          // bytes read back from it
};

// Opens file, emptied, as the output; nothing is open on the system for it.
// Closing it keeps what it got.
void openMemoryOutput(OutputFile& output, MemoryFile& file);

// Makes a write past the process's file-size limit fail (and be reported)
// instead of ending the process. Call once at start-up.
void reportFileSizeLimitAsError();

// Makes the signals that end a process (HUP, INT, QUIT, TERM, USR1, USR2,
// ALRM, VTALRM, PROF, XCPU, and the faults SEGV, BUS, ABRT, ILL, FPE) remove
// the temporary name being written, if any, and then end the process as the
// signal would have. A signal the process was started with ignored stays
// ignored. Call once at start-up.
void removeTemporaryOnSignals();

// What stands under an output's name before the run writes it.
struct ExistingOutput {
    bool exists = false;
    bool regularFile = false;     // a regular file, not a link to one
    bool soleName = false;        // a regular file without other hard-linked names
    unsigned permissions = 0;     // its permission bits, where it is a regular file
    bool examined = false;        // identified below tells what the name leads to;
                                  // else it is not known yet
    bool identified = false;      // the name leads to a file (links followed) ...
    FileId id{};                  // ... and this is it
};

// Looks at path once, without following a link, before the input is read.
// False when no output can go there: a directory stands under the name, or
// a file (not a link) the user may not write, or, in a sticky folder, a
// name that neither the user nor the folder's owner owns; or the name or
// its folder can't be examined.
bool checkOutputName(const char* path, ExistingOutput& existing);

// Opens the output of a run: a new temporary file in path's directory, its
// name beginning with a dot so that no file spec matches it, created
// exclusively (on Linux an unnamed file). A replaced regular file lends it
// its permission bits; else it gets those of any new file. Where the
// directory refuses the user a new file, or keeps its names (append-only,
// immutable) and an output stands there, but existing is a regular file of
// one name, path is written in place instead (emptied first, a link not
// followed). path must stay as it is until the output is closed. The
// output's folder is opened and its flags read once for all the outputs
// written there. Only one output is open at a time: the buffer is static
// storage. False when neither can be had.
bool openOutputFile(OutputFile& output, const char* path, const ExistingOutput& existing);

// Creates or empties path and writes it in place; a link there is not
// followed. False when it can't.
bool createOutputFile(OutputFile& output, const char* path);

// Starts an output written as a stream (standard output, perhaps a pipe):
// bytes leave the buffer in order and are never read back or replaced. A
// flush keeps the bytes a look-back may still step over (the run of
// steppedOver bytes before the position, within half the buffer); a step
// back over such a byte already sent fails the output. closeOutputFile
// sends the rest and leaves fd open: it is the process's own.
void startStreamOutput(OutputFile& output, int fd, const char* name, unsigned char steppedOver);

// Waits for the write of a full buffer that went to the writing thread,
// if any. False when any write so far failed.
bool settleOutputFile(OutputFile& output);

// Hands what is buffered to the file; bytes kept for looking back that the
// file holds as they are are not written again. False when any write so
// far failed.
bool flushOutputFile(OutputFile& output);

// Flushes and closes; a temporary file then takes the output's name,
// replacing whatever stood there. False when anything failed, the close and
// the rename included; a temporary file is then removed.
bool closeOutputFile(OutputFile& output);

// Closes an output that must not be kept: a temporary file is removed, so
// the previous output stays as it was; a file written in place keeps what
// it got.
void discardOutputFile(OutputFile& output);

// For the two forms of the output file: starts the buffer on an open file;
// closes the temporary file and gives it the output's name when keep, else
// removes it (false when the close or the naming fails; the file is removed
// then).
void startOutputBuffer(OutputFile& output, int fd, const char* path, int directory, const char* name);
bool endTemporaryFile(OutputFile& output, bool keep);

std::int64_t outputPosition(const OutputFile& output);
std::int64_t outputLength(const OutputFile& output);

// The slow paths, taken at the buffer's edges.
void writeOutputByteSlow(OutputFile& output, unsigned char byte);
// Reads the last byte written from the file (the buffer holds none before
// the position) and steps back over it when it is byte, so that the next
// byte written replaces it there. Returns it, or -1 when nothing has been
// written or the read failed (failed is then set).
int stepBackOver(OutputFile& output, unsigned char byte);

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
