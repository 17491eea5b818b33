// The driver of slimdlg and slimexpr. The two tools are this one source
// built twice, each linked with its language (compact/language.h): the
// tool's name, the name table's slot width, the rule set, the example of a
// quoted file spec and the help's own texts come from there; the command
// name and the version come from the build (SLIM_COMMAND_NAME,
// SLIM_VERSION).

#include "compact/compaction_pass.h"
#include "compact/language.h"
#include "driver/command_line.h"
#include "driver/file_set.h"
#include "driver/messages.h"
#include "driver/report.h"
#include "driver/run_end.h"
#include "driver/run_guard.h"
#include "platform/folder_tree.h"
#include "platform/file_access.h"
#include "platform/output_file.h"
#include "platform/program_entry.h"
#include "platform/standard_input.h"
#include "platform/standard_output.h"
#include "verify/verify_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const toolName = toolLanguage.toolName;
constexpr char commandName[] = SLIM_COMMAND_NAME;
const unsigned slotWidth = toolLanguage.slotWidth;
constexpr char version[] = SLIM_VERSION;

char longNames[nameSlots][maxEntryName + 1];
FileId inputIds[nameSlots];
char inputPath[pathBytes];
// An output folder (at most a directory part's length: a longer one can't
// be made) and a folder of the tree below it, then a name.
char outputPath[2 * pathBytes];
char shownFirst[shownNameBytes];
char shownSecond[shownNameBytes];
char shownThird[shownNameBytes];
char otherName[2 * pathBytes];
RunGuard guard;

// --verify: each copy is kept only once it reads as its source.
bool verifyCopies = false;
bool copyRefused = false;   // a copy did not: the run ends with 1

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
    printFormat("%s", toolLanguage.helpPurpose);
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
    printFormat(message::helpQuoting, toolLanguage.quotedSpecExample);
    printFormat("%s", toolLanguage.helpExamples);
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

// Ends the report line of a copy that is complete, flushed and not yet
// under the output's name: with --verify only once the copy reads as its
// source. False when it does not, the message printed.
// The source is inputName, or (inputName "-") the file source from offset
// start on, size bytes.
// begunBeside: its verification was begun beside the pass.
bool copyReadsAsSource(const char* inputName, const char* outputName, OutputFile& output, bool begunBeside,
                       int source = noFile, std::int64_t start = 0, std::int64_t size = 0)
{
    if (!verifyCopies)
        return true;
    static VerifyReport checked;
    Verdict verdict = begunBeside       ? endVerifyingBeside(outputLength(output), checked)
                      : source == noFile ? verifyCopy(inputName, output.fd, *toolLanguage.tokens, checked)
                                         : verifyCopyOfFile(source, start, size, output.fd, *toolLanguage.tokens, checked);
    printFormat("%s", verdict == Verdict::verified ? message::reportEndVerified : message::reportEnd);
    switch (verdict) {
    case Verdict::verified:
        return true;
    case Verdict::differs:
        report(message::copyDiffers, nameToShow(inputName, shownFirst), checked.line,
               nameToShow(checked.sourceToken, shownSecond), nameToShow(checked.copyToken, shownThird));
        break;
    case Verdict::endsInString:
        report(message::endsInString, nameToShow(inputName, shownFirst), checked.line);
        break;
    case Verdict::endsInComment:
        report(message::endsInComment, nameToShow(inputName, shownFirst), checked.line);
        break;
    case Verdict::sourceUnreadable:
        discardOutputFile(output);
        if (source != noFile)
            failRun(message::cantReadStandardInput);
        failRun(message::cantRead, inputName);
    case Verdict::copyUnreadable:
        discardOutputFile(output);
        if (source != noFile)
            failRun(message::cantWriteStandardOutput);
        failRun(message::cantRead, outputName);
    }
    copyRefused = true;
    return false;
}

