// Where the run's messages go. As the tools always did: on standard output,
// each beginning with its own line break. In a quiet run or a filter:
// nothing on standard output, and each message on standard error as one
// line, "tool: input: message" for a message about one input file and
// "tool: message" for any other, the message without its leading line
// break and indentation.
#pragma once

// Sends every message from now on to standard error; command is the name
// the lines begin with.
void reportToStandardError(const char* command);

bool reportsToStandardError();

// The input file the messages from now on are about (its path as shown in
// the run), or nullptr for none.
void reportAbout(const char* inputPath);

// Prints one message, formatted as by printf.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
