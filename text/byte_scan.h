// Finding the bytes of interest in blocks of 16, 32 and 64 bytes: the end
// of a line in the input block, or a byte a rule set acts on.
//
// Most of a source file is bytes the rules copy unchanged; testing them in
// blocks instead of one by one is what keeps the pass near the speed of a
// plain copy. The compiler's vector types turn each test into a few
// instructions on any processor that has vector registers. Where a
// processor's own instructions do a step, the portable form stays beside it
// (namespace portable), so that a test can hold the two against each other.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__AVX512BW__) && defined(__AVX2__)
#include <immintrin.h>
#endif

// A class of bytes a rule acts on, stated once: the scalar test (a table of
// 256 entries) and the vector masks (maskOf) are both made from the list.
template <unsigned char... Bytes>
struct ByteClass {
    static constexpr std::array<bool, 256> members = [] {
        std::array<bool, 256> table{};
        ((table[Bytes] = true), ...);
        return table;
    }();
    static constexpr bool has(unsigned char byte) { return members[byte]; }
};

// The bytes of two classes.
template <class A, class B>
struct JoinedClasses;

template <unsigned char... A, unsigned char... B>
struct JoinedClasses<ByteClass<A...>, ByteClass<B...>> {
    typedef ByteClass<A..., B...> type;
};

template <class A, class B>
using Joined = typename JoinedClasses<A, B>::type;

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

template <unsigned char... Bytes>
inline ByteBlock hitsOf(ByteBlock block)
{
    return static_cast<ByteBlock>(((block == static_cast<ByteBlock>(ByteBlock{} + Bytes)) | ...));
}

