// What the command-line tests share: the two tools with a sample source
// each whose compaction is known, and the transcript a run must print.
#pragma once

#include "sample_dialog.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace cli {

struct Tool {
    std::string name;        // as the tool's messages spell it
    std::string path;        // the built executable
    std::size_t slotWidth;   // longest name it handles is one byte less
    std::string extension;   // of its sources
    std::string source;      // a sample source file
    std::string compacted;   // the sample's compacted copy
    std::string report;      // what the pass prints for the sample in a pipe
};

inline Tool slimdlg()
{
    return {"SLIMDLG",
            slimdlgPath(),
            81,
            "DCL",
            sampleDialog.source,
            sampleDialog.compacted,
            sampleDialog.report};
}

inline Tool slimexpr()
{
    return {"SLIMEXPR",
            slimexprPath(),
            80,
            "LSP",
            "(defun f ( x )  ( + x 1 ) )\n",
            "(defun f( x)( + x 1)) ",
            "%100, reduced by 21.4%."};
}

inline std::vector<Tool> bothTools()
{
    return {slimdlg(), slimexpr()};
}

inline RunResult runTool(const Tool& tool, const ScratchDirectory& directory, const std::vector<std::string>& arguments,
                         std::vector<std::string> environment = {})
{
    std::vector<std::string> argv{tool.path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(tool.path, argv, RunOptions{directory.path(), std::move(environment), ""});
}

// What one matched name leads to in a run.
enum class Fate { compacted, sameName, wouldOverwrite, nameTooLong, outputNameTooLong, failsToOpenOutput };

struct Expected {
    std::string name;     // bare name, as the directory lists it
    Fate fate;
    std::string output;   // bare output name, where the fate has one
};

// The lines a run prints for names, in the order the searched directory
// lists them; directoryPart is the pattern's, shown before each name.
inline std::string pairLines(const Tool& tool, const std::string& directoryPart,
                             const std::vector<std::string>& listing, const std::vector<Expected>& names)
{
    std::string text;
    for (const std::string& entry : listing) {
        auto at = std::find_if(names.begin(), names.end(), [&](const Expected& e) { return e.name == entry; });
        if (at == names.end())
            continue;
        std::string input = directoryPart + at->name;
        std::string output = directoryPart + at->output;
        switch (at->fate) {
        case Fate::compacted:
            text += "\nCompressing " + input + " to " + output + " " + tool.report;
            break;
        case Fate::sameName:
            text += "\nError - Input and output files cannot have the same name.";
            break;
        case Fate::wouldOverwrite:
            text += "\nError - Output file '" + output + "' would overwrite a file of this run, '" + input
                    + "' skipped.";
            break;
        case Fate::nameTooLong:
            text += "\nError - File name too long, '" + input + "' skipped.";
            break;
        case Fate::outputNameTooLong:
            text += "\nError - Output file name too long, '" + input + "' skipped.";
            break;
        case Fate::failsToOpenOutput:
            text += "\nCompressing " + input + " to " + output + " \n  Error, can't open '" + output + "' for output.";
            break;
        }
    }
    return text;
}

// Listing order restricted to the names given, the order a run follows.
inline std::vector<std::string> inListingOrder(const std::string& directory, const std::vector<std::string>& names)
{
    std::vector<std::string> ordered;
    for (const std::string& entry : listDirectory(directory))
        if (std::find(names.begin(), names.end(), entry) != names.end())
            ordered.push_back(entry);
    return ordered;
}

inline std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A fatal exit leaves its buffers to the end of the process; in a sanitizer
// build that must not count as a leak.
inline std::string withoutLeakCheck()
{
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr && *current != '\0' ? std::string(current) + ":" : "";
    return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

// Root opens and writes any file, so a case that needs a permission to be
// missing runs the tool as an unprivileged user.
inline const std::vector<std::string>& asNobody()
{
    static const std::vector<std::string> prefix{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                                 "--clear-groups"};
    return prefix;
}

// Whether the unprivileged user can run the tool in directory at all.
inline bool nobodyCanRun(const Tool& tool, const ScratchDirectory& directory)
{
    if (access(asNobody()[0].c_str(), X_OK) != 0)
        return false;
    std::vector<std::string> argv = asNobody();
    for (const std::string& word : commandFor(tool.path))
        argv.push_back(word);
    RunResult probe = runProgram(asNobody()[0], argv, RunOptions{directory.path(), {}, ""});
    return probe.exitCode == 0 && probe.output.rfind(bannerOf(tool.name), 0) == 0;
}

inline RunResult runAsNobody(const Tool& tool, const ScratchDirectory& directory,
                             const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = asNobody();
    for (const std::string& word : commandFor(tool.path))
        argv.push_back(word);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(asNobody()[0], argv, RunOptions{directory.path(), {withoutLeakCheck()}, ""});
}

} // namespace cli
