/*
 * Ends the process, with or without a last message. The failure paths print their message, then
 * the closing line break, and leave through endRun with code 1; endRun flushes standard output
 * before it exits.
 */
#include "driver/run_end.h"

#include "driver/messages.h"
#include "driver/report.h"
#include "platform/standard_output.h"

#include <cstdlib>

void endRun(int exitCode)
{
    flushStandardOutput();
    std::exit(exitCode);
}

void failRun(const char* message)
{
    report("%s", message);
    // Not sent through report, which in a quiet run would make a line of its own from the bare
    // break, holding only the prefix.
    printFormat("%s", message::lineBreak);
    endRun(1);
}

void failRun(const char* message, const char* name)
{
    static char shown[shownNameBytes];
    report(message, nameToShow(name, shown));
    printFormat("%s", message::lineBreak);
    endRun(1);
}

void failRun(const char* message, const char* name, const char* second)
{
    static char shown[shownNameBytes];
    report(message, nameToShow(name, shown), second);
    printFormat("%s", message::lineBreak);
    endRun(1);
}

void failRun(const char* message, const char* name, char byte)
{
    static char shown[shownNameBytes];
    printFormat(message, nameToShow(name, shown), byte);
    printFormat("%s", message::lineBreak);
    endRun(1);
}

void reportOutOfMemory(float siteCode)
{
    // %f prints six decimals, so site code 1.3 shows as 1.300000.
    report(message::outOfMemory, static_cast<double>(siteCode));
    printFormat("%s", message::lineBreak);
    endRun(1);
}