namespace portable {

// One bit per byte of block, bit i set when byte i is one of Bytes.
template <unsigned char... Bytes>
inline unsigned maskOf(ByteBlock block)
{
    ByteBlock hits = hitsOf<Bytes...>(block);
    // Gathers the top bit of each byte of a half into one byte.
    std::uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    auto gather = [](std::uint64_t half) {
        if constexpr (std::endian::native == std::endian::big)
            half = __builtin_bswap64(half);
        return static_cast<unsigned>(((half & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56);
    };
    return gather(halves[0]) | gather(halves[1]) << 8;
}

// Stores the bytes of block whose bit is set in keep (16 bits), in order, at
// to, and returns the end of what was kept. Up to sixteen bytes are stored
// from to on, whatever the count kept.
inline unsigned char* storeKept(unsigned char* to, ByteBlock block, unsigned keep)
{
    unsigned char bytes[16];
    storeBlock(bytes, block);
    for (unsigned place = 0; place < 16; ++place) {
        *to = bytes[place];
        to += (keep >> place) & 1u;
    }
    return to;
}

} // namespace portable

// One bit per byte of block, bit i set when byte i is one of Bytes.
template <unsigned char... Bytes>
inline unsigned maskOf(ByteBlock block)
{
#if defined(__SSE2__)
    typedef char SignedBlock __attribute__((vector_size(16)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<SignedBlock>(hitsOf<Bytes...>(block))));
#else
    return portable::maskOf<Bytes...>(block);
#endif
}

// Offset of the first byte in bytes[0, length) equal to one of Bytes, or
// length when there is none.
template <unsigned char... Bytes>
inline std::size_t findFirstOf(const unsigned char* bytes, std::size_t length)
{
    std::size_t at = 0;
    for (; at + 16 <= length; at += 16) {
        unsigned found = maskOf<Bytes...>(loadBlock(bytes + at));
        if (found != 0)
            return at + static_cast<unsigned>(__builtin_ctz(found));
    }
    for (; at < length; ++at)
        if (((bytes[at] == Bytes) || ...))
            return at;
    return length;
}

// portable::storeKept with the processor's byte shuffle.
#if defined(__SSSE3__)
struct KeptOrder {
    unsigned char rows[256][8];   // for each set of eight, the places kept
};

constexpr KeptOrder makeKeptOrder()
{
    KeptOrder order{};
    for (unsigned set = 0; set < 256; ++set) {
        unsigned count = 0;
        for (unsigned place = 0; place < 8; ++place)
            if (set & (1u << place))
                order.rows[set][count++] = static_cast<unsigned char>(place);
    }
    return order;
}

inline constexpr KeptOrder keptOrder = makeKeptOrder();

// The shuffle's order is put together in registers, a row of eight at a
// time: stored as rows and loaded back whole, it waits each time for the
// stores to reach the cache, which they can't hand on to a wider load.
typedef std::uint64_t KeptRows __attribute__((vector_size(16)));

inline std::uint64_t keptRow(unsigned set)
{
    std::uint64_t row;
    std::memcpy(&row, keptOrder.rows[set], sizeof row);
    return row;
}

// The places of a second set of eight are eight further on.
constexpr std::uint64_t highRowsOffset = 0x0808080808080808ull;

inline unsigned char* storeKept(unsigned char* to, ByteBlock block, unsigned keep)
{
    unsigned low = keep & 0xFFu;
    unsigned high = (keep >> 8) & 0xFFu;
    ByteBlock order = reinterpret_cast<ByteBlock>(KeptRows{keptRow(low), keptRow(high) + highRowsOffset});
    typedef char SignedBlock __attribute__((vector_size(16)));
    ByteBlock packed = reinterpret_cast<ByteBlock>(
        __builtin_ia32_pshufb128(reinterpret_cast<SignedBlock>(block), reinterpret_cast<SignedBlock>(order)));
    std::uint64_t halves[2];
    std::memcpy(halves, &packed, sizeof halves);
    std::memcpy(to, &halves[0], 8);
    to += __builtin_popcount(low);
    std::memcpy(to, &halves[1], 8);
    return to + __builtin_popcount(high);
}
#else
inline unsigned char* storeKept(unsigned char* to, ByteBlock block, unsigned keep)
{
    return portable::storeKept(to, block, keep);
}
#endif

// Offset of the first byte equal to one of Bytes, where one is known to
// come; up to fifteen bytes past it may be read.
template <unsigned char... Bytes>
inline std::size_t scanToFirstOf(const unsigned char* bytes)
{
    for (std::size_t at = 0;; at += 16) {
        unsigned found = maskOf<Bytes...>(loadBlock(bytes + at));
        if (found != 0)
            return at + static_cast<unsigned>(__builtin_ctz(found));
    }
}

// Offset of the last byte in bytes[0, length) equal to one of Bytes, or
// length when there is none.
template <unsigned char... Bytes>
inline std::size_t scanLastOf(const unsigned char* bytes, std::size_t length)
{
    std::size_t at = length;
    while (at >= 16) {
        at -= 16;
        unsigned found = maskOf<Bytes...>(loadBlock(bytes + at));
        if (found != 0)
            return at + 31 - static_cast<unsigned>(__builtin_clz(found));
    }
    for (std::size_t k = at; k > 0; --k)
        if (((bytes[k - 1] == Bytes) || ...))
            return k - 1;
    return length;
}

// The first count bytes (fewer than sixteen) as a block, the rest zero; no
// byte past them is read.
inline ByteBlock loadPartBlock(const unsigned char* bytes, std::size_t count)
{
    unsigned char padded[16] = {};
    std::memcpy(padded, bytes, count);
    return loadBlock(padded);
}

// Every byte equal to from replaced by to.
inline ByteBlock replaceBytes(ByteBlock block, unsigned char from, unsigned char to)
{
    ByteBlock hits = block == static_cast<ByteBlock>(ByteBlock{} + from);
    return block ^ (hits & static_cast<ByteBlock>(ByteBlock{} + static_cast<unsigned char>(from ^ to)));
}

// Two halves handled as one block: thirty-two bytes as two blocks of
// sixteen (BlockPair, the portable form of ByteBlocks below), sixty-four as
// two steps of thirty-two (ByteBlocks64). Their operations follow the
// steps of thirty-two.
template <class Half>
struct HalfPair {
    Half low;
    Half high;
};

typedef HalfPair<ByteBlock> BlockPair;

inline BlockPair loadBlockPair(const unsigned char* bytes)
{
    return BlockPair{loadBlock(bytes), loadBlock(bytes + 16)};
}

// Thirty-two bytes looked at in one step: the scalar work of a step (where
// the run stops, what is kept) is then shared by twice the bytes. With the
// processor's 32-byte vectors they are one register, else a BlockPair.
#if defined(__AVX2__)
typedef unsigned char ByteBlocks __attribute__((vector_size(32)));

inline ByteBlocks loadBlocks(const unsigned char* bytes)
{
    ByteBlocks blocks;
    std::memcpy(&blocks, bytes, sizeof blocks);
    return blocks;
}

template <unsigned char... Bytes>
inline std::uint32_t maskOf(ByteBlocks blocks)
{
    ByteBlocks hits = static_cast<ByteBlocks>(((blocks == static_cast<ByteBlocks>(ByteBlocks{} + Bytes)) | ...));
    typedef char SignedBlocks __attribute__((vector_size(32)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<SignedBlocks>(hits)));
}

inline ByteBlocks replaceBytes(ByteBlocks blocks, unsigned char from, unsigned char to)
{
    ByteBlocks hits = blocks == static_cast<ByteBlocks>(ByteBlocks{} + from);
    return blocks ^ (hits & static_cast<ByteBlocks>(ByteBlocks{} + static_cast<unsigned char>(from ^ to)));
}

// storeKept for thirty-two bytes; up to thirty-two are stored from to on.
inline unsigned char* storeKept(unsigned char* to, ByteBlocks blocks, std::uint32_t keep)
{
    // The shuffle works within each half of sixteen: each set of eight is
    // gathered to the front of its own eight.
    typedef std::uint64_t KeptRows32 __attribute__((vector_size(32)));
    KeptRows32 rows{keptRow(keep & 0xFFu), keptRow((keep >> 8) & 0xFFu) + highRowsOffset,
                    keptRow((keep >> 16) & 0xFFu), keptRow(keep >> 24) + highRowsOffset};
    ByteBlocks order = reinterpret_cast<ByteBlocks>(rows);
    typedef char SignedBlocks __attribute__((vector_size(32)));
    ByteBlocks packed = reinterpret_cast<ByteBlocks>(
        __builtin_ia32_pshufb256(reinterpret_cast<SignedBlocks>(blocks), reinterpret_cast<SignedBlocks>(order)));
    std::uint64_t parts[4];
    std::memcpy(parts, &packed, sizeof parts);
    for (unsigned set = 0; set < 4; ++set) {
        std::memcpy(to, &parts[set], 8);
        to += __builtin_popcount((keep >> (8 * set)) & 0xFFu);
    }
    return to;
}
#else
typedef BlockPair ByteBlocks;

inline ByteBlocks loadBlocks(const unsigned char* bytes)
{
    return loadBlockPair(bytes);
}
#endif

typedef HalfPair<ByteBlocks> ByteBlocks64;

inline ByteBlocks64 loadBlocks64(const unsigned char* bytes)
{
    return ByteBlocks64{loadBlocks(bytes), loadBlocks(bytes + 32)};
}

#if defined(__AVX512BW__) && defined(__AVX2__)
// Sixty-four bytes of two halves of thirty-two as one register of the
// processor's 64-byte vectors, where each comparison gives its 64 bits at
// once.
inline __m512i wideBlockOf(const HalfPair<ByteBlocks>& blocks)
{
    typedef unsigned char WideBlock __attribute__((vector_size(64)));
    WideBlock wide = __builtin_shufflevector(blocks.low, blocks.high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                             15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                             34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                                             53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
    return reinterpret_cast<__m512i>(wide);
}

template <unsigned char... Bytes>
inline std::uint64_t wideMaskOf(__m512i block)
{
    return ((static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(Bytes))))) |
            ...);
}
#endif

