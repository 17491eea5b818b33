// The block primitives the rules are built on, held against their portable
// forms (the ones a build without the processor's own instructions uses)
// and against a byte-by-byte reading, on random bytes of every value at
// every alignment.
#include "compact/string_rule.h"
#include "text/byte_scan.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes of every value, the ones the lists below hold drawn more often so
// that blocks hold several of them.
std::vector<unsigned char> randomBytes(std::mt19937& random, std::size_t count)
{
    // One draw in three comes from this list, so each listed value turns up about twice in 64
    // bytes (64 * (1/33 + 1/384)); purely random bytes would give it once in four blocks.
    static const unsigned char often[] = {'"', '\\', '\n', '\r', ' ', '/', '*', ';', 0x00, 0x80, 0xFF};
    std::vector<unsigned char> bytes(count);
    for (unsigned char& byte : bytes)
        byte = random() % 3 == 0 ? often[random() % std::size(often)] : static_cast<unsigned char>(random());
    return bytes;
}

// The reference for the block masks: bit i is set when byte i equals one of Bytes, so '"' over
// "a"b"" gives 0b1010. Bits from count upwards stay zero, and count may be at most 64 because the
// shift is done in 64 bits.
template <unsigned char... Bytes>
std::uint64_t scalarMask(const unsigned char* bytes, unsigned count)
{
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < count; ++i)
        if (((bytes[i] == Bytes) || ...))
            mask |= std::uint64_t{1} << i;
    return mask;
}

// The reference for storeKept, keeping the bytes in ascending order: a mask of 0b1010 over "abcd"
// gives "bd". Bits at or above count are ignored, so callers may pass the full 64-bit mask for a
// shorter block.
std::string keptBytes(const unsigned char* bytes, unsigned count, std::uint64_t keep)
{
    std::string kept;
    for (unsigned i = 0; i < count; ++i)
        if ((keep >> i) & 1u)
            kept.push_back(static_cast<char>(bytes[i]));
    return kept;
}

// Runs check on every alignment of fresh random bytes.
template <class Check>
void onRandomBlocks(Check check)
{
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        std::vector<unsigned char> bytes = randomBytes(random, 256);
        // Sixty-four consecutive offsets meet each position relative to a 64-byte boundary,
        // wherever the vector lies. The last one still leaves 193 bytes, more than the longest
        // stretch a check asks for.
        for (unsigned offset = 0; offset < 64; ++offset) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            // The check draws from the same generator as the bytes, so one more draw inside a
            // check changes the bytes of the later rounds.
            check(bytes.data() + offset, random);
        }
    }
}

template <unsigned char... Bytes>
void expectMasksAgree(const unsigned char* bytes)
{
    // One 64-byte reading serves all widths; narrower loads are held against its low 16 or 32
    // bits. The whole value is compared, so stray bits above a block's width fail too.
    std::uint64_t expected = scalarMask<Bytes...>(bytes, 64);
    ByteBlock block = loadBlock(bytes);
    ASSERT_EQ(maskOf<Bytes...>(block), expected & 0xFFFFu);
    ASSERT_EQ(portable::maskOf<Bytes...>(block), expected & 0xFFFFu);
    ASSERT_EQ(maskOf<Bytes...>(loadBlocks(bytes)), expected & 0xFFFFFFFFu);
    ASSERT_EQ(maskOf<Bytes...>(loadBlockPair(bytes)), expected & 0xFFFFFFFFu);
    ASSERT_EQ(maskOf<Bytes...>(loadBlocks64(bytes)), expected);
    ASSERT_EQ(maskOf(loadBlocks64(bytes), ByteClass<Bytes...>{}), expected);
    // Random blocks need not hold every value, so membership is tried on all 256. The counter is
    // wider than a byte because an unsigned char would wrap from 255 to 0 and never end the loop.
    for (unsigned c = 0; c < 256; ++c)
        ASSERT_EQ(ByteClass<Bytes...>::has(static_cast<unsigned char>(c)), ((c == Bytes) || ...)) << c;
}

TEST(ByteScan, MasksMatchTheBytes)
{
    onRandomBlocks([](const unsigned char* bytes, std::mt19937&) {
        expectMasksAgree<'"'>(bytes);
        expectMasksAgree<'"', '\\', '\n', '\r'>(bytes);
        expectMasksAgree<' ', '/', ':', ';', '{', '}', '='>(bytes);
        expectMasksAgree<0x00, 0x7F, 0x80, 0xFF>(bytes);
    });
}

