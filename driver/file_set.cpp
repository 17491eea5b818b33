#include "driver/file_set.h"

#include <cstring>

namespace {

void storeName(const FoundEntry& entry, char* table, unsigned index, unsigned slotWidth, FileSetReport& report)
{
    char* slot = table + static_cast<std::size_t>(index) * slotWidth;
    if (report.ids != nullptr) {
        report.ids[index] = entry.id;
    }
    std::size_t length = std::strlen(entry.name);
    if (length + 1 > slotWidth) {
        std::memcpy(report.longNames[index], entry.name, length + 1);
        return;
    }
    std::memcpy(slot, entry.name, length + 1);
}

} // namespace

unsigned findFiles(const char* spec, unsigned attributes, char* table, unsigned slotCount, unsigned slotWidth,
                   FileSetReport& report)
{
    report.moreThanSlots = false;
    report.readFailed = false;
    unsigned count = 0;
    DirectorySearch search;
    FoundEntry entry;
    SearchStep step = findFirstFile(spec, attributes, search, entry);
    while (step == SearchStep::found) {
        if (count < slotCount)
            storeName(entry, table, count++, slotWidth, report);
        else
            report.moreThanSlots = true;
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
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}
