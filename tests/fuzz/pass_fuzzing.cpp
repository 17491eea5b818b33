/*
 * Runs a compaction pass on fuzz input through real files and checks that its output does not
 * depend on the limits it runs with. startPassFuzzing has to run first: it fills the shared
 * scratch paths that every later step reads. fuzzPass then writes the input file, takes the output
 * under the standard limits as the reference and compares the output under four other sets of
 * limits with it. Trouble with the files aborts with the errno text, while a wrong output prints
 * its details and traps.
 */
#include "pass_fuzzing.h"

#include "compact/compaction_pass.h"
#include "platform/output_file.h"
#include "platform/standard_output.h"

#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;
constexpr unsigned char controlZ = 0x1A;

// The piece, slot count and slot width a pass accepts.
constexpr unsigned smallestPiece = 2;
constexpr unsigned largestPiece = 498;
constexpr unsigned largestSlotCount = 200;
constexpr unsigned largestSlotWidth = 500;

// An empty directory string means there is no folder to remove. The object is static, so it starts
// out that way.
struct Scratch {
    char directory[256];
    std::string inputPath;
    std::string outputPath;
};

Scratch scratch;

// The owner's process id follows in decimal, as in slim-fuzz-4711, and removeStaleScratch parses
// it back out of the name.
constexpr char scratchPrefix[] = "slim-fuzz-";
constexpr char inputName[] = "/input.txt";
constexpr char outputName[] = "/output.txt";

void removeScratchFolder(const std::string& folder)
{
    // The files go first because rmdir only removes an empty folder. Results are ignored, since
    // either file may not exist yet.
    unlink((folder + inputName).c_str());
    unlink((folder + outputName).c_str());
    rmdir(folder.c_str());
}

// A fuzzing process that crashed or was killed (libFuzzer's fork mode ends
// its workers so) had no chance to remove its folder: the next one does.
void removeStaleScratch(const char* base)
{
    DIR* folder = opendir(base);
    if (folder == nullptr)
        return;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, scratchPrefix, sizeof scratchPrefix - 1) != 0)
            continue;
        char* end = nullptr;
        long owner = std::strtol(entry->d_name + sizeof scratchPrefix - 1, &end, 10);
        // Rejects a name with no number, which parses as 0, and one with a tail, such as
        // slim-fuzz-12x. The id must also be positive because kill takes 0 and negative values as
        // process groups.
        if (owner <= 0 || *end != '\0')
            continue;
        // Signal 0 delivers nothing and only tests whether the process exists. Failing with EPERM
        // means it lives under another user, so only ESRCH frees the folder for removal.
        if (kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)
            removeScratchFolder(std::string(base) + "/" + entry->d_name);
    }
    closedir(folder);
}

// Registered both as exit handler and as death callback; clearing the first byte turns a second
// call into a no-op.
void removeScratch()
{
    if (scratch.directory[0] == '\0')
        return;
    removeScratchFolder(scratch.directory);
    scratch.directory[0] = '\0';
}

[[noreturn]] void giveUp(const char* what, const std::string& path)
{
    std::fprintf(stderr, "\npass fuzzing: %s '%s': %s\n", what, path.c_str(), std::strerror(errno));
    std::abort();
}

void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        giveUp("can't create", path);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. With size
    // 0 it is skipped and the truncated file stays empty.
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            giveUp("can't write", path);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    if (close(fd) != 0)
        giveUp("can't close", path);
}

