// The LISP rule set of slimexpr.
//
// Drops line comments and inline comments (a comment separates like a
// blank), collapses every run of blanks into one and drops a blank in front
// of a byte that steps back over it. Which bytes are blanks, steppers and
// comment markers is stated once, at the top of lisp_rules.cpp; the manual
// page's lists are held against the tool by the documentation test.
#pragma once

#include "compact/compaction_rules.h"

extern const CompactionRules lispRules;