TEST(ByteScan, ScansFindTheFirstAndLastByte)
{
    onRandomBlocks([](const unsigned char* bytes, std::mt19937& random) {
        // Lengths run from 0 to 119: empty, shorter than one block, and several blocks with a
        // rest. Real bytes follow the length, so a match found beyond it shows as a wrong result.
        std::size_t length = random() % 120;
        std::size_t first = length;
        std::size_t last = length;
        for (std::size_t i = 0; i < length; ++i) {
            if (bytes[i] == '"' || bytes[i] == 0xFF) {
                // A value of length means nothing found yet, and is also the answer expected when
                // there is no match. With matches at 1 and 3 of 5 bytes, first stays 1 and last
                // moves on to 3.
                if (first == length)
                    first = i;
                last = i;
            }
        }
        ASSERT_EQ((findFirstOf<'"', 0xFF>(bytes, length)), first);
        ASSERT_EQ(findFirstOf(bytes, length, ByteClass<'"', 0xFF>{}), first);
        ASSERT_EQ((scanLastOf<'"', 0xFF>(bytes, length)), last);
        // scanToFirstOf is given no length, so it is called only when a match is known to lie
        // ahead.
        if (first < length) {
            ASSERT_EQ((scanToFirstOf<'"', 0xFF>(bytes)), first);
        }
        // A part block must hold zeros from length on, although the source goes on with random
        // bytes there; a length of 0 must give a block of zeros.
        if (length < 16) {
            ByteBlock part = loadPartBlock(bytes, length);
            unsigned char stored[16];
            storeBlock(stored, part);
            for (std::size_t i = 0; i < 16; ++i)
                ASSERT_EQ(stored[i], i < length ? bytes[i] : 0) << i;
        }
    });
}

TEST(ByteScan, KeptBytesAndReplacedBytesMatch)
{
    onRandomBlocks([](const unsigned char* bytes, std::mt19937& random) {
        // Anding two draws leaves each bit set one time in four, so about 16 of 64 bytes are kept.
        // Random masks hardly ever come out empty or full, so the next step forces one of these in
        // a quarter of the runs.
        std::uint64_t keep = (std::uint64_t{random()} << 32 | random()) & (std::uint64_t{random()} << 32 | random());
        if (random() % 4 == 0)
            keep = random() % 2 == 0 ? 0 : ~std::uint64_t{0};
        unsigned char native[80];
        unsigned char portableOut[80];
        // storeKept returns the place after the last kept byte, so the difference is the count.
        // Only that many bytes are compared; what lies behind them in the buffer does not matter.
        unsigned count16 = static_cast<unsigned>(
            storeKept(native, loadBlock(bytes), static_cast<unsigned>(keep & 0xFFFFu)) - native);
        unsigned portable16 = static_cast<unsigned>(
            portable::storeKept(portableOut, loadBlock(bytes), static_cast<unsigned>(keep & 0xFFFFu)) - portableOut);
        std::string expected = keptBytes(bytes, 16, keep);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(native), count16), expected);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(portableOut), portable16), expected);

        auto keep32 = static_cast<std::uint32_t>(keep);
        unsigned count32 = static_cast<unsigned>(storeKept(native, loadBlocks(bytes), keep32) - native);
        unsigned pair32 = static_cast<unsigned>(storeKept(portableOut, loadBlockPair(bytes), keep32) - portableOut);
        expected = keptBytes(bytes, 32, keep);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(native), count32), expected);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(portableOut), pair32), expected);

        unsigned count64 = static_cast<unsigned>(storeKept(native, loadBlocks64(bytes), keep) - native);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(native), count64), keptBytes(bytes, 64, keep));

        // Every '\n' replaced by a blank, the rest as it was.
        std::string replaced(reinterpret_cast<const char*>(bytes), 64);
        for (char& c : replaced)
            if (c == '\n')
                c = ' ';
        unsigned char out[64];
        storeBlock(out, replaceBytes(loadBlock(bytes), '\n', ' '));
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 16), replaced.substr(0, 16));
        ByteBlocks nativeBlocks = replaceBytes(loadBlocks(bytes), '\n', ' ');
        // This copy counts on a ByteBlocks holding its 32 bytes in memory order.
        std::memcpy(out, &nativeBlocks, 32);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 32), replaced.substr(0, 32));
        BlockPair pair = replaceBytes(loadBlockPair(bytes), '\n', ' ');
        storeBlock(out, pair.low);
        storeBlock(out + 16, pair.high);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 32), replaced.substr(0, 32));
        // With all bits set nothing is left out, so storeKept serves as a plain 64-byte store; a
        // count other than 64 fails the comparison.
        unsigned count = static_cast<unsigned>(
            storeKept(out, replaceBytes(loadBlocks64(bytes), '\n', ' '), ~std::uint64_t{0}) - out);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), count), replaced);
    });
}

