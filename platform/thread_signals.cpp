#include "platform/thread_signals.h"

#include <pthread.h>
#include <signal.h>

void startWithSignalsHeld(void (*start)(void* context), void* context)
{
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &all, &before);
    start(context);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
