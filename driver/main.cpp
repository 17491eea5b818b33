// The entry point of slimdlg and slimexpr. The two tools are this one source
// built twice: the tool's name, the name table's slot width and the rule set
// are build settings (SLIM_TOOL_NAME, SLIM_SLOT_WIDTH, SLIM_RULES).

#include "compact/compaction_pass.h"
#include "driver/file_set.h"
#include "driver/messages.h"
#include "driver/run_end.h"
#include "driver/run_guard.h"
#include "platform/standard_output.h"

#include <cstdlib>
#include <cstring>

#if SLIM_RULES_DCL
#include "compact/dcl_rules.h"
#define SLIM_RULES dclRules
#else
#include "compact/lisp_rules.h"
#define SLIM_RULES lispRules
#endif

namespace {

constexpr char toolName[] = SLIM_TOOL_NAME;
constexpr unsigned slotWidth = SLIM_SLOT_WIDTH;
constexpr double version = 2.0;

// Room for a directory part (at most 4096 bytes: a longer one can't be
// opened) and a name.
constexpr std::size_t pathBytes = 4096 + maxEntryName + 2;

char longNames[nameSlots][maxEntryName + 1];
char inputPath[pathBytes];
char outputPath[pathBytes];
RunGuard guard;

void showBanner()
{
    printFormat(message::bannerTitle, toolName, version);
    printFormat("%s", message::bannerNotice);
    printFormat("%s", message::lineBreak);
}

void joinPath(char* path, const char* spec, std::size_t directoryLength, const char* name)
{
    std::memcpy(path, spec, directoryLength);
    std::strcpy(path + directoryLength, name);
}

void compactFile(const char* inputName, const char* outputName)
{
    printFormat(message::compressing, inputName, outputName);
    OutputFile output;
    if (!createOutputFile(output, outputName))
        failRun(message::cantOpenOutput, outputName);
    watchOutputFile(&output);
    runCompaction(inputName, output, SLIM_RULES);
    watchOutputFile(nullptr);
    if (!closeOutputFile(output))
        failRun(message::cantWrite, outputName);
}

} // namespace

int main(int argc, char** argv)
{
    startStandardOutput();
    reportFileSizeLimitAsError();
    char* table = static_cast<char*>(std::calloc(nameSlots, slotWidth));
    if (table == nullptr)
        reportOutOfMemory(1.3f);
    showBanner();
    if (argc < 3) {
        printFormat("%s", message::usageHead);
        printFormat(message::usageLine, toolName);
        std::free(table);
        endRun(0);
    }
    const char* spec = argv[1];
    const char* extension = argv[2];

    FileSetReport found{false, false, longNames};
    unsigned count = findFiles(spec, normalFilesOnly, table, nameSlots, slotWidth, found);
    if (found.readFailed || (count > 0 && !findClashes(guard, spec, table, count, slotWidth, extension)))
        failRun(message::cantReadDirectory, spec);
    if (count == 0) {
        printFormat("%s", message::noFiles);
        endRun(1);
    }

    std::size_t directoryLength = directoryPartLength(spec);
    char outputName[outputNameBytes];
    for (unsigned i = 0; i < count; ++i) {
        const char* name = table + static_cast<std::size_t>(i) * slotWidth;
        joinPath(inputPath, spec, directoryLength, name[0] == '\0' ? longNames[i] : name);
        if (name[0] == '\0') {
            printFormat(message::nameTooLong, inputPath);
            continue;
        }
        if (!makeOutputName(name, extension, outputName)) {
            printFormat(message::outputNameTooLong, inputPath);
            continue;
        }
        joinPath(outputPath, spec, directoryLength, outputName);
        std::uint64_t inDevice, inInode, outDevice, outInode;
        bool sameFile = identifyFile(inputPath, inDevice, inInode) && identifyFile(outputPath, outDevice, outInode)
                        && inDevice == outDevice && inInode == outInode;
        if (namesEqualFolded(name, outputName) || sameFile) {
            printFormat("%s", message::sameName);
            continue;
        }
        if (guard.clashes[i] || clashesWithWritten(guard, outputName, outputPath)) {
            printFormat(message::wouldOverwrite, outputPath, inputPath);
            continue;
        }
        compactFile(inputPath, outputPath);
        noteWritten(guard, outputName, outputPath);
    }

    if (found.moreThanSlots)
        printFormat("%s", message::tooManyFiles);
    printFormat("%s", message::lineBreak);
    std::free(table);
    endRun(found.moreThanSlots ? 1 : 0);
}
