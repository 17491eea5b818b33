// The set of files a run compacts, and the name of each compacted copy.
#pragma once

#include "platform/directory_search.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned nameSlots = 500;
constexpr std::size_t outputNameBytes = 80;   // 79 characters and the NUL
// Room for a path: a directory part (at most 4096 bytes: a longer one
// can't be opened) and a name.
constexpr std::size_t pathBytes = 4096 + maxEntryName + 2;

// What findFiles tells besides the names it stored.
struct FileSetReport {
    bool moreThanSlots;   // more files matched than the table holds
    bool readFailed;      // reading the directory failed before its end
    // A matched name longer than slotWidth - 1 bytes is not cut: its slot is
    // left empty and the whole name is kept here, under the slot's index.
    char (*longNames)[maxEntryName + 1];
    // Where given, the identity of each stored file as the search found it
    // (links followed), under the slot's index.
    FileId* ids = nullptr;
};

// Fills table (slotCount slots of slotWidth bytes, zero-filled) with the
// bare names of the normal files spec matches, in directory order, each
// NUL-terminated, and returns how many it stored (at most slotCount). The
// whole directory is read, also past a full table. With bytewiseFirst the
// table keeps, of more matches than it holds, the first in bytewise name
// order rather than in directory order.
unsigned findFiles(const char* spec, unsigned attributes, char* table, unsigned slotCount, unsigned slotWidth,
                   FileSetReport& report, bool bytewiseFirst = false);

// The name stored under index: its slot, or its long name when the slot
// is empty.
const char* storedName(const char* table, unsigned index, unsigned slotWidth, const FileSetReport& report);

// Writes into output (outputNameBytes) the base of inputName (from its first
// byte that is not a dot up to the next dot), a dot and extension as given.
// False, with output left empty, when that name would exceed 79 bytes.
bool makeOutputName(const char* inputName, const char* extension, char* output);

// Whether two names are equal with the letters A to Z taken for a to z.
bool namesEqualFolded(const char* first, const char* second);
