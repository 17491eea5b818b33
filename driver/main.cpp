// The entry point of slimdlg and slimexpr. The two tools are this one source
// built twice: the tool's name, the name table's slot width and the rule set
// are build settings (SLIM_TOOL_NAME, SLIM_SLOT_WIDTH, SLIM_RULES); its
// command name and the version come from the build too (SLIM_COMMAND_NAME,
// SLIM_VERSION).

#include "compact/compaction_pass.h"
#include "driver/command_line.h"
#include "driver/file_set.h"
#include "driver/messages.h"
#include "driver/report.h"
#include "driver/run_end.h"
#include "driver/run_guard.h"
#include "platform/output_file.h"
#include "platform/standard_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if SLIM_RULES_DCL
#include "compact/dcl_rules.h"
#define SLIM_RULES dclRules
#define SLIM_QUOTED_SPEC message::quotedSpecDcl
#define SLIM_HELP_PURPOSE message::helpPurposeDcl
#define SLIM_HELP_EXAMPLES message::helpExamplesDcl
#else
#include "compact/lisp_rules.h"
#define SLIM_RULES lispRules
#define SLIM_QUOTED_SPEC message::quotedSpecLisp
#define SLIM_HELP_PURPOSE message::helpPurposeLisp
#define SLIM_HELP_EXAMPLES message::helpExamplesLisp
#endif

namespace {

constexpr char toolName[] = SLIM_TOOL_NAME;
constexpr char commandName[] = SLIM_COMMAND_NAME;
constexpr unsigned slotWidth = SLIM_SLOT_WIDTH;
constexpr char version[] = SLIM_VERSION;

char longNames[nameSlots][maxEntryName + 1];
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

// Each option's line: "-o, --output-dir=DIR", "    --version".
void showHelp()
{
    printFormat(message::helpUsage, commandName, commandName);
    printFormat("%s", SLIM_HELP_PURPOSE);
    for (unsigned i = 0; i < optionCount; ++i) {
        const OptionSpec& spec = optionTable[i].spec;
        char names[64];
        char shortPart[5] = "    ";
        if (spec.shortName != '\0')
            std::snprintf(shortPart, sizeof shortPart, "-%c, ", spec.shortName);
        const char* valueName = optionTable[i].valueName;
        std::snprintf(names, sizeof names, "%s--%s%s%s", shortPart, spec.longName, valueName != nullptr ? "=" : "",
                      valueName != nullptr ? valueName : "");
        printFormat(message::helpOption, names, optionTable[i].help);
    }
    printFormat(message::helpOptionsEnd, "--");
    printFormat(message::helpQuoting, SLIM_QUOTED_SPEC);
    printFormat("%s", SLIM_HELP_EXAMPLES);
    printFormat(message::helpEnd, commandName);
}

void showVersion()
{
    printFormat(message::versionLine, commandName, version);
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
void compactFile(const char* inputName, const char* outputName)
{
    printFormat(message::compressing, nameToShow(inputName, shownFirst), nameToShow(outputName, shownSecond));
    ExistingOutput existing;
    if (!checkOutputName(outputName, existing))
        failRun(message::cantOpenOutput, outputName);
    PassInput pass;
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
    outcome = runCompaction(pass, output, SLIM_RULES);
    closePass(pass);
    if (outcome != PassOutcome::done) {
        discardOutputFile(output);
        failPass(outcome, inputName, outputName);
    }
    if (!closeOutputFile(output))
        failRun(message::cantWrite, outputName);
}

// The output goes beside its input, in no other directory.
void checkExtension(const char* extension)
{
    switch (directorySeparatorIn(extension)) {
    case '\0':
        break;
    case '\\':
        failRun(message::extensionHoldsBackslash, extension);
    case ':':
        failRun(message::extensionHoldsColon, extension);
    default:
        failRun(message::extensionHoldsSlash, extension);
    }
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
        failRun(message::moreThanTwoArguments, SLIM_QUOTED_SPEC);
    checkExtension(argv[2]);
}

// Compacts every file spec matches, each into a copy named with extension.
[[noreturn]] void compactFileSet(const char* spec, const char* extension, char* table)
{
    FileSetReport found{false, false, longNames};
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
        reportAbout(inputPath);
        if (name[0] == '\0') {
            report(message::nameTooLong, nameToShow(inputPath, shownFirst));
            continue;
        }
        if (!makeOutputName(name, extension, outputName)) {
            report(message::outputNameTooLong, nameToShow(inputPath, shownFirst));
            continue;
        }
        joinPath(outputPath, spec, directoryLength, outputName);
        std::uint64_t inDevice, inInode, outDevice, outInode;
        bool sameFile = identifyFile(inputPath, inDevice, inInode) && identifyFile(outputPath, outDevice, outInode)
                        && inDevice == outDevice && inInode == outInode;
        if (namesEqualFolded(name, outputName) || sameFile) {
            report("%s", message::sameName);
            continue;
        }
        if (guard.clashes[i] || clashesWithWritten(guard, outputName, outputPath)) {
            report(message::wouldOverwrite, nameToShow(outputPath, shownFirst), nameToShow(inputPath, shownSecond));
            continue;
        }
        compactFile(inputPath, outputPath);
        noteWritten(guard, outputName, outputPath);
    }
    reportAbout(nullptr);

    if (found.moreThanSlots)
        report("%s", message::tooManyFiles);
    printFormat("%s", message::lineBreak);
    std::free(table);
    endRun(found.moreThanSlots ? 1 : 0);
}

// A command line that begins with an option. Options are read before
// anything is printed: a quiet run or a filter prints no banner.
[[noreturn]] void runWithOptions(int argc, char** argv)
{
    CommandLine line;
    readCommandLine(argc, argv, line);
    if (line.quiet || line.filter)
        reportToStandardError(commandName);
    if (line.help) {
        showHelp();
        endRun(0);
    }
    if (line.version) {
        showVersion();
        endRun(0);
    }
    char* table = static_cast<char*>(std::calloc(nameSlots, slotWidth));
    if (table == nullptr)
        reportOutOfMemory(1.3f);
    if (!reportsToStandardError())
        showBanner();
    switch (line.problem) {
    case LineProblem::none:
        break;
    case LineProblem::unknownOption:
        failRun(message::unknownOption, line.problemName, commandName);
    case LineProblem::missingValue:
        failRun(message::optionNeedsValue, line.problemName);
    case LineProblem::wrongOperands:
        failRun(message::wrongOperands, commandName);
    }
    checkExtension(line.extension);
    compactFileSet(line.spec, line.extension, table);
}

} // namespace

int main(int argc, char** argv)
{
    if (!openClosedStandardStreams())
        return 1;
    startStandardOutput();
    reportFileSizeLimitAsError();
    removeTemporaryOnSignals();
    if (argc >= 2 && argv[1][0] == '-')
        runWithOptions(argc, argv);
    char* table = static_cast<char*>(std::calloc(nameSlots, slotWidth));
    if (table == nullptr)
        reportOutOfMemory(1.3f);
    showBanner();
    checkArguments(argc, argv, table);
    compactFileSet(argv[1], argv[2], table);
}
