#include "bench/families.h"

#include <cstring>

namespace {

// One unit of each family, with "\n" line ends; i numbers the units so
// that no two are the same.

void addNumber(std::string& unit, std::size_t i)
{
    unit += std::to_string(i);
}

// LISP: an inline comment on every line, between two forms.
void lispInlineEvery(std::string& unit, std::size_t i)
{
    unit += "(setq a";
    addNumber(unit, i);
    unit += " (+ b 1)) ;| the sum so far |; (setq c (* a 2))\n";
}

// LISP: code with line comments, and an inline comment on one line of every
// period lines.
void lispInlineSome(std::string& unit, std::size_t i, std::size_t period)
{
    for (std::size_t line = 0; line < period; ++line) {
        if (line == 0) {
            unit += "  (foo x ;| width in units |; y)\n";
            continue;
        }
        unit += line % 3 == 0 ? "  ; a note on the step\n" : "  (setq total (+ total ";
        if (line % 3 != 0) {
            addNumber(unit, i + line);
            unit += ")) ; running\n";
        }
    }
}

// LISP: an inline comment of 10 000 lines, with quotes, bars and
// semicolons in it that close nothing, then a few forms.
void lispInlineLong(std::string& unit, std::size_t i)
{
    unit += "(defun f";
    addNumber(unit, i);
    unit += " () ;| the long note begins\n";
    for (std::size_t line = 0; line < 10000; ++line)
        unit += line % 2 == 0 ? "   a line of the note; with \"quotes and | bars\n" : "   | and ; apart\n";
    unit += "   the note ends |; (princ \"done\")\n  (setq x 1) ; set\n)\n";
}

// LISP: box lines of ";|" with no closer anywhere, around code with line
// comments.
void lispBox(std::string& unit, std::size_t i)
{
    unit += ";|==================================================\n";
    unit += ";| section ";
    addNumber(unit, i);
    unit += "\n;|==================================================\n";
    unit += "(defun g () ; the step\n  (setq y (list 1 2 3)) ; three\n)\n";
}

// LISP: strings with escapes and line breaks.
void lispStrings(std::string& unit, std::size_t i)
{
    unit += "(princ \"a \\\"quoted\\\" word, a back\\\\slash, ";
    addNumber(unit, i);
    unit += "\n   a second line ; not a comment\n  and the end\")\n";
    unit += "(setq s \"\\\\\\\"\" t \"x;|y\") ; two strings\n";
}

// LISP: one line of about 300 000 bytes: forms, strings and inline
// comments.
void lispLongLine(std::string& unit, std::size_t i)
{
    for (std::size_t k = 0; k < 18000; ++k) {
        unit += k % 5 == 4 ? "(a ;| c |; b)  " : "(setq  v  \"s t\")  ";
        if (k % 3000 == 0)
            addNumber(unit, i + k);
    }
    unit += "; end\n";
}

// LISP: a form, then many empty lines.
void lispEmpty(std::string& unit, std::size_t i)
{
    unit += "(x";
    addNumber(unit, i);
    unit += ")\n";
    unit.append(60, '\n');
}

// DCL: block comments holding paired quotes, one "*/" inside a string.
void dclCommentPaired(std::string& unit, std::size_t i)
{
    unit += "  /* the \"key */ name\" is \"";
    addNumber(unit, i);
    unit += "\" */ key = \"k\"; /* a \"b\" */ width = 10;\n";
    unit += "  /* over\n     \"two */ lines\"\n  */ label = \"L\";\n";
}

// DCL: block comments holding an odd quote: the first "*/" after it ends
// the comment.
void dclCommentOdd(std::string& unit, std::size_t i)
{
    unit += "  /* it is \"odd */ value = ";
    addNumber(unit, i);
    unit += "; /* \"x\" and \"y */ is_enabled = true;\n";
    unit += "  /* two\n    lines with \" one quote */ height = 2;\n";
}

// DCL: strings with escapes and line breaks.
void dclStrings(std::string& unit, std::size_t i)
{
    unit += "  label = \"a \\\"b\\\" c \\\\ d ";
    addNumber(unit, i);
    unit += "\";  value = \"open\n  and closed /* not a comment */\";\n";
}

// DCL: one line of about 300 000 bytes: attributes, strings and block
// comments holding quotes.
void dclLongLine(std::string& unit, std::size_t i)
{
    for (std::size_t k = 0; k < 18000; ++k) {
        unit += k % 5 == 4 ? "/* a \"q */ */ " : "key  =  \"v w\" ;  ";
        if (k % 3000 == 0)
            addNumber(unit, i + k);
    }
    unit += "// end\n";
}

// DCL: an attribute, then many empty lines.
void dclEmpty(std::string& unit, std::size_t i)
{
    unit += "  key = ";
    addNumber(unit, i);
    unit += ";\n";
    unit.append(60, '\n');
}

void makeUnit(const char* name, std::string& unit, std::size_t i)
{
    if (std::strcmp(name, "lisp-inline-every") == 0)
        lispInlineEvery(unit, i);
    else if (std::strcmp(name, "lisp-inline-10") == 0)
        lispInlineSome(unit, i, 10);
    else if (std::strcmp(name, "lisp-inline-100") == 0)
        lispInlineSome(unit, i, 100);
    else if (std::strcmp(name, "lisp-inline-long") == 0)
        lispInlineLong(unit, i);
    else if (std::strcmp(name, "lisp-box") == 0)
        lispBox(unit, i);
    else if (std::strcmp(name, "lisp-strings") == 0)
        lispStrings(unit, i);
    else if (std::strcmp(name, "lisp-long-lines") == 0)
        lispLongLine(unit, i);
    else if (std::strcmp(name, "lisp-empty") == 0)
        lispEmpty(unit, i);
    else if (std::strcmp(name, "dcl-comment-paired") == 0)
        dclCommentPaired(unit, i);
    else if (std::strcmp(name, "dcl-comment-odd") == 0)
        dclCommentOdd(unit, i);
    else if (std::strcmp(name, "dcl-strings") == 0)
        dclStrings(unit, i);
    else if (std::strcmp(name, "dcl-long-lines") == 0)
        dclLongLine(unit, i);
    else
        dclEmpty(unit, i);
}

} // namespace

