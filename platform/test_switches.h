// Switches that let the tests reach a path the machine they run on can't
// show (a file system without 128-bit file numbers, a scanner holding a new
// file). Only a build with the tests reads them; in any other build each is
// off.
#pragma once

#if defined(SLIM_TEST_SWITCHES)
#include <cstdlib>

inline bool testSwitchIsOn(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '1';
}
#else
inline bool testSwitchIsOn(const char*)
{
    return false;
}
#endif
