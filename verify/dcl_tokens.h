// The token reader of DCL, as the language reads a dialog file: words
// (maximal runs of letters, digits, '_', '.', '-' and '$'), strings in
// double quotes (a backslash escapes the next byte; line breaks inside
// belong to the string), and every other byte a token of its own ('{', '}',
// ':', '=', ';' and the rest). Blanks, tabs, CR and LF separate tokens and
// are none. "//" begins a comment to the line end, "/*" one up to its first
// "*/", quotes inside meaning nothing.
//
// Written from the grammar alone: it checks the compaction rules and shares
// nothing with them.
#pragma once

#include "verify/token_stream.h"

extern const TokenGrammar dclTokens;
