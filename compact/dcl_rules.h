// The DCL rule set of slimdlg.
//
// Drops block comments (which span segments and lines and swallow strings)
// and line comments; drops every blank in the first segment of a line and
// after '{', '}', ':' and '='; collapses other runs of blanks and removes a
// blank in front of ':', ';', '{', '}' and '='. A comment marker separates
// like a blank. Only 0x20 is a blank.
#pragma once

#include "compact/compaction_rules.h"

extern const CompactionRules dclRules;
