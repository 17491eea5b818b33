// The entry point of slimdlg and slimexpr. The two tools are this one source
// built twice, each linked with its language (compact/language.h): the
// tool's name, the name table's slot width, the rule set and the example of
// a quoted file spec come from there.

#include "compact/compaction_pass.h"
#include "compact/language.h"
#include "driver/file_set.h"
#include "driver/messages.h"
#include "driver/run_end.h"
#include "driver/run_guard.h"
#include "platform/output_file.h"
#include "platform/standard_output.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const toolName = toolLanguage.toolName;
const unsigned slotWidth = toolLanguage.slotWidth;
constexpr double version = 2.0;

char longNames[nameSlots][maxEntryName + 1];
std::uint64_t inputDevices[nameSlots];
std::uint64_t inputInodes[nameSlots];
char inputPath[pathBytes];
char outputPath[pathBytes];
char shownFirst[shownNameBytes];
char shownSecond[shownNameBytes];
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

[[noreturn]] void failPass(PassOutcome outcome, const char* inputName, const char* outputName)
{
    switch (outcome) {
    case PassOutcome::noMemoryForLineBuffer:
        reportOutOfMemory(2.0f);
    case PassOutcome::noMemoryForSegmentTable:
        reportOutOfMemory(2.1f);
    case PassOutcome::inputNotOpenable:
        failRun(message::cantOpenInput, inputName);
    case PassOutcome::readFailed:
        failRun(message::cantRead, inputName);
    case PassOutcome::writeFailed:
    case PassOutcome::done:
        break;
    }
    failRun(message::cantWrite, outputName);
}

// Nothing is written under the output's name before the copy is whole: a
// failing run leaves the previous output, if any, as it was.
// usable and existing are what the look at the output's name found.
void compactFile(const char* inputName, const char* outputName, bool usable, const ExistingOutput& existing)
{
    printFormat(message::compressing, nameToShow(inputName, shownFirst), nameToShow(outputName, shownSecond));
    if (!usable)
        failRun(message::cantOpenOutput, outputName);
    PassResources pass;
    PassOutcome outcome = openPass(pass, inputName);
    if (outcome != PassOutcome::done) {
        closePass(pass);
        failPass(outcome, inputName, outputName);
    }
    OutputFile output;
    if (!openOutputFile(output, outputName, existing)) {
        closePass(pass);
        failRun(message::cantOpenOutput, outputName);
    }
    outcome = runCompaction(pass, output, *toolLanguage.rules);
    closePass(pass);
    if (outcome != PassOutcome::done) {
        discardOutputFile(output);
        failPass(outcome, inputName, outputName);
    }
    if (!closeOutputFile(output))
        failRun(message::cantWrite, outputName);
}

// The command line, checked before any file is searched or touched.
void checkArguments(int argc, char** argv, char* table)
{
    if (argc < 3) {
        printFormat("%s", message::usageHead);
        printFormat(message::usageLine, toolName);
        std::free(table);
        endRun(0);
    }
    // A shell that expanded an unquoted file spec hands over its matches.
    if (argc > 3)
        failRun(message::moreThanTwoArguments, toolLanguage.quotedSpecExample);
    // The output goes beside its input, in no other directory.
    switch (directorySeparatorIn(argv[2])) {
    case '\0':
        break;
    case '\\':
        failRun(message::extensionHoldsBackslash, argv[2]);
    case ':':
        failRun(message::extensionHoldsColon, argv[2]);
    default:
        failRun(message::extensionHoldsSlash, argv[2]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!openClosedStandardStreams())
        return 1;
    startStandardOutput();
    reportFileSizeLimitAsError();
    removeTemporaryOnSignals();
    char* table = static_cast<char*>(std::calloc(nameSlots, slotWidth));
    if (table == nullptr)
        reportOutOfMemory(1.3f);
    showBanner();
    checkArguments(argc, argv, table);
    const char* spec = argv[1];
    const char* extension = argv[2];

    FileSetReport found{false, false, longNames, inputDevices, inputInodes};
    unsigned count = findFiles(spec, normalFilesOnly, table, nameSlots, slotWidth, found);
    if (found.readFailed || (count > 0 && !findClashes(guard, spec, table, count, slotWidth, extension)))
        failRun(message::cantReadDirectory, spec);
    if (count == 0)
        failRun(message::noFiles);

    std::size_t directoryLength = directoryPartLength(spec);
    char outputName[outputNameBytes];
    for (unsigned i = 0; i < count; ++i) {
        const char* name = table + static_cast<std::size_t>(i) * slotWidth;
        joinPath(inputPath, spec, directoryLength, name[0] == '\0' ? longNames[i] : name);
        if (name[0] == '\0') {
            printFormat(message::nameTooLong, nameToShow(inputPath, shownFirst));
            continue;
        }
        if (!makeOutputName(name, extension, outputName)) {
            printFormat(message::outputNameTooLong, nameToShow(inputPath, shownFirst));
            continue;
        }
        joinPath(outputPath, spec, directoryLength, outputName);
        // The output's name is looked at once, for all that follows.
        ExistingOutput existing;
        bool usable = checkOutputName(outputPath, existing);
        if (!existing.examined)
            existing.identified = identifyFile(outputPath, existing.device, existing.inode);
        // The input as the search found it: replaced since, it is read by
        // its name all the same, and the output never written through.
        bool sameFile = existing.identified && inputDevices[i] == existing.device && inputInodes[i] == existing.inode;
        if (namesEqualFolded(name, outputName) || sameFile) {
            printFormat("%s", message::sameName);
            continue;
        }
        if (guard.clashes[i] || clashesWithWritten(guard, outputName, outputPath, existing)) {
            printFormat(message::wouldOverwrite, nameToShow(outputPath, shownFirst), nameToShow(inputPath, shownSecond));
            continue;
        }
        compactFile(inputPath, outputPath, usable, existing);
        noteWritten(guard, outputName);
    }

    if (found.moreThanSlots)
        printFormat("%s", message::tooManyFiles);
    printFormat("%s", message::lineBreak);
    std::free(table);
    endRun(found.moreThanSlots ? 1 : 0);
}