std::string readWhole(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        giveUp("can't open", path);
    std::string bytes;
    char block[1 << 16];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            giveUp("can't read", path);
        if (got == 0)
            break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

// The length of the text the pass receives: a CR of a CR LF is not part of
// it, and the first Ctrl-Z ends it.
std::size_t textLength(const std::uint8_t* data, std::size_t size)
{
    std::size_t length = 0;
    // For the bytes a CR LF b Ctrl-Z c this counts a, LF and b, giving 3. A CR that no LF follows,
    // even as the last byte, counts as text.
    for (std::size_t i = 0; i < size && data[i] != controlZ; ++i)
        if (!(data[i] == carriageReturn && i + 1 < size && data[i + 1] == lineFeed))
            ++length;
    return length;
}

// 64-bit FNV-1a. Seeding from the input alone makes a saved input replay with the same limits.
std::uint64_t hashBytes(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3u;
    return hash;
}

// The splitmix64 generator: it advances the caller's seed, so successive calls give successive
// numbers.
std::uint64_t nextRandom(std::uint64_t& seed)
{
    seed += 0x9e3779b97f4a7c15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// Both ends are included: 2 to 16 takes the remainder by 15, 0 to 14, and adds 2. high must not be
// below low.
unsigned pickBetween(std::uint64_t& seed, unsigned low, unsigned high)
{
    return low + static_cast<unsigned>(nextRandom(seed) % (high - low + 1));
}

// Small pieces cut lines, strings and two-byte markers at every place; few
// slots make a line take many calls of the segmenter.
PassLimits smallLimits(std::uint64_t& seed)
{
    PassLimits limits;
    // The range is drawn before the value, as an argument is evaluated before the call. One time
    // in four it reaches up to the largest piece, otherwise it stops at 16.
    limits.pieceBytes = pickBetween(seed, smallestPiece, nextRandom(seed) % 4 == 0 ? largestPiece : 16);
    limits.slotCount = pickBetween(seed, 1, nextRandom(seed) % 4 == 0 ? largestSlotCount : 4);
    // Needs pieceBytes to be set already. The largest piece, 498, gives a lower end of 500, which
    // still equals largestSlotWidth, so the range is never reversed.
    limits.slotWidth = pickBetween(seed, limits.pieceBytes + 2, largestSlotWidth);
    // Lines that fit in a piece go whole or segment by segment; mixing the
    // two checks that they hand the line state on to each other.
    limits.wholeLines = nextRandom(seed) % 2 == 0;
    return limits;
}

// Every run uses the same output path, so the bytes are returned as a string before the next run
// starts.
std::string compactScratchInput(const CompactionRules& rules, const PassLimits& limits)
{
    OutputFile output;
    if (!createOutputFile(output, scratch.outputPath.c_str()))
        giveUp("can't create", scratch.outputPath);
    runCompaction(scratch.inputPath.c_str(), output, rules, limits);
    if (!closeOutputFile(output))
        giveUp("can't close", scratch.outputPath);
    return readWhole(scratch.outputPath);
}

void showBytes(const char* label, const std::string& bytes, std::size_t from)
{
    std::fprintf(stderr, "  %s from offset %zu:", label, from);
    for (std::size_t i = from; i < bytes.size() && i < from + 32; ++i)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, "\n");
}

[[noreturn]] void reportDifference(const PassLimits& limits, const std::string& expected, const std::string& got)
{
    std::size_t at = 0;
    // If one output is a prefix of the other, this stops at the shorter length.
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    // Shows up to 8 matching bytes before the difference: at offset 20 the dump starts at 12, at
    // offset 5 it starts at 0.
    std::size_t from = at < 8 ? 0 : at - 8;
    std::fprintf(stderr,
                 "\npass fuzzing: output with piece %u, %u slots of %u bytes%s differs from the standard limits\n"
                 "  lengths %zu (standard) and %zu, first difference at offset %zu\n",
                 limits.pieceBytes, limits.slotCount, limits.slotWidth, limits.wholeLines ? ", whole lines" : "",
                 expected.size(), got.size(), at);
    showBytes("standard", expected, from);
    showBytes("small   ", got, from);
    __builtin_trap();
}

} // namespace

void startPassFuzzing()
{
    // Standard output is discarded, while the reports here go to stderr and stay visible.
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0)
        giveUp("can't open", "/dev/null");
    close(quiet);
    startStandardOutput();

    // Shared memory keeps the two files off the disk; each fuzzing process
    // has a directory of its own, named by its process id.
    struct stat status;
    const char* base = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
    removeStaleScratch(base);
    std::snprintf(scratch.directory, sizeof scratch.directory, "%s/%s%ld", base, scratchPrefix,
                  static_cast<long>(getpid()));
    // A folder left by an earlier process with this same id survives the stale check, because that
    // id is now alive, so an existing one is reused.
    if (mkdir(scratch.directory, 0700) != 0 && errno != EEXIST)
        giveUp("can't make", scratch.directory);
    scratch.inputPath = std::string(scratch.directory) + inputName;
    scratch.outputPath = std::string(scratch.directory) + outputName;
    std::atexit(removeScratch);
    __sanitizer_set_death_callback(removeScratch);
}

void fuzzPass(const CompactionRules& rules, const std::uint8_t* data, std::size_t size)
{
    writeWhole(scratch.inputPath, data, size);
    std::string expected = compactScratchInput(rules, standardPassLimits);
    std::size_t text = textLength(data, size);
    // The pass may shorten the text or keep its length, but never lengthen it.
    if (expected.size() > text) {
        std::fprintf(stderr, "\npass fuzzing: %zu bytes of output from %zu bytes of text\n", expected.size(), text);
        __builtin_trap();
    }

    std::uint64_t seed = hashBytes(data, size);
    // The first set keeps the standard sizes with wholeLines off; the second is the tightest, a
    // piece of 2 and one slot of 4 bytes. The last two differ in their draws because the first
    // call moves the seed on.
    const PassLimits shrunk[] = {{standardPassLimits.pieceBytes, standardPassLimits.slotCount,
                                  standardPassLimits.slotWidth, false},
                                 {smallestPiece, 1, smallestPiece + 2, false},
                                 smallLimits(seed),
                                 smallLimits(seed)};
    for (const PassLimits& limits : shrunk) {
        std::string got = compactScratchInput(rules, limits);
        if (got != expected)
            reportDifference(limits, expected, got);
    }
}
