/*
 * Hands the console buffer to descriptor 1 and decides when that happens. startStandardOutput sets
 * terminal and console.immediate; on a terminal printBytes then comes to printBytesSlow, which
 * passes text through the screen tracking into the buffer and flushes it. Otherwise bytes stay
 * buffered until the buffer is full or flushed. After one failed write, broken makes every later
 * one a no-op.
 */
#include "platform/standard_output.h"

#include "platform/screen_tracking.h"
#include "platform/video_service.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool terminal = false;
bool broken = false;      // a write has failed: later ones would fail too

unsigned terminalWidth()
{
    struct winsize size;
    // Some terminals report a width of 0, which would leave the tracking no column to count.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 80;
    return size.ws_col;
}

bool canMoveCursor()
{
    const char* name = std::getenv("TERM");
    return name != nullptr && *name != '\0' && std::strcmp(name, "dumb") != 0;
}

} // namespace

void writeStandardOutput(const char* bytes, std::size_t length)
{
    while (length > 0 && !broken) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            broken = true;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool openClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means the descriptor is closed.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one: those below are open.
        int opened;
        do
            opened = open("/dev/null", O_RDWR);
        while (opened < 0 && errno == EINTR);
        if (opened != fd)
            return false;
    }
    return true;
}

void startStandardOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
    terminal = isatty(STDOUT_FILENO) == 1;
    if (terminal && canMoveCursor())
        startScreenTracking(terminalWidth());
    // This sends every print to printBytesSlow, as the inline copy in printBytes would skip both
    // the tracking and the flush.
    console.immediate = terminal || screenTrackingActive();
}

void printBytesSlow(const char* bytes, std::size_t length)
{
    while (screenTrackingActive() && length > 0) {
        // Where the tracking stops short of the end, a line break is put in and noted before the
        // rest is tracked.
        std::size_t tracked = trackPrintedUntilBreak(bytes, length);
        appendToConsole(bytes, tracked);
        bytes += tracked;
        length -= tracked;
        if (length > 0) {
            appendToConsole("\r\n", 2);
            noteLineBreak();
        }
    }
    // Without tracking, this appends the whole text; after the loop has used it up, length is 0.
    appendToConsole(bytes, length);
    if (terminal)
        flushStandardOutput();
}

void writeControlBytes(const char* bytes, std::size_t length)
{
    appendToConsole(bytes, length);
    if (terminal)
        flushStandardOutput();
}

bool standardOutputIsTerminal()
{
    return terminal;
}
