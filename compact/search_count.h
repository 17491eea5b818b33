// The bytes that searches for a closer or a quote look at, counted in a
// test build of the pass (SLIM_COUNT_SEARCHES set) so that a test can show
// the work staying in proportion to the input; in the tools the count is
// nothing and costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(SLIM_COUNT_SEARCHES)
// Counted on each thread; the pass adds what the thread beside it counted.
extern thread_local std::uint64_t bytesSearched;

inline void countSearched(std::size_t bytes)
{
    bytesSearched += bytes;
}
#else
inline void countSearched(std::size_t)
{
}
#endif
