#include "text/helper_thread.h"

#include "platform/thread_signals.h"

#include <atomic>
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

// Some microseconds of looking, which save a sleeping thread's wake-up.
constexpr int looksBeforeSleep = 1 << 14;

inline void pauseLooking()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

namespace {

void doHandedTasks(HelperThread* helper)
{
    std::unique_lock<std::mutex> held(helper->lock);
    for (;;) {
        if (helper->looksAhead && !helper->pending) {
            held.unlock();
            for (int look = 0; look < looksBeforeSleep && !helper->handed.load(std::memory_order_acquire); ++look)
                pauseLooking();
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
    for (int look = 0; look < looksBeforeSleep && !helper.done.load(std::memory_order_acquire); ++look)
        pauseLooking();
    return awaitTask(helper);
}

void lookAheadForTasks(HelperThread& helper)
{
    std::lock_guard<std::mutex> held(helper.lock);
    helper.looksAhead = true;
}