// Nothing is written under the output's name before the copy is whole: a
// failing run leaves the previous output, if any, as it was.
// usable and existing are what the look at the output's name found.
void compactFile(const char* inputName, const char* outputName, bool usable, ExistingOutput existing)
{
    const char* names[] = {nameToShow(inputName, shownFirst), nameToShow(outputName, shownSecond)};
    printTexts(message::compressing, names, 2);
    if (!usable)
        failRun(message::cantOpenOutput, outputName);
    // A copy written in place replaces the old one before it can be
    // checked: a run that verifies takes the old one as no file it may
    // empty, so only a new file beside it will do.
    if (verifyCopies)
        existing.soleName = false;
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
    pass.reportLeftOpen = verifyCopies;
    // A long source is verified as its copy is written, on threads of their
    // own.
    bool beside = verifyCopies && beginVerifyingBeside(inputName, output.fd, *toolLanguage.tokens);
    outcome = runCompaction(pass, output, *toolLanguage.rules);
    closePass(pass);
    if (outcome != PassOutcome::done) {
        if (beside)
            abandonVerifyingBeside();
        discardOutputFile(output);
        failPass(outcome, inputName, outputName);
    }
    if (!copyReadsAsSource(inputName, outputName, output, beside)) {
        discardOutputFile(output);
        return;
    }
    if (!closeOutputFile(output))
        failRun(message::cantWrite, outputName);
}

#if defined(_WIN32)
// Windows holds no name with one of these bytes or a control byte in it,
// and drops a dot or a blank from a name's end: the copy would be written
// under no name or under another one than the transcript shows.
void checkExtensionOnWindows(const char* extension)
{
    if (extension[0] == '\0')
        failRun(message::extensionEmpty);
    for (const char* at = extension; *at != '\0'; ++at)
        if (std::strchr("<>\"|?*", *at) != nullptr || static_cast<unsigned char>(*at) < 0x20)
            failRun(message::extensionHoldsByte, extension, *at);
    char last = extension[std::strlen(extension) - 1];
    if (last == '.' || last == ' ')
        failRun(message::extensionEndsInDotOrBlank, extension);
}
#endif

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
#if defined(_WIN32)
    checkExtensionOnWindows(extension);
#endif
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
    checkExtension(argv[2]);
}

// What a run has met so far, for its end.
struct RunTally {
    unsigned matched;     // files found, over every folder searched
    bool moreThanSlots;   // a folder held more matches than the table
    bool unreadFolder;    // a folder below could not be listed
};

// Where the copies go: beside their inputs, or into an output folder.
struct OutputPlace {
    const char* folder;            // the output folder as given, or nullptr
    bool recursive;
    bool folderKnown;              // the output folder exists: its identity is known
    FileId folderId;
};

bool sameIdentity(const char* first, const char* second)
{
    FileId firstId, secondId;
    return identifyFile(first[0] == '\0' ? "." : first, firstId)
           && identifyFile(second[0] == '\0' ? "." : second, secondId) && sameFileId(firstId, secondId);
}

// The output folder, made (parents too) before the first file is compacted.
void makeOutputFolder(OutputPlace& place)
{
    // An empty name names no folder (not the current one).
    if (place.folder[0] == '\0' || !makeFolders(place.folder))
        failRun(message::cantMakeOutputFolder, place.folder);
    place.folderKnown = identifyFile(place.folder, place.folderId);
}

struct FileIdentity {
    FileId id;
    bool operator<(const FileIdentity& other) const
    {
        return fileIdLess(id, other.id);
    }
};

// Folders entered so far: one reached twice (a bind mount, a junction) is
// entered once.
std::vector<FileIdentity> enteredFolders;
// The outputs a tree's run has written, over all its folders: the record
// of each folder's names sees only that folder.
std::vector<FileIdentity> writtenOutputs;

