// Starting a helper thread that never takes a signal: the thread that runs
// the pass alone handles Ctrl-C and the signals that remove the temporary
// file, so a helper must not be the one the system hands them to. And how
// many processors the run's threads may run on.
#pragma once

// Calls start(context) with every signal that can be held away from a
// thread held away from the calling one, so that a thread it starts begins
// with them all held; the calling thread's mask is as before on return.
void startWithSignalsHeld(void (*start)(void* context), void* context);

// The processors the process may run on (its affinity), at least 1.
unsigned processorsForRun();
