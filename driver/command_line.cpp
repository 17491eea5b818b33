/*
 * Turns argv into a CommandLine in two steps: readOption is called until it reports the end, then
 * what lies from firstOperand on is read as operands. takeOption records options and noteProblem
 * problems, and each looks at what the other has set, so the earliest of help, version and a
 * problem shuts out the other two. The option table also feeds the help that main.cpp prints.
 */
#include "driver/command_line.h"

#include "driver/messages.h"

#include <cstring>

const OptionEntry optionTable[] = {
    {OptionName::outputDirectory, {'o', "output-dir", true}, "DIR", message::helpOutputDirectory},
    {OptionName::recursive, {'r', "recursive", false}, nullptr, message::helpRecursive},
    {OptionName::quiet, {'q', "quiet", false}, nullptr, message::helpQuiet},
    {OptionName::verify, {'\0', "verify", false}, nullptr, message::helpVerify},
    {OptionName::help, {'h', "help", false}, nullptr, message::helpHelp},
    {OptionName::version, {'\0', "version", false}, nullptr, message::helpVersion},
};
const unsigned optionCount = sizeof optionTable / sizeof optionTable[0];

namespace {

// The option's effect on the line; help and version count only when no
// problem came before them.
void takeOption(CommandLine& line, const OptionEntry& entry, const char* value)
{
    // Taken before the switch changes line: in "--version --help" first is false at the second
    // option, so only version is set.
    bool first = line.problem == LineProblem::none && !line.help && !line.version;
    switch (entry.name) {
    case OptionName::outputDirectory:
        line.outputDirectory = value;
        break;
    case OptionName::recursive:
        line.recursive = true;
        break;
    case OptionName::quiet:
        line.quiet = true;
        break;
    case OptionName::verify:
        line.verify = true;
        break;
    case OptionName::help:
        line.help = line.help || first;
        break;
    case OptionName::version:
        line.version = line.version || first;
        break;
    }
}

void noteProblem(CommandLine& line, LineProblem problem, const char* name)
{
    if (line.problem != LineProblem::none || line.help || line.version)
        return;
    line.problem = problem;
    // strncpy writes no NUL when name fills the room it is given, hence the line after.
    std::strncpy(line.problemName, name, sizeof line.problemName - 1);
    line.problemName[sizeof line.problemName - 1] = '\0';
}

} // namespace

void readCommandLine(int argc, char** argv, CommandLine& line)
{
    line = CommandLine{nullptr, false, false, false, false, false, false, nullptr, nullptr, LineProblem::none, {}};
    OptionSpec specs[maxOptionSpecs];
    // Kept in table order, as read.index is used below to index optionTable.
    for (unsigned i = 0; i < optionCount; ++i)
        specs[i] = optionTable[i].spec;
    startOptionReading(argc, argv, specs, optionCount);
    for (OptionRead read = readOption(); read.step != OptionStep::end; read = readOption()) {
        if (read.step == OptionStep::option)
            takeOption(line, optionTable[read.index], read.value);
        else
            noteProblem(line, read.step == OptionStep::unknown ? LineProblem::unknownOption
                                                                : LineProblem::missingValue,
                        read.name);
    }
    int operands = argc - firstOperand();
    char** operand = argv + firstOperand();
    if (operands == 1 && std::strcmp(operand[0], "-") == 0) {
        line.filter = true;
        // filter stays true beside this problem, and runWithOptions then sends its messages to
        // standard error.
        if (line.outputDirectory != nullptr || line.recursive)
            noteProblem(line, LineProblem::wrongOperands, "");
        return;
    }
    // With --help alone operands is 0, but noteProblem passes over that because help is set; spec
    // and extension stay nullptr.
    if (operands != 2) {
        noteProblem(line, LineProblem::wrongOperands, "");
        return;
    }
    line.spec = operand[0];
    line.extension = operand[1];
}