// Whether path is one of known (sorted); false also when it can't be told.
bool isKnown(const std::vector<FileIdentity>& known, const char* path)
{
    FileIdentity identity{};
    if (!identifyFile(path, identity.id))
        return false;
    return std::binary_search(known.begin(), known.end(), identity);
}

// Adds path to known; false when it was there already. A path that can't
// be told is taken as new.
bool noteOnce(std::vector<FileIdentity>& known, const char* path)
{
    FileIdentity identity{};
    if (!identifyFile(path, identity.id))
        return true;
    auto at = std::lower_bound(known.begin(), known.end(), identity);
    if (at != known.end() && !(identity < *at))
        return false;
    known.insert(at, identity);
    return true;
}

// Compacts the files spec matches in its folder, each into a copy named
// with extension, in outputFolder (a directory part; spec's own when
// nullptr). With sorted the files go in bytewise name order.
void compactFolder(const char* spec, const char* extension, char* table, const char* outputFolder, bool sorted,
                   OutputPlace& place, RunTally& tally)
{
    FileSetReport found{false, false, longNames, inputIds};
    unsigned count = findFiles(spec, normalFilesOnly, table, nameSlots, slotWidth, found, sorted);
    std::size_t directoryLength = directoryPartLength(spec);
    static char specFolder[pathBytes];
    std::memcpy(specFolder, spec, directoryLength);
    specFolder[directoryLength] = '\0';
    const char* folder = outputFolder != nullptr ? outputFolder : specFolder;
    if (count > 0 && place.folder != nullptr) {
        makeOutputFolder(place);
        // A folder below the output folder that can't be made fails each
        // of its files' output.
        if (place.recursive)
            makeFolders(folder);
    }
    bool sameFolder = outputFolder == nullptr || sameIdentity(specFolder, folder);
    if (found.readFailed
        || (count > 0 && !findClashes(guard, spec, table, count, slotWidth, extension, folder, sameFolder, found)))
        failRun(message::cantReadDirectory, spec);
    tally.matched += count;

    static unsigned order[nameSlots];
    for (unsigned i = 0; i < count; ++i)
        order[i] = i;
    if (sorted)
        std::sort(order, order + count, [&](unsigned a, unsigned b) {
            return std::strcmp(storedName(table, a, slotWidth, found), storedName(table, b, slotWidth, found)) < 0;
        });
    std::size_t folderLength = std::strlen(folder);
    char outputName[outputNameBytes];
    for (unsigned at = 0; at < count; ++at) {
        unsigned i = order[at];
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
        joinPath(outputPath, folder, folderLength, outputName);
        // The output's name is looked at once, for all that follows.
        ExistingOutput existing;
        bool usable = checkOutputName(outputPath, existing);
        if (!existing.examined)
            existing.identified = identifyFile(outputPath, existing.id);
        // The input as the search found it: replaced since, it is read by
        // its name all the same, and the output never written through.
        bool sameFile = existing.identified && sameFileId(inputIds[i], existing.id);
        // In another folder an equal name is another file.
        if ((sameFolder && namesEqualFolded(name, outputName)) || sameFile) {
            report("%s", message::sameName);
            continue;
        }
        if (guard.clashes[i] || clashesWithMatched(guard, existing)
            || clashesWithWritten(guard, outputName, outputPath, existing)
            || (place.recursive && isKnown(writtenOutputs, outputPath))) {
            report(message::wouldOverwrite, nameToShow(outputPath, shownFirst), nameToShow(inputPath, shownSecond));
            continue;
        }
        // A short name the system resolves to another file's long one.
        std::memcpy(otherName, outputPath, folderLength);
        if (findOtherName(outputPath, otherName + folderLength)) {
            report(message::anotherName, nameToShow(outputPath, shownFirst), nameToShow(otherName, shownSecond),
                   nameToShow(inputPath, shownThird));
            continue;
        }
        compactFile(inputPath, outputPath, usable, existing);
        noteWritten(guard, outputName);
        if (place.recursive)
            noteOnce(writtenOutputs, outputPath);
    }
    reportAbout(nullptr);
    if (found.moreThanSlots) {
        report("%s", message::tooManyFiles);
        tally.moreThanSlots = true;
    }
}

