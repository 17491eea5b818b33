// A thread of the run's own that does one handed task at a time while the
// run's thread goes on: the output buffer's writes, the copy's side of a
// verification. It takes no signal (the run's thread alone handles Ctrl-C
// and the signals that remove the temporary file), and the one who hands
// it a task waits for it before touching what the task touches.
#pragma once

struct HelperThread;

// A helper, started the first time it is asked for and never ended, so
// that the thread, waiting at the end of the process, never waits on a
// lock that is gone. Null where the system gives no thread: the caller
// then does the task itself.
HelperThread* startHelperThread();

// Hands task(context) to helper; no task of it may be pending.
void handTask(HelperThread& helper, bool (*task)(void* context), void* context);

// Waits until the task handed last, if any, is done: its result, and
// true when none was handed since the last wait.
bool awaitTask(HelperThread& helper);

// The same, for a task about to be done: it looks for the end for a short
// while before it sleeps.
bool awaitTaskSoon(HelperThread& helper);

// Makes helper look for its next task for a short while after each before it
// sleeps: for tasks handed in quick turn, where processors are to spare.
void lookAheadForTasks(HelperThread& helper);
