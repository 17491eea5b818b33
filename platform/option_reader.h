// The command line's options, read by the system's getopt_long: options
// first, short ones grouped ("-rq"), a value after its option or with '='
// for a long one, "--" ends them, and reading stops at the first operand,
// so an operand is never moved. Nothing is printed: the caller reports.
#pragma once

#include <cstddef>

struct OptionSpec {
    char shortName;         // '\0' when the option has only its long name
    const char* longName;
    bool takesValue;
};

constexpr unsigned maxOptionSpecs = 16;
constexpr std::size_t optionNameBytes = 1024;

enum class OptionStep {
    option,         // specs[index], with value when it takes one
    unknown,        // not an option of the table (name says which)
    missingValue,   // specs[index] at the end of the line, without its value
    end,            // the operands begin at firstOperand
};

struct OptionRead {
    OptionStep step;
    unsigned index;
    const char* value;
    // The option as given, for a message: "-x" (the one letter of a group)
    // or "--name" (without any "=value"), cut to optionNameBytes - 1 bytes
    // as a printed name is cut to what a print holds.
    char name[optionNameBytes];
};

// Starts reading argv[1] on; count specs (at most maxOptionSpecs).
void startOptionReading(int argc, char** argv, const OptionSpec* specs, unsigned count);

// The next option, or end.
OptionRead readOption();

// The index in argv of the first operand, once readOption gave end.
int firstOperand();