bool enterOnce(const std::string& folder)
{
    return noteOnce(enteredFolders, folder.empty() ? "." : folder.c_str());
}

// The files of folder (a directory part) that match pattern, then the
// folders below it, each in bytewise name order, depth first; topLength
// bytes of folder are the file spec's own directory part, which the output
// folder stands for.
void compactTree(std::string& folder, std::size_t topLength, const char* pattern, const char* extension,
                 char* table, OutputPlace& place, RunTally& tally)
{
    if (!enterOnce(folder))
        return;
    std::string spec = folder + pattern;
    std::vector<std::string> below;
    FolderSearch search;
    // Used only before the folders below are entered: one for every depth.
    static FoundEntry entry;
    bool listed = startFolderSearch(folder.c_str(), search);
    if (listed) {
        FolderStep step;
        while ((step = nextFolder(search, entry)) == FolderStep::found)
            below.push_back(entry.name);
        listed = step == FolderStep::none;
        endFolderSearch(search);
    }
    if (!listed) {
        report(message::cantReadDirectory, nameToShow(spec.c_str(), shownFirst));
        tally.unreadFolder = true;
        return;
    }
    std::string output;
    if (place.folder != nullptr) {
        output = place.folder;
        if (directoryPartLength(output.c_str()) != output.size())
            output += '/';
        output.append(folder, topLength, std::string::npos);
    }
    compactFolder(spec.c_str(), extension, table, place.folder != nullptr ? output.c_str() : nullptr, true, place,
                  tally);
    // std::string compares its bytes as unsigned char: bytewise order.
    std::sort(below.begin(), below.end());
    for (const std::string& name : below) {
        std::size_t length = folder.size();
        folder += name;
        folder += '/';
        FileId id;
        // The output folder is never searched, also where it lies in the tree.
        bool isOutput = place.folderKnown && identifyFile(folder.c_str(), id) && sameFileId(id, place.folderId);
        if (!isOutput)
            compactTree(folder, topLength, pattern, extension, table, place, tally);
        folder.resize(length);
    }
}

// Compacts every file spec matches (with recursive, in the folders below
// too), each into a copy named with extension, beside it or in
// outputFolder.
[[noreturn]] void compactFileSet(const char* spec, const char* extension, char* table,
                                 const char* outputFolder = nullptr, bool recursive = false)
{
    OutputPlace place{outputFolder, recursive, false, FileId{}};
    if (outputFolder != nullptr)
        place.folderKnown = identifyFile(outputFolder, place.folderId);
    RunTally tally{0, false, false};
    if (recursive) {
        std::size_t directoryLength = directoryPartLength(spec);
        std::string folder(spec, directoryLength);
        compactTree(folder, directoryLength, spec + directoryLength, extension, table, place, tally);
    } else {
        std::string output;
        if (outputFolder != nullptr) {
            output = outputFolder;
            if (directoryPartLength(output.c_str()) != output.size())
                output += '/';
        }
        compactFolder(spec, extension, table, outputFolder != nullptr ? output.c_str() : nullptr, false, place,
                      tally);
    }
    if (tally.matched == 0 && !tally.unreadFolder)
        failRun(message::noFiles);
    printFormat("%s", message::lineBreak);
    std::free(table);
    endRun(tally.moreThanSlots || tally.unreadFolder || copyRefused ? 1 : 0);
}

[[noreturn]] void failFilter(PassOutcome outcome)
{
    switch (outcome) {
    case PassOutcome::noMemoryForLineBuffer:
        reportOutOfMemory(2.0f);
    case PassOutcome::noMemoryForSegmentTable:
        reportOutOfMemory(2.1f);
    case PassOutcome::inputNotOpenable:
    case PassOutcome::readFailed:
        failRun(message::cantReadStandardInput);
    case PassOutcome::writeFailed:
    case PassOutcome::done:
        break;
    }
    failRun(message::cantWriteStandardOutput);
}