// One bit per byte: those of the low half, then those of the high one.
template <unsigned char... Bytes, class Half>
inline auto maskOf(const HalfPair<Half>& blocks)
{
    typedef std::conditional_t<sizeof(Half) == 16, std::uint32_t, std::uint64_t> Mask;
#if defined(__AVX512BW__) && defined(__AVX2__)
    if constexpr (std::is_same_v<Half, ByteBlocks>)
        return wideMaskOf<Bytes...>(wideBlockOf(blocks));
    else
#endif
        return static_cast<Mask>(maskOf<Bytes...>(blocks.low)) | static_cast<Mask>(maskOf<Bytes...>(blocks.high))
                                                                       << sizeof(Half);
}

template <class Half>
inline HalfPair<Half> replaceBytes(const HalfPair<Half>& blocks, unsigned char from, unsigned char to)
{
    return HalfPair<Half>{replaceBytes(blocks.low, from, to), replaceBytes(blocks.high, from, to)};
}

#if defined(__AVX512BW__) && defined(__AVX2__)
// The same in one register of 64 bytes: the comparison gives the bytes to
// replace as a mask, which one masked move takes, where the halves would
// each take a comparison, a mask of bytes and a blend.
inline HalfPair<ByteBlocks> replaceBytes(const HalfPair<ByteBlocks>& blocks, unsigned char from, unsigned char to)
{
    __m512i wide = wideBlockOf(blocks);
    __m512i replaced = _mm512_mask_set1_epi8(wide, _mm512_cmpeq_epi8_mask(wide, _mm512_set1_epi8(static_cast<char>(from))),
                                             static_cast<char>(to));
    typedef unsigned char WideBlock __attribute__((vector_size(64)));
    WideBlock bytes = reinterpret_cast<WideBlock>(replaced);
    return HalfPair<ByteBlocks>{
        __builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
        __builtin_shufflevector(bytes, bytes, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                                51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63)};
}
#endif

