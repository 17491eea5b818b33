// The wildcard matcher of the directory search. It is the tools' own, the
// same on every system, so a pattern finds the same names everywhere.
#include "platform/directory_search.h"

#include <cstring>

namespace {

bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return byte >= low && byte <= high;
}

// Bytes of the character at name: a valid UTF-8 sequence is one character,
// and so is a byte that begins none. The NUL ends the name, so a sequence
// cut short by it is one byte.
std::size_t characterLength(const char* name)
{
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name);
    unsigned char lead = at[0];
    if (lead >= 0xC2 && lead <= 0xDF)
        return isContinuation(at[1]) ? 2 : 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return isContinuation(at[1], low, high) && isContinuation(at[2]) ? 3 : 1;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return isContinuation(at[1], low, high) && isContinuation(at[2]) && isContinuation(at[3]) ? 4 : 1;
    }
    return 1;
}

// Matches pattern[0, patternLength) against the whole of name, with the
// usual backtracking over the last '*'.
bool matchSpan(const char* pattern, std::size_t patternLength, const char* name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = static_cast<std::size_t>(-1);
    std::size_t resumeAt = 0;
    std::size_t nameLength = std::strlen(name);
    while (n < nameLength) {
        if (p < patternLength && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
            continue;
        }
        if (p < patternLength && pattern[p] == '?') {
            ++p;
            n += characterLength(name + n);
            continue;
        }
        if (p < patternLength
            && foldLetter(static_cast<unsigned char>(pattern[p])) == foldLetter(static_cast<unsigned char>(name[n]))) {
            ++p;
            ++n;
            continue;
        }
        if (starAt == static_cast<std::size_t>(-1))
            return false;
        p = starAt + 1;
        resumeAt += characterLength(name + resumeAt);
        n = resumeAt;
    }
    while (p < patternLength && pattern[p] == '*')
        ++p;
    return p == patternLength;
}

} // namespace

bool matchesPattern(const char* pattern, const char* name)
{
    std::size_t length = std::strlen(pattern);
    if (matchSpan(pattern, length, name))
        return true;
    bool endsInDotStar = length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*';
    return endsInDotStar && std::strchr(name, '.') == nullptr && matchSpan(pattern, length - 2, name);
}
