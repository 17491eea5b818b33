// The token reader of LISP, as the dialect reads its source: '(', ')', '''
// (and a '.' standing alone, an atom of its own), strings in double quotes
// (a backslash escapes the next byte; line breaks inside belong to the
// string), and atoms: maximal runs of any other byte that is no separator,
// '(', ')', ''', '"' or ';' ('|' and '#' are atom bytes, as in the dialect).
// Blanks, tabs, CR and LF separate tokens and are none. A ';' begins a
// comment to the line end; ";|" one up to and with the next "|;", over
// lines, but where no "|;" follows anywhere, a line comment.
//
// Written from the grammar alone: it checks the compaction rules and shares
// nothing with them.
#pragma once

#include "verify/token_stream.h"

extern const TokenGrammar lispTokens;
