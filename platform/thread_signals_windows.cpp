#include "platform/thread_signals.h"

// Windows has no signals to hold away from a thread: Ctrl-C comes to the
// console handler, on a thread of its own.
void startWithSignalsHeld(void (*start)(void* context), void* context)
{
    start(context);
}