const Family families[] = {
    {"lisp-inline-every", FamilyLanguage::lisp, "an inline comment on every line"},
    {"lisp-inline-10", FamilyLanguage::lisp, "an inline comment on every 10th line, line comments"},
    {"lisp-inline-100", FamilyLanguage::lisp, "an inline comment on every 100th line, line comments"},
    {"lisp-inline-long", FamilyLanguage::lisp, "inline comments of 10 000 lines"},
    {"lisp-box", FamilyLanguage::lisp, "box lines of ';|' with no closer"},
    {"lisp-strings", FamilyLanguage::lisp, "strings with escapes and line breaks"},
    {"lisp-long-lines", FamilyLanguage::lisp, "lines of about 300 KB with inline comments"},
    {"lisp-empty", FamilyLanguage::lisp, "many empty lines"},
    {"dcl-comment-paired", FamilyLanguage::dcl, "block comments with paired quotes"},
    {"dcl-comment-odd", FamilyLanguage::dcl, "block comments with an odd quote"},
    {"dcl-strings", FamilyLanguage::dcl, "strings with escapes and line breaks"},
    {"dcl-long-lines", FamilyLanguage::dcl, "lines of about 300 KB with block comments"},
    {"dcl-empty", FamilyLanguage::dcl, "many empty lines"},
};
const std::size_t familyCount = sizeof families / sizeof families[0];

const Family* findFamily(const char* name)
{
    for (std::size_t k = 0; k < familyCount; ++k)
        if (std::strcmp(families[k].name, name) == 0)
            return &families[k];
    return nullptr;
}

void makeFamilyText(const Family& family, bool crLf, std::size_t bytes, std::string& text)
{
    text.clear();
    std::string unit;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        unit.clear();
        makeUnit(family.name, unit, i);
        if (!crLf) {
            text += unit;
            continue;
        }
        for (char c : unit) {
            if (c == '\n')
                text += '\r';
            text += c;
        }
    }
}
