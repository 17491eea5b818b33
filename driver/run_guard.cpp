/*
 * Finds outputs that would replace a file the run reads or has already written. findClashes comes
 * first: it derives each slot's output name, sorts the names and the identities of outputs that
 * already exist, then lists the directory again and looks each entry up in both lists. It also
 * empties the list of written outputs, which noteWritten then fills and clashesWithWritten
 * searches before a further output is made.
 */
#include "driver/run_guard.h"

#include <algorithm>
#include <cstring>

namespace {

struct FileIdentity {
    FileId id;
    unsigned slot;
};

// Static, so that checking a run needs no memory that could be missing.
char foldedOutputs[nameSlots][outputNameBytes];
// Slot numbers in order of their folded output names: sorting moves these and leaves the names in
// place.
unsigned byName[nameSlots];
FileIdentity existingOutputs[nameSlots];
// An output folder may be as long as a directory part and a folder below.
char pathBuffer[2 * pathBytes];

void foldInto(char* to, const char* from)
{
    for (; *from != '\0'; ++from, ++to)
        *to = static_cast<char>(foldLetter(static_cast<unsigned char>(*from)));
    *to = '\0';
}

bool identityLess(const FileIdentity& a, const FileIdentity& b)
{
    return fileIdLess(a.id, b.id);
}

// The directory part and the name with its NUL must fit pathBuffer together. The next call
// overwrites the result.
const char* pathIn(const char* folder, std::size_t directoryLength, const char* name)
{
    std::size_t nameLength = std::strlen(name);
    std::memcpy(pathBuffer, folder, directoryLength);
    std::memcpy(pathBuffer + directoryLength, name, nameLength + 1);
    return pathBuffer;
}

} // namespace

bool findClashes(RunGuard& guard, const char* spec, const char* table, unsigned count, unsigned slotWidth,
                 const char* extension, const char* outputFolder, bool sameFolder)
{
    std::size_t outputLength = std::strlen(outputFolder);
    unsigned named = 0;
    unsigned existing = 0;
    guard.writtenCount = 0;
    for (unsigned slot = 0; slot < count; ++slot) {
        guard.clashes[slot] = false;
        const char* name = table + static_cast<std::size_t>(slot) * slotWidth;
        char output[outputNameBytes];
        // Such a slot has no output to compare: it enters neither list and its clash mark stays
        // false.
        if (name[0] == '\0' || !makeOutputName(name, extension, output))
            continue;
        if (sameFolder) {
            foldInto(foldedOutputs[slot], output);
            byName[named++] = slot;
        }
        FileId id;
        // An output that does not exist yet can't be a link to a matched file, so only existing
        // ones are listed by identity.
        if (identifyFile(pathIn(outputFolder, outputLength, output), id))
            existingOutputs[existing++] = FileIdentity{id, slot};
    }
    std::sort(byName, byName + named,
              [](unsigned a, unsigned b) { return std::strcmp(foldedOutputs[a], foldedOutputs[b]) < 0; });
    std::sort(existingOutputs, existingOutputs + existing, identityLess);

    DirectorySearch search;
    FoundEntry entry;
    SearchStep step = findFirstFile(spec, normalFilesOnly, search, entry);
    for (; step == SearchStep::found; step = findNextFile(search, entry)) {
        // A folded output is shorter than outputNameBytes, so a longer entry name equals none and
        // would not fit folded. Its identity is still compared below.
        if (std::strlen(entry.name) < outputNameBytes) {
            char folded[outputNameBytes];
            foldInto(folded, entry.name);
            // Several slots may share one folded output name, so the walk starts at the first
            // equal one and marks them all.
            for (unsigned* at = std::lower_bound(byName, byName + named, folded,
                                                 [](unsigned slot, const char* key) {
                                                     return std::strcmp(foldedOutputs[slot], key) < 0;
                                                 });
                 at != byName + named && std::strcmp(foldedOutputs[*at], folded) == 0; ++at)
                guard.clashes[*at] = true;
        }
        // The slot number 0 is a filler: identityLess orders by the id alone.
        FileIdentity found{entry.id, 0};
        for (FileIdentity* at = std::lower_bound(existingOutputs, existingOutputs + existing, found, identityLess);
             at != existingOutputs + existing && sameFileId(found.id, at->id); ++at)
            guard.clashes[at->slot] = true;
    }
    // Runs after a failed step too; step keeps its value for the result.
    endSearch(search);
    return step != SearchStep::failed;
}

bool clashesWithWritten(RunGuard& guard, const char* outputName, const char* outputPath,
                        const ExistingOutput& existing)
{
    // A regular file of one name is no written output under another name.
    bool mayBeWritten = existing.identified && !(existing.examined && existing.regularFile && existing.soleName);
    // Written names are stored without a folder and looked up in outputPath's, so the outputs
    // noted must lie there.
    std::size_t directoryLength = directoryPartLength(outputPath);
    for (unsigned i = 0; i < guard.writtenCount; ++i) {
        if (namesEqualFolded(guard.writtenNames[i], outputName))
            return true;
        if (!mayBeWritten)
            continue;
        // Marked before the look, so a written output that can't be identified is not tried again
        // for each later output.
        if (!guard.writtenLooked[i]) {
            guard.writtenLooked[i] = true;
            guard.writtenIdentified[i] = identifyFile(pathIn(outputPath, directoryLength, guard.writtenNames[i]),
                                                      guard.writtenIds[i]);
        }
        if (guard.writtenIdentified[i] && sameFileId(guard.writtenIds[i], existing.id))
            return true;
    }
    return false;
}

void noteWritten(RunGuard& guard, const char* outputName)
{
    // The count must be below nameSlots here. The look mark is cleared because an earlier use of
    // this place may have left it set, with an older file's identity.
    unsigned i = guard.writtenCount++;
    std::strcpy(guard.writtenNames[i], outputName);
    guard.writtenLooked[i] = false;
}
