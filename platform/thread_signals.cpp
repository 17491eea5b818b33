/*
 * Holds signals back around a caller's function by swapping the thread's mask, and counts usable
 * processors from the affinity mask.
 */
#include "platform/thread_signals.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

void startWithSignalsHeld(void (*start)(void* context), void* context)
{
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &all, &before);
    start(context);
    // A signal that came for this thread meanwhile stayed pending and can be delivered now.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

unsigned processorsForRun()
{
    cpu_set_t allowed;
    // This also fails when the kernel's mask is larger than cpu_set_t; the run then counts on one
    // processor.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    int count = CPU_COUNT(&allowed);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}
