#include "text/helper_thread.h"

#include "platform/thread_signals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct HelperThread {
    std::mutex lock;
    std::condition_variable changed;
    bool pending = false;
    bool result = true;
    bool (*task)(void*) = nullptr;
    void* context = nullptr;
    bool started = false;
    std::atomic<bool> done{true};     // the task handed last is done
    std::atomic<bool> handed{false};  // a task is pending (pending, seen unlocked)
    bool looksAhead = false;          // looks for the next task before it sleeps
};

namespace {

// A fifth of a millisecond of looking, which saves a sleeping thread's
// wake-up (tens of microseconds on a virtual machine) where the next task,
// or the end, comes that soon. The clock is read now and then: a pause
// lasts from a few cycles to over a hundred, from processor to processor.
constexpr auto lookingTime = std::chrono::microseconds(200);

inline void pauseLooking()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks at flag until it is set or the looking time is over.
void lookFor(const std::atomic<bool>& flag)
{
    auto until = std::chrono::steady_clock::now() + lookingTime;
    for (;;) {
        for (int look = 0; look < 64; ++look) {
            if (flag.load(std::memory_order_acquire))
                return;
            pauseLooking();
        }
        if (std::chrono::steady_clock::now() >= until)
            return;
    }
}

void doHandedTasks(HelperThread* helper)
{
    std::unique_lock<std::mutex> held(helper->lock);
    for (;;) {
        if (helper->looksAhead && !helper->pending) {
            held.unlock();
            lookFor(helper->handed);
            held.lock();
        }
        helper->changed.wait(held, [&] { return helper->pending; });
        helper->handed.store(false, std::memory_order_relaxed);
        bool (*task)(void*) = helper->task;
        void* context = helper->context;
        held.unlock();
        bool result = task(context);
        held.lock();
        helper->result = result;
        helper->pending = false;
        helper->done.store(true, std::memory_order_release);
        helper->changed.notify_all();
    }
}

void startThread(void* context)
{
    HelperThread* helper = static_cast<HelperThread*>(context);
    try {
        std::thread(doHandedTasks, helper).detach();
        helper->started = true;
    } catch (const std::system_error&) {
        helper->started = false;
    }
}

} // namespace

HelperThread* startHelperThread()
{
    HelperThread* helper = new HelperThread;
    startWithSignalsHeld(startThread, helper);
    if (helper->started)
        return helper;
    delete helper;
    return nullptr;
}

void handTask(HelperThread& helper, bool (*task)(void*), void* context)
{
    {
        std::lock_guard<std::mutex> held(helper.lock);
        helper.task = task;
        helper.context = context;
        helper.pending = true;
        helper.done.store(false, std::memory_order_relaxed);
        helper.handed.store(true, std::memory_order_release);
    }
    helper.changed.notify_all();
}

bool awaitTask(HelperThread& helper)
{
    std::unique_lock<std::mutex> held(helper.lock);
    helper.changed.wait(held, [&] { return !helper.pending; });
    bool result = helper.result;
    helper.result = true;
    return result;
}

bool awaitTaskSoon(HelperThread& helper)
{
    lookFor(helper.done);
    return awaitTask(helper);
}

void lookAheadForTasks(HelperThread& helper)
{
    std::lock_guard<std::mutex> held(helper.lock);
    helper.looksAhead = true;
}
