// Directory search, in place of the MS-DOS Find First / Find Next services.
//
// A file spec is a directory part (everything up to and including
// its last '/', used byte for byte; the current directory when there is
// none) and a pattern matched against the names in that directory. Only
// normal files are found: regular files (symbolic links followed) whose name
// does not begin with a dot. Names come in the order the directory lists
// them.
//
// On Windows a '\\' ends the directory part as well as a '/', and a drive
// ("C:", "C:\\src\\", "C:*.lsp") belongs to it; a normal file is one that is
// neither a directory nor marked hidden or system, and names beginning with
// a dot are left out there too. The pattern is matched by the tools' own
// matcher on every system.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes in a file name, NUL not counted: 255 on POSIX; on Windows 255
// UTF-16 units, up to three bytes each in UTF-8.
#if defined(_WIN32)
constexpr std::size_t maxEntryName = 765;
#else
constexpr std::size_t maxEntryName = 255;
#endif

// What tells one file from another: its device (volume) and its number
// there, of up to 128 bits (an inode fills the low half). A number of zero,
// which some network servers give every file, says nothing.
struct FileId {
    std::uint64_t device;
    std::uint64_t high;
    std::uint64_t low;
};

// Whether a and b are known to be one file.
inline bool sameFileId(const FileId& a, const FileId& b)
{
    return (a.high != 0 || a.low != 0) && a.device == b.device && a.high == b.high && a.low == b.low;
}

inline bool fileIdLess(const FileId& a, const FileId& b)
{
    if (a.device != b.device)
        return a.device < b.device;
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

struct FoundEntry {
    char name[maxEntryName + 1];
    FileId id;
};

struct DirectorySearch {
    void* directory;           // the open directory stream or search handle
    const char* spec;          // the file spec searched
    const char* pattern;       // points into the file spec
};

enum class SearchStep { found, none, failed };

// Attribute word 0 selects normal files only, the only selection the tools make.
constexpr unsigned normalFilesOnly = 0;

// Starts a search and fetches the first match. none when nothing matches or
// the directory does not exist; failed when it can't be opened or listed
// (access denied, say) or reading it fails (as for findNextFile).
SearchStep findFirstFile(const char* spec, unsigned attributes, DirectorySearch& search, FoundEntry& entry);

// Fetches the next match: found, none at the end, failed on a read error.
// An entry that can't be examined (on Windows: opened to be identified) is a
// read error too, unless it is gone or is a link that leads nowhere or round
// in a loop: that one is skipped. On Windows a folder that refuses the
// listing fails too; only one that is not there has no files.
SearchStep findNextFile(DirectorySearch& search, FoundEntry& entry);

void endSearch(DirectorySearch& search);

// Length of the directory part of spec: up to and including its last '/'
// (on Windows its last '/', '\\' or ':').
std::size_t directoryPartLength(const char* spec);

// The first byte of text that would end a directory part, or '\0' when it
// holds none: a text meant as a bare name must not lead elsewhere.
char directorySeparatorIn(const char* text);

// The letters A to Z as a to z; every other byte unchanged. Names are
// compared this way, as the file system of the tools' origin did.
inline unsigned char foldLetter(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Wildcard match: '*' any run of bytes, dots included, also an empty one; '?'
// exactly one character (a UTF-8 sequence, or one byte that begins none); A
// to Z match either case; a pattern ending in ".*" also matches a name with
// no dot.
bool matchesPattern(const char* pattern, const char* name);

// The identity of the file path names (links followed); false when it does
// not exist or can't be examined.
bool identifyFile(const char* path, FileId& id);

// Where path names an existing entry by another of its names (on Windows a
// short 8.3 name, as "LONGER~1.LSX" for "longer name.lsx"): that entry's
// own name, written into longName (maxEntryName + 1 bytes). False when path
// is the entry's own name, up to letter case as the system compares names,
// or names nothing; on POSIX always.
bool findOtherName(const char* path, char* longName);
