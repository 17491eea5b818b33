// The command line: options, then a file spec and an extension, or "-"
// alone for a filter. A line whose first argument does not begin with '-'
// is read as the tools always read it (checkArguments in main.cpp); this is
// the reading of any other.
#pragma once

#include "platform/option_reader.h"

enum class OptionName { outputDirectory, recursive, quiet, verify, help, version };

// One option: its names, its value, and its line in --help.
struct OptionEntry {
    OptionName name;
    OptionSpec spec;
    const char* valueName;   // shown in --help, nullptr when it takes none
    const char* help;
};

extern const OptionEntry optionTable[];
extern const unsigned optionCount;

enum class LineProblem {
    none,
    unknownOption,   // problemName says which
    missingValue,    // problemName says which
    wrongOperands,   // neither a file spec and an extension, nor "-" alone
};

struct CommandLine {
    const char* outputDirectory;   // nullptr: each copy beside its input
    bool recursive;
    bool quiet;
    bool verify;     // each copy checked against its source before it is kept
    bool help;       // asked for before any problem: the help is all the run does
    bool version;    // the same for the version
    bool filter;     // "-" alone: standard input to standard output
    const char* spec;
    const char* extension;
    LineProblem problem;   // the first one met
    char problemName[optionNameBytes];
};

// Reads argv: every option, so that a quiet run is known before the first
// message, then the operands. Prints nothing.
void readCommandLine(int argc, char** argv, CommandLine& line);
