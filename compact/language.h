// A language as a tool knows it: all that slimdlg and slimexpr differ in,
// in one description that the language's rules file exports. A tool is the
// driver linked with one language's rules and the one line that names its
// description; add_slim_language in CMakeLists.txt makes both, so a further
// language is one rules file and one CMake line.
#pragma once

#include "compact/compaction_rules.h"

struct TokenGrammar;

struct Language {
    const char* toolName;             // printed in the banner and the usage line
    const CompactionRules* rules;
    const char* quotedSpecExample;    // a command line with its file spec quoted, shown
                                      // when a shell has expanded an unquoted one
    unsigned slotWidth;               // bytes per slot of the table of file names
    const char* helpPurpose;          // --help: what the tool does, in a few lines
    const char* helpExamples;         // --help: the examples, in the tool's own terms
    const TokenGrammar* tokens;       // --verify: the reader of the language's tokens,
                                      // written apart from its rules; none for a
                                      // language that has no reader
};

// The language of the tool, chosen when the tool is linked. A rules file
// defines its description as "extern const Language nameLanguage".
extern const Language& toolLanguage;
