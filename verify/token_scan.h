// The token readers' steps over many bytes at once: a run of words, one-byte
// tokens and blanks, or the body of a string, looked at 32 bytes at a time
// with the processor's 32-byte vectors, else 16 at a time.
//
// Each reader states its own classes of bytes (tokenScanMasks below, given
// per language); what is shared here is only how a step of bytes becomes
// canonical bytes, built on the platform's vector primitives.
#pragma once

#include "text/byte_scan.h"
#include "verify/token_stream.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
typedef ByteBlocks ScanBlock;
#else
typedef ByteBlock ScanBlock;
#endif

// Bytes looked at at once: a vector, and a step of a run (two or four
// vectors, so that a step's bookkeeping is shared by more bytes).
constexpr std::size_t scanWidth = sizeof(ScanBlock);
constexpr std::size_t runWidth = 64;

inline ScanBlock loadScanBlock(const unsigned char* bytes)
{
    ScanBlock block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

inline ScanBlock splat(unsigned char byte)
{
    return ScanBlock{} + byte;
}

// The bytes of block from low to low + span, as a vector of 0xFF and 0x00.
inline ScanBlock inRange(ScanBlock block, unsigned char low, unsigned char span)
{
    return static_cast<ScanBlock>((block - splat(low)) <= splat(span));
}

inline ScanBlock equalTo(ScanBlock block, unsigned char byte)
{
    return static_cast<ScanBlock>(block == splat(byte));
}

// One bit per byte of a vector of 0xFF and 0x00.
inline std::uint64_t bitsOf(ScanBlock hits)
{
#if defined(__AVX2__)
    typedef char SignedBlock __attribute__((vector_size(32)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<SignedBlock>(hits)));
#elif defined(__SSE2__)
    typedef char SignedBlock __attribute__((vector_size(16)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<SignedBlock>(hits)));
#else
    return maskOf<0xFF>(hits);
#endif
}

// Sixteen bytes, looked up by the low four bits of each byte of a block.
typedef std::array<unsigned char, 16> NibbleTable;

#if defined(__SSSE3__)
// Each byte of block looked up in table by its low four bits; a byte with
// its top bit set gets 0.
inline ScanBlock lookUp(const NibbleTable& table, ScanBlock block)
{
    ScanBlock entries;
    for (std::size_t half = 0; half < sizeof entries; half += 16)
        std::memcpy(reinterpret_cast<unsigned char*>(&entries) + half, table.data(), 16);
    typedef char SignedBlock __attribute__((vector_size(sizeof(ScanBlock))));
#if defined(__AVX2__)
    return reinterpret_cast<ScanBlock>(__builtin_ia32_pshufb256(reinterpret_cast<SignedBlock>(entries),
                                                                reinterpret_cast<SignedBlock>(block)));
#else
    return reinterpret_cast<ScanBlock>(__builtin_ia32_pshufb128(reinterpret_cast<SignedBlock>(entries),
                                                                reinterpret_cast<SignedBlock>(block)));
#endif
}
#endif

// A set of bytes below 0x80 no two of which share their low four bits, as
// the table whose entry for each low four bits is the set's byte that has
// them, or a byte of other low four bits (so none of them) where there is
// none.
template <unsigned char... Bytes>
constexpr NibbleTable nibbleSet()
{
    NibbleTable table{};
    for (unsigned low = 0; low < 16; ++low)
        table[low] = static_cast<unsigned char>(0x80 | (low ^ 1));
    ((table[Bytes & 15] = Bytes), ...);
    return table;
}

template <unsigned char... Bytes>
constexpr bool isNibbleSet()
{
    constexpr unsigned char bytes[] = {Bytes...};
    for (unsigned char byte : bytes)
        if (byte >= 0x80 || nibbleSet<Bytes...>()[byte & 15] != byte)
            return false;
    return true;
}

// The bytes of block equal to one of Bytes, as 0xFF and 0x00: with the
// processor's byte shuffle, where Bytes make a set as above, one look-up
// of each byte by its low four bits and one comparison with what is found.
template <unsigned char... Bytes>
inline ScanBlock hitsIn(ScanBlock block)
{
#if defined(__SSSE3__)
    if constexpr (sizeof...(Bytes) > 1 && isNibbleSet<Bytes...>())
        return static_cast<ScanBlock>(lookUp(nibbleSet<Bytes...>(), block) == block);
#endif
    return static_cast<ScanBlock>(((block == splat(Bytes)) | ...));
}

template <unsigned char... Bytes>
inline std::uint64_t bitsIn(ScanBlock block)
{
    return bitsOf(hitsIn<Bytes...>(block));
}

// The low count bits (count up to 64).
inline std::uint64_t lowBits(std::size_t count)
{
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The sixteen bits of low and of high, interleaved: bit 2k is bit k of low,
// bit 2k + 1 bit k of high.
inline std::uint32_t interleaveBits(std::uint32_t low, std::uint32_t high)
{
#if defined(__BMI2__)
    return static_cast<std::uint32_t>(__builtin_ia32_pdep_si(low, 0x55555555u) |
                                      __builtin_ia32_pdep_si(high, 0xAAAAAAAAu));
#endif
    auto spread = [](std::uint32_t bits) {
        bits &= 0xFFFFu;
        bits = (bits | bits << 8) & 0x00FF00FFu;
        bits = (bits | bits << 4) & 0x0F0F0F0Fu;
        bits = (bits | bits << 2) & 0x33333333u;
        return (bits | bits << 1) & 0x55555555u;
    };
    return spread(low) | spread(high) << 1;
}

// The backslashes of a step that escape the byte after them, and the bytes
// they escape, taken from the left: in each run of backslashes the first,
// the third, ... escape, and the byte after a run of odd length is
// escaped. A start added to its run carries to the byte after the run,
// which tells where the run ends; the parity of its start and end tell
// the rest.
inline void escapesOf(std::uint64_t backslashes, std::uint64_t& escaping, std::uint64_t& escaped)
{
    constexpr std::uint64_t evenBits = 0x5555555555555555ull;
    std::uint64_t starts = backslashes & ~(backslashes << 1);
    std::uint64_t evenCarries = backslashes + (starts & evenBits);
    std::uint64_t oddCarries = backslashes + (starts & ~evenBits);
    std::uint64_t evenRuns = backslashes & ~evenCarries;
    std::uint64_t oddRuns = backslashes & ~evenRuns;
    std::uint64_t escapedBackslashes = (evenRuns & ~evenBits) | (oddRuns & evenBits);
    std::uint64_t after = ((evenCarries & ~evenBits) | (oddCarries & evenBits)) & ~backslashes;
    escaping = backslashes & ~escapedBackslashes;
    escaped = escapedBackslashes | after;
}

// A step of a run, as the reader's classes give it: bit k for byte k.
struct RunStep {
    std::uint64_t word;          // a byte of a word or atom
    std::uint64_t kept;          // a byte of a token (no blank)
    std::uint64_t lineFeed;
    std::uint64_t quotes;
    std::uint64_t backslashes;
    std::uint64_t stops;         // a byte the run stops before, outside strings
    std::uint64_t stringStops;   // and inside them
    std::uint64_t commentOpens;  // where a comment that closes in the step
                                 // begins (its bytes are no token's)
    // The step's strings (noteStrings): the backslashes taken as escaping,
    // the bytes they escape, and the bytes inside strings, opening quotes
    // included.
    std::uint64_t escaping;
    std::uint64_t escaped;
    std::uint64_t inString;
};

// Notes a step's strings from its quotes and backslashes, stringBefore all
// ones where a string is open before the step. In a string a backslash
// escapes the next byte, a backslash too. Each is taken as one that
// escapes: a backslash outside strings, or one whose byte lies past the
// step, stops the run before it (takeRunStep). Opening quotes and string
// bodies: an odd count of quotes at or before the byte, counting the one a
// string open before began with.
[[gnu::always_inline]] inline void noteStrings(RunStep& step, std::uint64_t stringBefore)
{
    escapesOf(step.backslashes, step.escaping, step.escaped);
    step.inString = prefixXor(step.quotes & ~step.escaped) ^ stringBefore;
}

// Where a run is between two steps.
struct RunCarry {
    std::size_t inWord;          // a word is open: the next byte that is no
                                 // word's ends it
    std::uint64_t inString;      // all ones inside a string
    unsigned line;
    unsigned openedLine;         // where the last string or comment began
    std::size_t afterWord;       // the last token so far is a word (the short
                                 // form of the stream only)
};

// The bytes of a step a run takes, as the reader's classes give them.
struct TakenStep {
    std::size_t count;           // bytes taken from the step's first on
    std::uint64_t inString;      // the taken bytes inside strings, quotes too
    std::uint64_t word;          // the taken bytes of words
    std::uint64_t kept;          // the taken bytes of tokens
};

// A step of a run is written into the reader's loop (gnu::always_inline
// here and on the readers' masks): its masks and counts stay in registers
// only where the compiler takes the whole step in, which it does not always
// choose to where a reader has a loop of steps for each form of the stream.
//
// What a step of a run takes: its bytes up to its first stop (the whole step
// when none); the lines and the line of the last string opened carried on.
[[gnu::always_inline]] inline TakenStep takeRunStep(const RunStep& step, RunCarry& carry)
{
    std::uint64_t escaping = step.escaping;
    std::uint64_t escaped = step.escaped;
    std::uint64_t inString = step.inString;
    std::uint64_t stops = (step.stops & ~inString) | (step.stringStops & inString) | (escaping & ~inString) |
                          (escaping & (std::uint64_t{1} << (runWidth - 1)));
    // (No stop: all 64 bytes.)
    std::size_t count = static_cast<std::size_t>(std::countr_zero(stops));
    // A backslash whose byte is a stop is left to the reader as well.
    // (A count of 64 has no escaping backslash before it: the last byte's
    // is a stop.)
    count -= ((escaping & inString) << 1 >> (count & 63)) & 1;
    if (count == 0)
        return TakenStep{0, 0, 0, 0};
    std::uint64_t taken = ~std::uint64_t{0} >> (runWidth - count);
    inString &= taken;
    std::uint64_t lineFeeds = step.lineFeed & taken;
    // The line of the last string or comment opened, if one was: the line
    // feeds before its first byte (the bits below its highest bit; all of
    // them when none, which is then not taken).
    std::uint64_t opening = (step.quotes & ~escaped & inString) | (step.commentOpens & taken);
    std::uint64_t beforeOpening = ~std::uint64_t{0} >> std::countl_zero(opening | 1) >> 1;
    unsigned openedLine = carry.line + static_cast<unsigned>(std::popcount(lineFeeds & beforeOpening));
    carry.openedLine = opening != 0 ? openedLine : carry.openedLine;
    carry.line += static_cast<unsigned>(std::popcount(lineFeeds));
    return TakenStep{count, inString, step.word & ~inString & taken, (step.kept | inString) & taken};
}

// Writes the canonical bytes of a step's bytes up to its first stop (the
// whole step when none) from out[at] on; the new at, and in read the count
// of bytes taken. Outside strings each byte becomes itself (a blank
// nothing), followed by a token's end where a token ends there; inside, a
// byte is kept as it is and the closing quote ends the token. A word
// ending on the last byte taken is ended by the next step, or by the
// reader where the run stops. Up to 2 * runWidth + 17 bytes from out[at]
// on are stored.
[[gnu::always_inline]] inline std::size_t putRunStep(unsigned char* out, std::size_t at, const unsigned char* in, const RunStep& step,
                              RunCarry& carry, std::size_t& read)
{
    TakenStep took = takeRunStep(step, carry);
    std::size_t count = took.count;
    read = count;
    if (count == 0)
        return at;
    std::uint64_t inString = took.inString;
    std::uint64_t word = took.word;
    std::uint64_t kept = took.kept;
    // An open word ends before a byte that is no word's.
    out[at] = tokenEnd;
    at += carry.inWord & (~word & 1);
    std::uint64_t last = std::uint64_t{1} << (count - 1);
    std::uint64_t ends = (kept & ~word & ~inString) | (word & ~(word >> 1));
    ends &= ~(word & last);
    carry.inWord = (word & last) != 0;
    carry.inString = (inString & last) != 0 ? ~std::uint64_t{0} : 0;
    // Each sixteen bytes stored from where the counts of what the sixteen
    // before them keep put them, each count taken on its own: no store
    // waits for the one before it to be counted. Past count nothing is
    // kept, so all four are stored.
    unsigned char* to = out + at;
    const ByteBlock zero{};
    for (std::size_t part = 0; part < runWidth / 16; ++part) {
        ByteBlock bytes = loadBlock(in + 16 * part);
        // Each byte followed by a 0x00: the end it may be given.
        ByteBlock first = __builtin_shufflevector(bytes, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16);
        ByteBlock second =
            __builtin_shufflevector(bytes, zero, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16);
        std::uint32_t keep = interleaveBits(static_cast<std::uint32_t>(kept >> (16 * part)),
                                            static_cast<std::uint32_t>(ends >> (16 * part)));
        storeKept(to, first, keep & 0xFFFFu);
        storeKept(to + std::popcount(keep & 0xFFFFu), second, keep >> 16);
        to += std::popcount(keep);
    }
    return static_cast<std::size_t>(to - out);
}

// 0xFF for each set bit of the sixteen of bits, 0x00 for the others. The
// bits go into a vector register and are spread there (the low eight bits
// to the first eight bytes, the high to the rest): a vector put together
// in memory from two halves would wait for both stores each time.
inline ByteBlock byteMaskOf(unsigned bits)
{
    typedef unsigned short Pairs __attribute__((vector_size(16)));
    ByteBlock pairs = reinterpret_cast<ByteBlock>(Pairs{} + static_cast<unsigned short>(bits));
    ByteBlock copies = __builtin_shufflevector(pairs, pairs, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    if constexpr (std::endian::native == std::endian::big)
        copies = __builtin_shufflevector(pairs, pairs, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    constexpr ByteBlock places = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return static_cast<ByteBlock>((copies & places) == places);
}

#if defined(__AVX2__)
// byteMaskOf for the thirty-two of bits: each eight spread to eight bytes.
inline ByteBlocks byteMaskOf32(std::uint32_t bits)
{
    typedef std::uint32_t Quads __attribute__((vector_size(32)));
    ByteBlocks copies = reinterpret_cast<ByteBlocks>(Quads{} + bits);
    static_assert(std::endian::native == std::endian::little, "bit 0 of bits lands in the first byte");
    copies = __builtin_shufflevector(copies, copies, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                     2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    constexpr ByteBlocks places = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
                                   1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return static_cast<ByteBlocks>((copies & places) == places);
}
#endif

// putRunStep for the short form of the stream: a 0x00 only before a word
// that follows a word. Between two such words lie blanks (a comment ends
// the run): the last blank of those becomes the 0x00, so that no byte is
// added in the step, but where the blanks lay in the step before. A run of
// blanks begun right after a word carries on to the byte after it, which
// tells whether a word begins there. Up to runWidth + 17 bytes from out[at]
// on are stored.
[[gnu::always_inline]] inline std::size_t putShortRunStep(unsigned char* out, std::size_t at, const unsigned char* in, const RunStep& step,
                                   RunCarry& carry, std::size_t& read)
{
    TakenStep took = takeRunStep(step, carry);
    std::size_t count = took.count;
    read = count;
    if (count == 0)
        return at;
    std::uint64_t word = took.word;
    std::uint64_t kept = took.kept;
    std::uint64_t taken = ~std::uint64_t{0} >> (runWidth - count);
    std::uint64_t blanks = ~kept & taken;
    std::uint64_t starts = word & ~((word << 1) | carry.inWord);
    std::uint64_t afterWords = blanks & ((word << 1) | carry.afterWord);
    std::uint64_t ends = ((blanks + afterWords) & ~blanks & starts) >> 1;
    // A word that begins the step after blanks of the steps before.
    out[at] = tokenEnd;
    at += carry.afterWord & starts & 1;
    std::uint64_t last = std::uint64_t{1} << (count - 1);
    carry.inWord = (word & last) != 0;
    carry.inString = (took.inString & last) != 0 ? ~std::uint64_t{0} : 0;
    // The last token so far: the one of the highest byte kept, if any.
    std::uint64_t highestKept = kept != 0 ? std::uint64_t{1} << (63 - std::countl_zero(kept)) : 0;
    carry.afterWord = kept != 0 ? (word & highestKept) != 0 : carry.afterWord;
    std::uint64_t keep = kept | ends;
    unsigned char* to = out + at;
#if defined(__AVX512VBMI2__) && defined(__AVX512BW__) && defined(__AVX2__)
    // The processor reads the step with its ends as 0x00 and gathers the
    // kept bytes itself, the whole step at once.
    __m512i bytes = _mm512_maskz_loadu_epi8(~ends, in);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, bytes));
    return at + static_cast<std::size_t>(std::popcount(keep));
#elif defined(__AVX2__)
    // Thirty-two bytes a shuffle: half the shuffles and counts of sixteen.
    for (std::size_t part = 0; part < runWidth / 32; ++part) {
        ByteBlocks bytes = loadBlocks(in + 32 * part) & ~byteMaskOf32(static_cast<std::uint32_t>(ends >> (32 * part)));
        std::uint32_t partKeep = static_cast<std::uint32_t>(keep >> (32 * part));
        storeKept(to, bytes, partKeep);
        to += std::popcount(partKeep);
    }
    return static_cast<std::size_t>(to - out);
#else
    for (std::size_t part = 0; part < runWidth / 16; ++part) {
        ByteBlock bytes = loadBlock(in + 16 * part) & ~byteMaskOf(static_cast<unsigned>(ends >> (16 * part)));
        unsigned partKeep = static_cast<unsigned>(keep >> (16 * part)) & 0xFFFFu;
        storeKept(to, bytes, partKeep);
        to += std::popcount(partKeep);
    }
    return static_cast<std::size_t>(to - out);
#endif
}

// Whether a run goes on from state: between tokens, in a word or in a string.
inline bool runState(TokenState state)
{
    return state == TokenState::between || state == TokenState::word || state == TokenState::string;
}

// The body of a string: the count of bytes from in on before the first of
// stops (the whole step when none), which are stored, as they are, at out;
// lines counts the line feeds among them. Up to scanWidth bytes are stored.
inline std::size_t copyStringStep(unsigned char* out, const unsigned char* in, std::uint64_t stops,
                                  std::uint64_t lineFeeds, unsigned& lines)
{
    std::memcpy(out, in, scanWidth);
    std::size_t count = stops != 0 ? static_cast<std::size_t>(std::countr_zero(stops)) : scanWidth;
    lines += static_cast<unsigned>(std::popcount(lineFeeds & lowBits(count)));
    return count;
}

// The string body's bytes, alike in both languages: a string ends at a
// quote, a backslash escapes the next byte, and 0x00 and 0x01 are written
// escaped.
inline std::size_t stringStep(unsigned char* out, const unsigned char* in, unsigned& lines)
{
    ScanBlock block = loadScanBlock(in);
    return copyStringStep(out, in, maskOf<0x22, 0x5C, 0x00, 0x01>(block), maskOf<0x0A>(block), lines);
}

// The line feeds in bytes[0, length).
inline unsigned countLineFeeds(const unsigned char* bytes, std::size_t length)
{
    unsigned count = 0;
    std::size_t i = 0;
    for (; length - i >= scanWidth; i += scanWidth)
        count += static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(maskOf<0x0A>(loadScanBlock(bytes + i)))));
    for (; i < length; ++i)
        count += bytes[i] == 0x0A;
    return count;
}
