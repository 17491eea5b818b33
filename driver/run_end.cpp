#include "driver/run_end.h"

#include "driver/messages.h"
#include "platform/standard_output.h"

#include <cstdlib>

namespace {

OutputFile* watchedOutput = nullptr;

} // namespace

void watchOutputFile(OutputFile* output)
{
    watchedOutput = output;
}

void endRun(int exitCode)
{
    if (watchedOutput != nullptr)
        closeOutputFile(*watchedOutput);
    flushStandardOutput();
    std::exit(exitCode);
}

void failRun(const char* message, const char* name)
{
    printFormat(message, name);
    endRun(1);
}

void reportOutOfMemory(float siteCode)
{
    printFormat(message::outOfMemory, static_cast<double>(siteCode));
    endRun(1);
}
