#include "driver/run_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

struct FileIdentity {
    FileId id;
    unsigned slot;
};

// Static, so that checking a run needs no memory that could be missing.
char foldedOutputs[nameSlots][outputNameBytes];
unsigned byName[nameSlots];
FileIdentity existingOutputs[nameSlots];
// Where the table holds every match: each matched file's identity, sorted.
FileIdentity matchedFiles[nameSlots];
unsigned matchedCount = 0;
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

const char* pathIn(const char* folder, std::size_t directoryLength, const char* name)
{
    std::size_t nameLength = std::strlen(name);
    std::memcpy(pathBuffer, folder, directoryLength);
    std::memcpy(pathBuffer + directoryLength, name, nameLength + 1);
    return pathBuffer;
}

// The bucket of a folded output name among the written ones.
unsigned bucketOf(const RunGuard& guard, const char* folded)
{
    std::uint32_t hash = 2166136261u;
    for (; *folded != '\0'; ++folded)
        hash = (hash ^ static_cast<unsigned char>(*folded)) * 16777619u;
    return hash % (sizeof guard.writtenHeads / sizeof guard.writtenHeads[0]);
}

// Marks the slots whose output name (among the first named of byName)
// equals name, A to Z folded.
void markNameClashes(RunGuard& guard, const char* name, unsigned named)
{
    if (std::strlen(name) >= outputNameBytes)
        return;
    char folded[outputNameBytes];
    foldInto(folded, name);
    for (unsigned* at = std::lower_bound(byName, byName + named, folded,
                                         [](unsigned slot, const char* key) {
                                             return std::strcmp(foldedOutputs[slot], key) < 0;
                                         });
         at != byName + named && std::strcmp(foldedOutputs[*at], folded) == 0; ++at)
        guard.clashes[*at] = true;
}

} // namespace

bool findClashes(RunGuard& guard, const char* spec, const char* table, unsigned count, unsigned slotWidth,
                 const char* extension, const char* outputFolder, bool sameFolder, const FileSetReport& found)
{
    // Without a match past the table, the search has shown every name and
    // identity there is to compare: reading the folder again would show
    // them once more.
    bool allFound = !found.moreThanSlots && found.ids != nullptr;
    guard.matchesByIdentity = allFound;
    std::size_t outputLength = std::strlen(outputFolder);
    unsigned named = 0;
    unsigned existing = 0;
    guard.writtenCount = 0;
    std::memset(guard.writtenHeads, 0, sizeof guard.writtenHeads);
    for (unsigned slot = 0; slot < count; ++slot) {
        guard.clashes[slot] = false;
        const char* name = table + static_cast<std::size_t>(slot) * slotWidth;
        char output[outputNameBytes];
        if (name[0] == '\0' || !makeOutputName(name, extension, output))
            continue;
        if (sameFolder) {
            foldInto(foldedOutputs[slot], output);
            byName[named++] = slot;
        }
        FileId id;
        if (!allFound && identifyFile(pathIn(outputFolder, outputLength, output), id))
            existingOutputs[existing++] = FileIdentity{id, slot};
    }
    std::sort(byName, byName + named,
              [](unsigned a, unsigned b) { return std::strcmp(foldedOutputs[a], foldedOutputs[b]) < 0; });

    if (allFound) {
        matchedCount = 0;
        for (unsigned slot = 0; slot < count; ++slot) {
            markNameClashes(guard, storedName(table, slot, slotWidth, found), named);
            matchedFiles[matchedCount++] = FileIdentity{found.ids[slot], slot};
        }
        std::sort(matchedFiles, matchedFiles + matchedCount, identityLess);
        return true;
    }

    std::sort(existingOutputs, existingOutputs + existing, identityLess);
    DirectorySearch search;
    FoundEntry entry;
    SearchStep step = findFirstFile(spec, normalFilesOnly, search, entry);
    for (; step == SearchStep::found; step = findNextFile(search, entry)) {
        markNameClashes(guard, entry.name, named);
        FileIdentity listed{entry.id, 0};
        for (FileIdentity* at = std::lower_bound(existingOutputs, existingOutputs + existing, listed, identityLess);
             at != existingOutputs + existing && sameFileId(listed.id, at->id); ++at)
            guard.clashes[at->slot] = true;
    }
    endSearch(search);
    return step != SearchStep::failed;
}

bool clashesWithMatched(const RunGuard& guard, const ExistingOutput& existing)
{
    if (!guard.matchesByIdentity || !existing.identified)
        return false;
    FileIdentity output{existing.id, 0};
    const FileIdentity* at = std::lower_bound(matchedFiles, matchedFiles + matchedCount, output, identityLess);
    return at != matchedFiles + matchedCount && sameFileId(output.id, at->id);
}

bool clashesWithWritten(RunGuard& guard, const char* outputName, const char* outputPath,
                        const ExistingOutput& existing)
{
    char folded[outputNameBytes];
    foldInto(folded, outputName);
    for (unsigned at = guard.writtenHeads[bucketOf(guard, folded)]; at != 0; at = guard.writtenNextInBucket[at - 1])
        if (std::strcmp(guard.writtenFolded[at - 1], folded) == 0)
            return true;
    // A regular file of one name is no written output under another name.
    bool mayBeWritten = existing.identified && !(existing.examined && existing.regularFile && existing.soleName);
    if (!mayBeWritten)
        return false;
    std::size_t directoryLength = directoryPartLength(outputPath);
    for (unsigned i = 0; i < guard.writtenCount; ++i) {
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
    unsigned i = guard.writtenCount++;
    std::strcpy(guard.writtenNames[i], outputName);
    foldInto(guard.writtenFolded[i], outputName);
    unsigned& head = guard.writtenHeads[bucketOf(guard, guard.writtenFolded[i])];
    guard.writtenNextInBucket[i] = head;
    head = i + 1;
    guard.writtenLooked[i] = false;
}
