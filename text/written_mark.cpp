/*
 * Lets threads read a copy while it is still being written, through one process-wide mark under a
 * mutex. Writers move the mark on and wake the threads blocked in awaitWritten, until the copy is
 * declared complete or abandoned. openWrittenMark must run first, as it makes the state that the
 * others lock.
 */
#include "text/written_mark.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

struct WrittenMark {
    std::mutex lock;
    std::condition_variable moved;
    std::int64_t stable = 0;
    std::int64_t length = 0;
    bool complete = false;
    bool abandoned = false;
    bool spoiled = false;
};

// Made the first time and never freed: a thread waiting on it at the end
// of the process never waits on a lock that is gone.
WrittenMark* mark = nullptr;
std::atomic<bool> markOpen{false};

} // namespace

void openWrittenMark()
{
    if (mark == nullptr)
        mark = new WrittenMark;
    std::lock_guard<std::mutex> held(mark->lock);
    mark->stable = 0;
    mark->length = 0;
    mark->complete = false;
    mark->abandoned = false;
    mark->spoiled = false;
    // Stored last: a thread that sees true here also sees the pointer set above.
    markOpen.store(true, std::memory_order_release);
}

bool writtenMarkOpen()
{
    return markOpen.load(std::memory_order_acquire);
}

void markWritten(std::int64_t stable)
{
    if (!writtenMarkOpen())
        return;
    {
        std::lock_guard<std::mutex> held(mark->lock);
        // The mark only moves forward; an equal or smaller value wakes nobody.
        if (stable <= mark->stable)
            return;
        mark->stable = stable;
    }
    mark->moved.notify_all();
}

void noteWriteAt(std::int64_t at)
{
    if (!writtenMarkOpen())
        return;
    std::lock_guard<std::mutex> held(mark->lock);
    // With stable at 100, a write at 99 spoils the copy, one at 100 merely extends it.
    if (at < mark->stable)
        mark->spoiled = true;
}

void markComplete(std::int64_t length)
{
    {
        std::lock_guard<std::mutex> held(mark->lock);
        mark->length = length;
        mark->complete = true;
    }
    mark->moved.notify_all();
}

void markAbandoned()
{
    {
        std::lock_guard<std::mutex> held(mark->lock);
        mark->abandoned = true;
    }
    mark->moved.notify_all();
}

std::int64_t awaitWritten(std::int64_t from, bool& complete)
{
    std::unique_lock<std::mutex> held(mark->lock);
    // The condition is tested under the lock before sleeping, so progress made earlier is not
    // missed.
    mark->moved.wait(held, [&] { return mark->abandoned || mark->complete || mark->stable > from; });
    complete = mark->complete;
    // Abandonment wins even where complete is set too.
    if (mark->abandoned)
        return -1;
    return mark->complete ? mark->length : mark->stable;
}

bool closeWrittenMark()
{
    markOpen.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> held(mark->lock);
    return !mark->spoiled;
}
