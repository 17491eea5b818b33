// Inputs that each press on one rule of the two languages, for the
// benchmark and for the count of the pass's work in the tests: LISP inline
// comments at several densities and lengths, comment openers that never
// close, DCL block comments holding quotes, strings with escapes and line
// breaks, very long lines and many empty lines. The same arguments give the
// same bytes.
#pragma once

#include <cstddef>
#include <string>

enum class FamilyLanguage { dcl, lisp };

struct Family {
    const char* name;
    FamilyLanguage language;
    const char* about;
};

extern const Family families[];
extern const std::size_t familyCount;

// The family called name, or null.
const Family* findFamily(const char* name);

// Whole units of the family, each ending with a line end ("\n", or "\r\n"
// when crLf), until text holds at least bytes bytes.
void makeFamilyText(const Family& family, bool crLf, std::size_t bytes, std::string& text);
