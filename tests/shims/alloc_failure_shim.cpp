// Makes one allocation of the tools fail for real, so the tests can reach
// each out-of-memory exit of the running binary without a switch in it.
//
// The tools' tables and buffers each have a size nothing else in the
// process asks for, so a request is picked out by its size:
//   SLIM_FAIL_ALLOC_SIZE  total bytes asked for (calloc: count x size) that
//                         get no memory;
//   SLIM_FAIL_ALLOC_SKIP  how many requests of that size are granted before
//                         the refusals start (0 when unset), so that a later
//                         file of a run can be the one that fails.
// Without SLIM_FAIL_ALLOC_SIZE every request is granted.
//
// glibc's own entry points serve the granted requests, so the shim needs no
// lookup (dlsym itself allocates) and free() stays glibc's.

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

namespace {

unsigned long long granted = 0;

unsigned long long setting(const char* name)
{
    const char* text = std::getenv(name);
    return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

bool refuses(std::size_t total)
{
    if (std::getenv("SLIM_FAIL_ALLOC_SIZE") == nullptr || total != setting("SLIM_FAIL_ALLOC_SIZE"))
        return false;
    if (granted < setting("SLIM_FAIL_ALLOC_SKIP")) {
        ++granted;
        return false;
    }
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    return refuses(size) ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    std::size_t total = 0;
    if (!__builtin_mul_overflow(count, size, &total) && refuses(total))
        return nullptr;
    return __libc_calloc(count, size);
}
