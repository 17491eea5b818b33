// The LISP rule set of slimexpr.
//
// Drops comments from ';' to the end of the line (a comment separates like a
// blank), collapses every run of blanks into one and removes a blank in
// front of '(' and ')'. Only 0x20 is a blank.
#pragma once

#include "compact/compaction_rules.h"

extern const CompactionRules lispRules;
