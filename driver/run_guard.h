// Keeps a run from overwriting its own files.
//
// Output names are derived, so one pair's output can be another matched
// file, or the output of an earlier pair. A pair is refused when its output
// name equals (A to Z folded) the name of another file the file spec
// matches (all of them, also past the name table's end) or of an output
// already written in this run, or when the output denotes the same file as
// one of them through a link.
#pragma once

#include "driver/file_set.h"
#include "platform/output_file.h"

#include <cstdint>

struct RunGuard {
    bool clashes[nameSlots];                  // by slot: the output is a matched file
    unsigned writtenCount;
    char writtenNames[nameSlots][outputNameBytes];
    // What each written output is, learnt only when an output name that
    // may lead to one comes (a link, a file of several names).
    bool writtenLooked[nameSlots];
    bool writtenIdentified[nameSlots];
    FileId writtenIds[nameSlots];
};

// Reads the directory again and marks the slots whose output would replace a
// matched file. The outputs go into outputFolder (a directory part, as
// spec's); a name there can equal a matched name only when it is spec's own
// folder (sameFolder), else only a link can make an output a matched file.
// False when reading the directory fails.
bool findClashes(RunGuard& guard, const char* spec, const char* table, unsigned count, unsigned slotWidth,
                 const char* extension, const char* outputFolder, bool sameFolder);

// Whether outputName (at outputPath; existing is what the look at it found)
// is, or is a link to, an output already written in this run.
bool clashesWithWritten(RunGuard& guard, const char* outputName, const char* outputPath,
                        const ExistingOutput& existing);

void noteWritten(RunGuard& guard, const char* outputName);