TEST(ByteScan, BitPrimitivesMatchABitByBitReading)
{
    onRandomBlocks([](const unsigned char* bytes, std::mt19937& random) {
        std::uint64_t bits = scalarMask<'"', '\\'>(bytes, 64);
        // Bit i becomes the parity of bits 0 to i. Set bits 2 and 5 give 0b00011100: the opening
        // bit is inside, the closing one is not.
        std::uint64_t inside = 0;
        bool odd = false;
        for (unsigned i = 0; i < 64; ++i) {
            odd = odd != (((bits >> i) & 1u) != 0);
            inside |= std::uint64_t{odd} << i;
        }
        ASSERT_EQ(prefixXor(bits), inside);
        unsigned place = static_cast<unsigned>(random() % 64);
        std::uint64_t highest = 0;
        // Later set bits overwrite earlier ones, and place itself counts. For 0b100100, place 4
        // gives 0b100 and place 5 gives 0b100000; with no bit set up to place the result is 0.
        for (unsigned i = 0; i <= place; ++i)
            if ((bits >> i) & 1u)
                highest = std::uint64_t{1} << i;
        ASSERT_EQ(highestAtOrBelow(bits, place), highest);
    });
}

// The escapes of a string read one byte at a time: each backslash not
// itself escaped escapes the byte after it.
TEST(StringRule, EscapesAndEndsMatchAByteByByteReading)
{
    onRandomBlocks([](const unsigned char* bytes, std::mt19937& random) {
        bool escapedIn = random() % 2 == 0;
        unsigned width = random() % 3 == 0 ? static_cast<unsigned>(random() % 16) : 16u;
        // The shift is done in 32 bits, so a width of 16 gives 0xFFFF and a width of 0 gives 0.
        // Or-ing in within + 1 below adds the bit just past the block, where an escape carries
        // over.
        std::uint32_t within = (std::uint32_t{1} << width) - 1;
        std::uint32_t quotes = static_cast<std::uint32_t>(scalarMask<'"'>(bytes, width));
        std::uint32_t backslashes = static_cast<std::uint32_t>(scalarMask<'\\'>(bytes, width));
        std::uint32_t lineEnds = static_cast<std::uint32_t>(scalarMask<'\n'>(bytes, width));
        std::uint32_t escaped = 0;
        bool pending = escapedIn;
        unsigned end = width;
        bool pendingAfter = false;
        // The extra turn at i == width only records whether the byte after the block is escaped;
        // it leaves before reading that byte.
        for (unsigned i = 0; i <= width; ++i) {
            if (pending)
                escaped |= std::uint32_t{1} << i;
            if (i == width)
                break;
            // The first end wins. A line end stops the string even when escaped, a quote only when
            // not: after one backslash the quote is passed over, after two it ends the string.
            // This must come before pending is updated for the next byte.
            if (end == width && (bytes[i] == '\n' || (bytes[i] == '"' && !pending)))
                end = i;
            pending = !pending && bytes[i] == '\\';
        }
        // An escape is carried on only when the string did not end in this block.
        pendingAfter = end == width && ((escaped >> width) & 1u) != 0;
        // Backslashes that are escaped are marked or not: they escape nothing.
        ASSERT_EQ(escapedBytes<std::uint32_t>(backslashes, escapedIn) & (within | (within + 1)) & ~backslashes,
                  escaped & ~backslashes);
        // Goes in as the state left by the block before and comes back as the state for the next
        // one.
        bool escapePending = escapedIn;
        ASSERT_EQ(stringEndIn<std::uint32_t>(quotes, backslashes, lineEnds, width, escapePending), end);
        ASSERT_EQ(escapePending, pendingAfter);
    });
}

} // namespace