// Writes the copy held in output's file to standard output. False when
// reading it back or writing fails.
bool sendHeldCopy(OutputFile& output)
{
    static unsigned char block[1 << 16];
    if (!flushOutputFile(output))
        return false;
    std::int64_t length = outputLength(output);
    for (std::int64_t at = 0; at < length;) {
        std::int64_t got = readFileBytesAt(output.fd, block, sizeof block, at);
        if (got <= 0 || !writeFileBytes(standardOutputFile(), block, static_cast<std::size_t>(got)))
            return false;
        at += got;
    }
    return true;
}

// The filter: standard input compacted to standard output, as a file is
// into its copy. Standard output holds the copy and nothing else, so a
// failing write there fails the run.
[[noreturn]] void compactStandardInput(char* table)
{
    int file;
    std::int64_t size;
    bool streamed;
    // The check reads the source again: it needs the whole of it kept.
    if (!openStandardInput(file, size, verifyCopies, streamed))
        failRun(message::cantReadStandardInput);
    std::int64_t start = verifyCopies ? fileReadPosition(file) : 0;
    if (start < 0)
        failRun(message::cantReadStandardInput);
    PassResources pass;
    PassOutcome outcome = openPassOnFile(pass, file, size, streamed);
    if (outcome != PassOutcome::done) {
        closePass(pass);
        failFilter(outcome);
    }
    OutputFile output;
    if (verifyCopies) {
        // The copy waits in an unnamed temporary file until it reads as its
        // source: a copy that does not leaves nothing on standard output.
        int held = openUnnamedTemporaryFile();
        if (held == noFile) {
            closePass(pass);
            failRun(message::cantWriteStandardOutput);
        }
        startOutputBuffer(output, held, "-", -1, "-");
    } else {
        startStreamOutput(output, standardOutputFile(), "-", outputBlank);
    }
    outcome = runCompaction(pass, output, *toolLanguage.rules);
    // The pass is over, but its file stays open for the check to read again.
    bool kept = outcome != PassOutcome::done || copyReadsAsSource("-", "-", output, false, file, start, size);
    closePass(pass);
    if (kept && outcome == PassOutcome::done && verifyCopies && !sendHeldCopy(output))
        outcome = PassOutcome::writeFailed;
    bool written = closeOutputFile(output);
    if (outcome != PassOutcome::done)
        failFilter(outcome);
    if (!written)
        failRun(message::cantWriteStandardOutput);
    std::free(table);
    endRun(kept ? 0 : 1);
}

// A command line that begins with an option. Options are read before
// anything is printed: a quiet run or a filter prints no banner.
[[noreturn]] void runWithOptions(int argc, char** argv)
{
    CommandLine line;
    readCommandLine(argc, argv, line);
    verifyCopies = line.verify;
    if (line.help) {
        showHelp();
        endRun(0);
    }
    if (line.version) {
        showVersion();
        endRun(0);
    }
    if (line.quiet || line.filter)
        reportToStandardError(commandName);
    char* table = static_cast<char*>(std::calloc(nameSlots, slotWidth));
    if (table == nullptr)
        reportOutOfMemory(1.3f);
    if (!reportsToStandardError())
        showBanner();
    // A language without a token reader has nothing to verify with.
    if (line.problem == LineProblem::none && verifyCopies && toolLanguage.tokens == nullptr)
        failRun(message::unknownOption, "--verify", commandName);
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
    if (line.filter)
        compactStandardInput(table);
    checkExtension(line.extension);
    compactFileSet(line.spec, line.extension, table, line.outputDirectory, line.recursive);
}

} // namespace

int runTool(int argc, char** argv)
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
