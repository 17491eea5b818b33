// The wildcard matcher of the directory search. It is the tools' own, the
// same on every system, so a pattern finds the same names everywhere.
#include "platform/directory_search.h"

#include <cstring>

namespace {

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
        if (p < patternLength
            && (pattern[p] == '?'
                || foldLetter(static_cast<unsigned char>(pattern[p])) == foldLetter(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
            continue;
        }
        if (starAt == static_cast<std::size_t>(-1))
            return false;
        p = starAt + 1;
        n = ++resumeAt;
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
