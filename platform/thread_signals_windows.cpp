#include "platform/thread_signals.h"

#include <windows.h>

// Windows has no signals to hold away from a thread: Ctrl-C comes to the
// console handler, on a thread of its own.
void startWithSignalsHeld(void (*start)(void* context), void* context)
{
    start(context);
}

unsigned processorsForRun()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}
