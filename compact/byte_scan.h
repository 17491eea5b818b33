// Finding the next byte a rule set acts on, sixteen bytes at a time.
//
// Most of a source file is bytes the rules copy unchanged; testing them in
// blocks of sixteen instead of one by one is what keeps the pass near the
// speed of a plain copy. The compiler's vector types turn each test into a
// few instructions on any processor that has vector registers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>

typedef unsigned char ByteBlock __attribute__((vector_size(16)));

inline ByteBlock loadBlock(const unsigned char* bytes)
{
    ByteBlock block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

inline void storeBlock(unsigned char* bytes, ByteBlock block)
{
    std::memcpy(bytes, &block, sizeof block);
}

// Index (0 to 16) of the first byte of block equal to one of bytes; 16 when
// there is none.
template <unsigned char... Bytes>
inline unsigned firstOf(ByteBlock block)
{
    ByteBlock hits = static_cast<ByteBlock>(((block == static_cast<ByteBlock>(ByteBlock{} + Bytes)) | ...));
    std::uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    auto firstIn = [](std::uint64_t half) {
        return static_cast<unsigned>(std::endian::native == std::endian::little ? std::countr_zero(half)
                                                                                 : std::countl_zero(half))
               / 8;
    };
    if (halves[0] != 0)
        return firstIn(halves[0]);
    if (halves[1] != 0)
        return 8 + firstIn(halves[1]);
    return 16;
}

// Offset of the first byte in bytes[0, length) equal to one of Bytes, or
// length when there is none.
template <unsigned char... Bytes>
inline std::size_t findFirstOf(const unsigned char* bytes, std::size_t length)
{
    std::size_t at = 0;
    for (; at + 16 <= length; at += 16) {
        unsigned found = firstOf<Bytes...>(loadBlock(bytes + at));
        if (found < 16)
            return at + found;
    }
    for (; at < length; ++at)
        if (((bytes[at] == Bytes) || ...))
            return at;
    return length;
}
