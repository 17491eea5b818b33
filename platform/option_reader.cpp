#include "platform/option_reader.h"

#include <cstring>
#include <getopt.h>

namespace {

// A long-only option is told apart by a value above every byte.
constexpr int longOnlyBase = 256;

int argumentCount = 0;
char** arguments = nullptr;
const OptionSpec* table = nullptr;
unsigned tableCount = 0;
option longOptions[maxOptionSpecs + 1];
// "+" stops at the first operand, ":" tells a missing value from an
// unknown option; then each short name and its ':'.
char shortOptions[2 + 2 * maxOptionSpecs + 1];

unsigned indexOf(int value)
{
    if (value >= longOnlyBase)
        return static_cast<unsigned>(value - longOnlyBase);
    for (unsigned i = 0; i < tableCount; ++i)
        if (table[i].shortName == value)
            return i;
    return tableCount;
}

// The option as given in argument: "--name" without "=value", or "-" and
// the letter getopt_long stopped at.
void nameOption(OptionRead& read, const char* argument, int letter)
{
    std::size_t room = sizeof read.name - 1;
    if (argument != nullptr && argument[0] == '-' && argument[1] == '-') {
        std::size_t length = std::strcspn(argument, "=");
        if (length > room)
            length = room;
        std::memcpy(read.name, argument, length);
        read.name[length] = '\0';
        return;
    }
    read.name[0] = '-';
    read.name[1] = static_cast<char>(letter);
    read.name[2] = '\0';
}

} // namespace

void startOptionReading(int argc, char** argv, const OptionSpec* specs, unsigned count)
{
    argumentCount = argc;
    arguments = argv;
    table = specs;
    tableCount = count < maxOptionSpecs ? count : maxOptionSpecs;
    std::size_t at = 0;
    shortOptions[at++] = '+';
    shortOptions[at++] = ':';
    for (unsigned i = 0; i < tableCount; ++i) {
        int value = specs[i].shortName != '\0' ? static_cast<unsigned char>(specs[i].shortName)
                                               : longOnlyBase + static_cast<int>(i);
        longOptions[i] = option{specs[i].longName, specs[i].takesValue ? required_argument : no_argument, nullptr,
                                value};
        if (specs[i].shortName != '\0') {
            shortOptions[at++] = specs[i].shortName;
            if (specs[i].takesValue)
                shortOptions[at++] = ':';
        }
    }
    longOptions[tableCount] = option{nullptr, 0, nullptr, 0};
    shortOptions[at] = '\0';
    opterr = 0;
    optind = 1;
}

OptionRead readOption()
{
    OptionRead read{OptionStep::end, 0, nullptr, {}};
    // The argument getopt_long works on: a group goes on where it stands.
    int before = optind;
    const char* argument = before < argumentCount ? arguments[before] : nullptr;
    int value = getopt_long(argumentCount, arguments, shortOptions, longOptions, nullptr);
    if (value == -1)
        return read;
    if (value == '?') {
        read.step = OptionStep::unknown;
        nameOption(read, argument, optopt);
        return read;
    }
    if (value == ':') {
        read.step = OptionStep::missingValue;
        read.index = indexOf(optopt);
        nameOption(read, argument, optopt);
        return read;
    }
    read.step = OptionStep::option;
    read.index = indexOf(value);
    read.value = optarg;
    nameOption(read, argument, value);
    return read;
}

int firstOperand()
{
    return optind;
}
