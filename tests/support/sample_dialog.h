// The sample file the tests of the pass, the command line and the terminal
// share: a DCL dialog of four CR LF lines (53 bytes), whose compacted copy,
// progress figures and reduction are known.
#pragma once

#include <string>

struct SampleFile {
    std::string source;
    std::string compacted;
    std::string figures;     // as a pipe receives them, after the percent sign
    std::string reduction;   // the report that ends the file's line
    std::string report;      // all the pass prints for it in a pipe
};

inline const SampleFile sampleDialog{"name : tile {\r\n    height = 15;\r\n    width = 20;\r\n}\r\n",
                                     "name:tile{height=15;width=20;}", " 26 58 89 92", ", reduced by 43.4%.",
                                     "% 26 58 89 92, reduced by 43.4%."};
