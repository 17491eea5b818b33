// Standard output, the tools' console.
//
// Output is a report: a write that fails (a closed pipe, a full disk) is
// dropped and the run goes on. When standard output is a terminal every print
// reaches it at once, so prints and cursor moves interleave in order;
// otherwise output is buffered until it is flushed.
#pragma once

#include <cstddef>
#include <cstring>

// Opens each of the standard descriptors 0, 1 and 2 that is closed on the
// null device, so that no file the run opens takes the place of one and
// receives what is meant for it. Call first, before anything is opened.
// False when one can't be opened.
bool openClosedStandardStreams();

// Decides buffering and whether the screen can be tracked. Call once before
// the first print. Ignores SIGPIPE, so a closed pipe is just a failed write.
void startStandardOutput();

// For a run that keeps standard output for data, or prints nothing there:
// every print from now on is dropped before it reaches it, and nameToShow
// shows names as for where the messages go instead (a terminal or not).
// Call after startStandardOutput.
void silenceStandardOutput(bool messagesToTerminal);

// Room nameToShow needs: the longest text it shows, NUL included. A longer
// name is shown cut to what fits, as printFormat cuts a longer print.
constexpr std::size_t shownNameBytes = 1 << 15;

// A name (file, pattern, extension) as it is to be printed: on a terminal
// escaped as escapeForTerminal says (text/display_width.h), written into
// shown (shownNameBytes); elsewhere name itself, byte for byte.
const char* nameToShow(const char* name, char* shown);

// Printed as formatted by printf; flushed at once on a terminal.
void printFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Printed as printFormat prints format, each of its conversions but "%%"
// standing for the next of count texts, which hold what the conversion
// makes (a name for "%s", a figure formatted by hand), in order; one with
// no text left makes nothing. printf's own work is left out: a report line
// of every file is printed this way.
void printTexts(const char* format, const char* const* texts, std::size_t count);

// The buffer prints go through. Exposed only so that printBytes can be
// inline: a progress figure is printed after every piece of a file read.
struct ConsoleBuffer {
    char* bytes;
    std::size_t used;
    std::size_t capacity;
    bool immediate;   // every print goes out at once (a terminal)
};
extern ConsoleBuffer console;

void printBytesSlow(const char* bytes, std::size_t length);

// Printed as given; flushed at once on a terminal.
inline void printBytes(const char* bytes, std::size_t length)
{
    if (!console.immediate && length <= console.capacity - console.used) {
        std::memcpy(console.bytes + console.used, bytes, length);
        console.used += length;
        return;
    }
    printBytesSlow(bytes, length);
}

// printBytes for a text of at most eight bytes held in a buffer of at least
// eight: the copy is one fixed-size move.
inline void printShortBytes(const char* bytes, std::size_t length)
{
    if (!console.immediate && length <= 8 && console.capacity - console.used >= 8) {
        std::memcpy(console.bytes + console.used, bytes, 8);
        console.used += length;
        return;
    }
    printBytes(bytes, length);
}

// Room to print into directly, for a caller that prints many short texts
// in a row: it writes at at, at most room bytes, then gives back the new end
// with endPrinting. No room when every print must go out at once.
struct PrintSpace {
    char* at;
    std::size_t room;
};

inline PrintSpace beginPrinting()
{
    if (console.immediate)
        return PrintSpace{nullptr, 0};
    return PrintSpace{console.bytes + console.used, console.capacity - console.used};
}

inline void endPrinting(const PrintSpace& space)
{
    if (space.at != nullptr)
        console.used = static_cast<std::size_t>(space.at - console.bytes);
}

void flushStandardOutput();

// Standard output caught in memory, for tests: while caught, what would be
// written out is appended to bytes[0, capacity) (what does not fit is
// dropped, as a failed write's bytes are). Null writes it out again.
struct CaughtOutput {
    char* bytes;
    std::size_t capacity;
    std::size_t length;
};
void catchStandardOutput(CaughtOutput* caught);

// What has been printed into the buffer and not yet handed to the system
// can be taken back: printedMark tells where printing stands, printRoom how
// much more the buffer takes before it goes out (none where each print goes
// out at once), and takeBackPrints drops what was printed since a mark,
// which must be of the same buffer's contents (no print since may have gone
// out). sendPrintsBefore hands what was printed before a mark to the system
// and keeps the rest, which is then at the buffer's start: a mark after it
// moves back by mark.
inline std::size_t printedMark()
{
    return console.used;
}

inline std::size_t printRoom()
{
    return console.immediate ? 0 : console.capacity - console.used;
}

inline void takeBackPrints(std::size_t mark)
{
    console.used = mark;
}

void sendPrintsBefore(std::size_t mark);

// For the two forms of standard output: appendToConsole buffers bytes
// (flushing when the buffer is full); writeStandardOutput hands bytes to
// the system, dropping them once a write has failed.
void appendToConsole(const char* bytes, std::size_t length);
void writeStandardOutput(const char* bytes, std::size_t length);

bool standardOutputIsTerminal();

// Bytes the video service sends to place the cursor: written at once, not
// counted as printed text by the screen tracking.
void writeControlBytes(const char* bytes, std::size_t length);
