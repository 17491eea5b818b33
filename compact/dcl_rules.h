// The DCL rule set of slimdlg.
//
// Drops block comments (which span segments and lines and swallow strings)
// and line comments; drops every blank in the first segment of a line;
// elsewhere collapses runs of blanks and drops the blank after a closer and
// before a replacer. A comment marker separates like a blank. Which bytes
// are blanks, closers, replacers and comment markers is stated once, at the
// top of dcl_rules.cpp; the manual page's lists are held against the tool by
// the documentation test.
#pragma once

#include "compact/compaction_rules.h"

extern const CompactionRules dclRules;
