// Where a string ends, stated once for every path that reads strings: the
// segmenter, the copy of strings in lines handled at once, the look along
// the rest of a line, and the strings the LISP rules copy inside a step.
// The double quote is StringQuote below; no other place names it.
//
// Inside a string a backslash escapes the byte after it, so a double quote
// closes the string unless an odd run of backslashes stands right before it
// inside the string (a backslash escaped by the one before it escapes
// nothing). A line end ends the string's part on its line whatever stands
// before it, and the next line begins unescaped. An escape left pending by
// the last byte of a block carries over to the next block: the step edge.
// Outside strings a backslash means nothing.
//
// The rule works on masks of a block of bytes, bit i for byte i.
#pragma once

#include "text/byte_scan.h"

#include <cstddef>
#include <cstdint>

typedef ByteClass<'"'> StringQuote;
typedef ByteClass<'\\'> StringEscape;

// The bytes other than backslashes that are escaped in a block that lies
// inside a string from its first byte on (an escaped backslash escapes
// nothing; whether it is marked is left open); escapedIn: the first byte is
// escaped by a backslash before the block. A run that starts at an even place ends at an odd one exactly when
// its length is odd, and the other way round; adding a run's first bit to it
// carries to its end. The bit just past the last backslash of the block is
// set too when that run escapes it, so with a mask wider than the block it
// tells whether the escape goes on into the next block.
template <class Mask>
constexpr Mask escapedBytes(Mask backslashes, bool escapedIn)
{
    constexpr Mask evenPlaces = static_cast<Mask>(0x5555555555555555ull);
    if (escapedIn)
        backslashes &= ~Mask{1};
    Mask starts = backslashes & ~(backslashes << 1);
    Mask evenEnds = (backslashes + (starts & evenPlaces)) & ~backslashes;
    Mask oddEnds = (backslashes + (starts & ~evenPlaces)) & ~backslashes;
    return (evenEnds & ~evenPlaces) | (oddEnds & evenPlaces) | static_cast<Mask>(escapedIn);
}

// Where a string ends within the first width bytes of a block that lie
// inside it (bits at and above width clear, and Mask wider than width): the
// offset of its closing quote or of the line end its line ends with, or
// width when neither comes. escapePending says whether the first byte is
// escaped, and becomes whether the byte after the block is.
template <class Mask>
inline unsigned stringEndIn(Mask quotes, Mask backslashes, Mask lineEnds, unsigned width, bool& escapePending)
{
    Mask escaped = backslashes == 0 && !escapePending ? Mask{0} : escapedBytes(backslashes, escapePending);
    Mask ends = (quotes & ~escaped) | lineEnds;
    if (ends != 0) {
        escapePending = false;
        return lowestBitPlace(ends);
    }
    escapePending = ((escaped >> width) & 1u) != 0;
    return width;
}

// The one scanner of strings, sixteen bytes at a time: from bytes[0], which
// lies inside a string, the offset of the string's closing quote or of the
// line end its part on this line ends with, or length when neither comes
// in bytes[0, length). lineEndsOf(at, block) gives the line ends of the
// block read at bytes + at (a piece of a line has none but its last byte,
// which is text there). each(at, block) sees every block read, before it
// is looked at. With WholeBlocks every block is read whole, past length:
// the caller knows that an end comes, and that the bytes after it may be
// read. escapePending is kept as stringEndIn keeps it.
template <bool WholeBlocks, class LineEndsOf, class EachBlock>
inline std::size_t findStringEnd(const unsigned char* bytes, std::size_t length, bool& escapePending,
                                 LineEndsOf lineEndsOf, EachBlock each)
{
    for (std::size_t at = 0;; at += 16) {
        unsigned width = 16;
        ByteBlock block;
        if constexpr (WholeBlocks) {
            block = loadBlock(bytes + at);
        } else {
            if (at >= length)
                return length;
            std::size_t left = length - at;
            width = left < 16 ? static_cast<unsigned>(left) : 16u;
            block = width == 16 ? loadBlock(bytes + at) : loadPartBlock(bytes + at, width);
        }
        each(at, block);
        unsigned end = stringEndIn<std::uint32_t>(maskOf(block, StringQuote{}), maskOf(block, StringEscape{}),
                                                  lineEndsOf(at, block), width, escapePending);
        if (end < width)
            return at + end;
    }
}

// For findStringEnd: no line end in the bytes, and nothing done per block.
inline unsigned noLineEnds(std::size_t, ByteBlock)
{
    return 0;
}

inline void eachBlockNothing(std::size_t, ByteBlock) {}

// The strings of a step of 64 bytes, which begins outside a string or
// inside one whose opening quote lay in a step before (beginsInside; no
// escape is pending there).
struct StepStrings {
    std::uint64_t quotes;   // the quotes that open or close a string
    std::uint64_t inside;   // from each opening quote (set) to its closing one
                            // (clear), and from the start while it begins inside
    std::uint64_t stops;    // where the step must stop: from there on the
                            // strings are not known within the step
};

// Reads the escapes as if every backslash stood in a string; that holds up
// to the first backslash outside the strings so found, which is a stop
// (outside strings it means nothing, and the quote after it may open a
// string). A string that holds a line end stops the step at its opening
// quote, or at its start when it began before the step. A run of
// backslashes in the last bytes, whose escape may go on past the edge,
// stops it at the run's first backslash, before which no escape is
// pending. A string still open at the edge goes on into the next step: the
// last bit of inside is set.
inline StepStrings stringsInStep(std::uint64_t quotes, std::uint64_t backslashes, std::uint64_t lineEnds,
                                 bool beginsInside)
{
    quotes &= ~escapedBytes<std::uint64_t>(backslashes, false);
    std::uint64_t inside = prefixXor(quotes) ^ (std::uint64_t{0} - static_cast<std::uint64_t>(beginsInside));
    std::uint64_t stops = backslashes & ~(inside | quotes);
    if ((backslashes >> 63) != 0) {
        std::uint64_t others = ~backslashes;
        stops |= others == 0 ? std::uint64_t{1} : highestAtOrBelow(others, 63) << 1;
    }
    std::uint64_t lineEndsInside = lineEnds & inside;
    if (lineEndsInside != 0) {
        std::uint64_t opening = highestAtOrBelow(quotes, lowestBitPlace(lineEndsInside));
        stops |= opening != 0 ? opening : std::uint64_t{1};
    }
    return StepStrings{quotes, inside, stops};
}