// storeKept for both halves; up to the bytes of both are stored from to on.
template <class Half, class Mask>
inline unsigned char* storeKept(unsigned char* to, const HalfPair<Half>& blocks, Mask keep)
{
#if defined(__AVX512VBMI2__) && defined(__AVX512BW__) && defined(__AVX2__)
    if constexpr (std::is_same_v<Half, ByteBlocks>) {
        // The processor gathers the kept bytes itself.
        auto kept = static_cast<std::uint64_t>(keep);
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, wideBlockOf(blocks)));
        return to + __builtin_popcountll(kept);
    }
#endif
    constexpr Mask lowHalf = (Mask{1} << sizeof(Half)) - 1;
    to = storeKept(to, blocks.low, keep & lowHalf);
    return storeKept(to, blocks.high, keep >> sizeof(Half));
}

// Bit i set when an odd number of the bits 0 to i are set: from an opening
// quote (included) to its closing one (excluded).
inline std::uint64_t prefixXor(std::uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// The highest set bit of bits at or below bit place, alone; 0 when none.
inline std::uint64_t highestAtOrBelow(std::uint64_t bits, unsigned place)
{
    std::uint64_t below = bits & (place >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << place) - 1);
    return below == 0 ? 0 : std::uint64_t{1} << (63 - __builtin_clzll(below));
}

// The bit arithmetic of the masks, with the compiler's builtins kept here:
// the place of the lowest set bit of bits (bits not 0), the number of set
// bits, and for runs of set bits the last bit of each run whose first bit
// starts marks (a start added to its run carries past the run's end; the
// carry out of the top bit counts too, so the sum is taken in 65 bits).
inline unsigned lowestBitPlace(std::uint64_t bits)
{
    return static_cast<unsigned>(__builtin_ctzll(bits));
}

inline unsigned bitCount(std::uint64_t bits)
{
    return static_cast<unsigned>(__builtin_popcountll(bits));
}

inline std::uint64_t lastsOfStartedRuns(std::uint64_t runs, std::uint64_t starts)
{
    typedef unsigned __int128 WideMask;
    return static_cast<std::uint64_t>(((WideMask{runs} + starts) & ~WideMask{runs}) >> 1);
}

// maskOf and the scans for the bytes of a class.
template <unsigned char... Bytes, class Block>
inline auto maskOf(const Block& block, ByteClass<Bytes...>)
{
    return maskOf<Bytes...>(block);
}

template <unsigned char... Bytes>
inline std::size_t findFirstOf(const unsigned char* bytes, std::size_t length, ByteClass<Bytes...>)
{
    return findFirstOf<Bytes...>(bytes, length);
}

template <unsigned char... Bytes>
inline std::size_t scanToFirstOf(const unsigned char* bytes, ByteClass<Bytes...>)
{
    return scanToFirstOf<Bytes...>(bytes);
}
