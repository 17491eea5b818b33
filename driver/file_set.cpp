/*
 * Collects the files a spec matches into a caller's table of fixed slots, and works out the name
 * of each copy. findFiles drives the directory search and stores through storeName, which divides
 * the names between slots and longNames. storedName undoes that division, for lastStored here and
 * for callers that sort the table.
 */
#include "driver/file_set.h"

#include <cstring>

namespace {

void storeName(const FoundEntry& entry, char* table, unsigned index, unsigned slotWidth, FileSetReport& report)
{
    char* slot = table + static_cast<std::size_t>(index) * slotWidth;
    // Cleared first because an index can be stored twice: a short name left by the replaced entry
    // would hide the long one.
    slot[0] = '\0';
    if (report.ids != nullptr) {
        report.ids[index] = entry.id;
    }
    std::size_t length = std::strlen(entry.name);
    // The NUL counts: with slotWidth 13 a 12-byte name fits and a 13-byte one goes to longNames.
    if (length + 1 > slotWidth) {
        std::memcpy(report.longNames[index], entry.name, length + 1);
        return;
    }
    std::memcpy(slot, entry.name, length + 1);
}

// The index of the stored name that comes last in bytewise order.
unsigned lastStored(const char* table, unsigned count, unsigned slotWidth, const FileSetReport& report)
{
    unsigned last = 0;
    for (unsigned i = 1; i < count; ++i)
        if (std::strcmp(storedName(table, i, slotWidth, report), storedName(table, last, slotWidth, report)) > 0)
            last = i;
    return last;
}

} // namespace

const char* storedName(const char* table, unsigned index, unsigned slotWidth, const FileSetReport& report)
{
    const char* slot = table + static_cast<std::size_t>(index) * slotWidth;
    return slot[0] != '\0' ? slot : report.longNames[index];
}

unsigned findFiles(const char* spec, unsigned attributes, char* table, unsigned slotCount, unsigned slotWidth,
                   FileSetReport& report, bool bytewiseFirst)
{
    report.moreThanSlots = false;
    report.readFailed = false;
    unsigned count = 0;
    DirectorySearch search;
    FoundEntry entry;
    SearchStep step = findFirstFile(spec, attributes, search, entry);
    while (step == SearchStep::found) {
        if (count < slotCount) {
            storeName(entry, table, count++, slotWidth, report);
        } else {
            report.moreThanSlots = true;
            // strcmp compares as unsigned char: bytewise order.
            unsigned last = bytewiseFirst ? lastStored(table, count, slotWidth, report) : count;
            // Without bytewiseFirst last equals count and the entry is dropped. With it, two slots
            // holding b and d take a in place of d, and drop e; the slots themselves stay
            // unsorted.
            if (last < count && std::strcmp(entry.name, storedName(table, last, slotWidth, report)) < 0)
                storeName(entry, table, last, slotWidth, report);
        }
        step = findNextFile(search, entry);
    }
    if (step == SearchStep::failed)
        report.readFailed = true;
    endSearch(search);
    return count;
}

bool makeOutputName(const char* inputName, const char* extension, char* output)
{
    char work[maxEntryName + 1];
    std::size_t inputLength = strnlen(inputName, maxEntryName);
    std::memcpy(work, inputName, inputLength);
    work[inputLength] = '\0';
    const char* base = work;
    while (*base == '.')
        ++base;
    std::size_t baseLength = std::strcspn(base, ".");
    std::size_t extensionLength = std::strlen(extension);
    output[0] = '\0';
    // With a 3-byte extension a base of 75 bytes makes 79 and passes; one of 76 fails.
    if (baseLength + 1 + extensionLength > outputNameBytes - 1)
        return false;
    std::memcpy(output, base, baseLength);
    output[baseLength] = '.';
    std::memcpy(output + baseLength + 1, extension, extensionLength + 1);
    return true;
}

bool namesEqualFolded(const char* first, const char* second)
{
    for (;; ++first, ++second) {
        unsigned char a = foldLetter(static_cast<unsigned char>(*first));
        unsigned char b = foldLetter(static_cast<unsigned char>(*second));
        // Tested before the end: "ab" against "abc" returns here at 0 and 'c', so neither name is
        // read past its NUL.
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}
