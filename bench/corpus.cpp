/*
 * Builds pseudo-random DCL or LISP source text and writes it to a file at an exact byte size.
 * writeCorpus composes one whole dialog or defun at a time in a Text, writes it out, and stops at
 * the first unit that no longer fits; putPadding fills what is left. The put functions append to
 * that Text and take their choices from a single Random passed by reference. The order of draws is
 * therefore part of the output: adding, dropping or moving one shifts the text that follows it.
 * Text also remembers which lines hold a comment, which decides where LISP blocks may close.
 */
#include "bench/corpus.h"

#include <string>
#include <string_view>

namespace {

// splitmix64: tiny, fast and defined to the bit, so the text is the same with
// every compiler and standard library.
struct Random {
    std::uint64_t state;
};

// The state moves only by the constant added here; the shifts and multiplications scramble a copy.
// Unsigned overflow wraps by definition, and the result relies on it. A seed of 0 works too, since
// the step is added before the mixing.
std::uint64_t nextRandom(Random& random)
{
    std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Gives 0 to count - 1. count must not be 0, as it is the divisor.
unsigned below(Random& random, unsigned count)
{
    return static_cast<unsigned>(nextRandom(random) % count);
}

// True for percent of the 100 equally likely rolls: with 35, the rolls 0 to 34. It makes a draw
// even when percent is 0 or 100.
bool chance(Random& random, unsigned percent)
{
    return below(random, 100) < percent;
}

// Taking the array by reference lets N follow the table, so a table can grow without a count to
// update. Any change to a table's length still changes the generated text.
template <std::size_t N>
const char* pick(Random& random, const char* const (&words)[N])
{
    return words[below(random, N)];
}

struct Text {
    std::string bytes;
    // A view that owns nothing: it has to point at storage that outlives the Text, here a string
    // literal.
    std::string_view lineEnd;
    // Set by the LISP functions for real comments in a body. The DCL functions leave it false,
    // since nothing on their side reads it.
    bool commentOnLine;       // the line being written has a comment
    bool lastLineCommented;   // ... and so had the line last ended
};

void put(Text& text, std::string_view part)
{
    text.bytes.append(part);
}

void putNumber(Text& text, unsigned value)
{
    text.bytes.append(std::to_string(value));
}

// Line ends are written here and nowhere else, so the two flags stay in step with the lines. A
// blank line counts as well: after one, lastLineCommented is false.
void endLine(Text& text)
{
    text.bytes.append(text.lineEnd);
    text.lastLineCommented = text.commentOnLine;
    text.commentOnLine = false;
}

void indent(Text& text, unsigned depth, unsigned width)
{
    text.bytes.append(static_cast<std::size_t>(depth) * width, ' ');
}

// These go unescaped into names, symbols and string literals, so an entry with a quote, blank or
// backslash would break the text around it.
const char* const words[] = {
    "point",  "layer",  "block",   "scale",   "angle",  "width",  "height", "drawing", "border", "title",
    "sheet",  "insert", "offset",  "select",  "filter", "number", "export", "import",  "symbol", "table",
    "column", "row",    "default", "preview", "option", "style",  "colour", "weight",  "origin", "extent",
};

// Escaped twice: once for C++ and once for the generated language. The first entry reaches the
// text as C:\\dir, which a reader of that text takes as C:\dir.
const char* const pathParts[] = {
    "C:\\\\dir",     "D:\\\\projects", "\\\\server\\\\share", "C:\\\\Program Files\\\\Tools",
    "E:\\\\archive", "C:\\\\temp",     "F:\\\\plots",
};

const char* const sentences[] = {
    "keeps the dialog small enough for a low screen resolution",
    "the default value is read from the drawing when the dialog opens",
    "changed by the action callback, not here",
    "see the notes in the project folder before changing this",
    "older drawings store this in inches",
    "this stays disabled until a layer is picked",
    "TODO: check this against the plotter settings",
    "width chosen so that long path names fit",
};

// A sentence of count words, as in a label or a message.
void putWords(Text& text, Random& random, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (i > 0)
            put(text, " ");
        put(text, pick(random, words));
    }
}

// The inside of a string literal, with the escapes both languages share:
// doubled backslashes in paths, escaped quotes, and \n and \t.
void putStringBody(Text& text, Random& random)
{
    // Cases 0 to 3 come up once in six each; the rolls 4 and 5 both give plain words.
    switch (below(random, 6)) {
    case 0:
        put(text, pick(random, pathParts));
        // Puts two backslashes in the text, giving for example C:\\temp\\layer.dwg.
        put(text, "\\\\");
        put(text, pick(random, words));
        put(text, ".dwg");
        break;
    case 1:
        put(text, "Say \\\"");
        put(text, pick(random, words));
        put(text, "\\\" to go on");
        break;
    case 2:
        // A backslash and the letter n, not a line break, so the literal stays on its line.
        put(text, "\\n");
        putWords(text, random, 1 + below(random, 4));
        put(text, ": ");
        break;
    case 3:
        putWords(text, random, 1 + below(random, 3));
        put(text, "\\t");
        putWords(text, random, 1 + below(random, 3));
        break;
    default:
        putWords(text, random, 1 + below(random, 5));
        break;
    }
}

void putString(Text& text, Random& random)
{
    put(text, "\"");
    putStringBody(text, random);
    put(text, "\"");
}

void putName(Text& text, Random& random)
{
    put(text, pick(random, words));
    put(text, "_");
    put(text, pick(random, words));
}

// --- DCL ----------------------------------------------------------------

constexpr unsigned dclIndent = 4;

const char* const dclContainers[] = {"row", "column", "boxed_column", "boxed_row", "radio_column", "cluster"};
const char* const dclLeaves[] = {"edit_box", "toggle", "button", "list_box", "popup_list", "text", "radio_button",
                                 "slider", "image"};
const char* const dclNumberKeys[] = {"width", "edit_width", "height", "fixed_width", "alignment", "edit_limit"};

// Writes no indentation and no line end, so callers can put one attribute on a line or many in a
// row.
void putDclAttribute(Text& text, Random& random)
{
    switch (below(random, 5)) {
    case 0:
        put(text, "key = \"");
        putName(text, random);
        put(text, "\";");
        break;
    case 1:
        put(text, "label = ");
        putString(text, random);
        put(text, ";");
        break;
    case 2:
        put(text, pick(random, dclNumberKeys));
        put(text, " = ");
        putNumber(text, below(random, 80));
        put(text, ";");
        break;
    case 3:
        put(text, "value = ");
        putString(text, random);
        put(text, ";");
        break;
    default:
        put(text, chance(random, 50) ? "is_enabled = false;" : "is_tab_stop = true;");
        break;
    }
}

// The caller has to end the line straight after this; anything else written first would become
// part of the comment.
void putDclLineComment(Text& text, Random& random)
{
    put(text, chance(random, 50) ? "// " : "//");
    put(text, pick(random, sentences));
}

// Either one line, or an opening line, one to four starred lines and a closing line. The optional
// quoted text adds its quotes as a pair.
void putDclBlockComment(Text& text, Random& random, unsigned depth)
{
    indent(text, depth, dclIndent);
    if (chance(random, 50)) {
        put(text, "/* ");
        put(text, pick(random, sentences));
        put(text, " */");
        endLine(text);
        return;
    }
    put(text, "/*");
    endLine(text);
    unsigned lines = 1 + below(random, 4);
    for (unsigned i = 0; i < lines; ++i) {
        indent(text, depth, dclIndent);
        put(text, " * ");
        put(text, pick(random, sentences));
        if (chance(random, 20))
            put(text, " (\"quoted\" text inside a comment)");
        endLine(text);
    }
    indent(text, depth, dclIndent);
    put(text, " */");
    endLine(text);
}

// A tile written on one line of well over 500 bytes, the way generated or
// pasted dialogs often look.
void putDclLongLine(Text& text, Random& random, unsigned depth)
{
    indent(text, depth, dclIndent);
    put(text, ": list_box { key = \"");
    putName(text, random);
    put(text, "\"; list = \"");
    // 40 to 119 words, joined by the two characters \t within a single string; 10 to 39 attributes
    // follow on the same line.
    unsigned items = 40 + below(random, 80);
    for (unsigned i = 0; i < items; ++i) {
        if (i > 0)
            put(text, "\\t");
        put(text, pick(random, words));
    }
    put(text, "\";");
    unsigned extra = 10 + below(random, 30);
    for (unsigned i = 0; i < extra; ++i) {
        put(text, " ");
        putDclAttribute(text, random);
    }
    put(text, " }");
    endLine(text);
}

void putDclLeaf(Text& text, Random& random, unsigned depth)
{
    const char* tile = pick(random, dclLeaves);
    indent(text, depth, dclIndent);
    if (chance(random, 35)) {
        put(text, ": ");
        put(text, tile);
        put(text, " {");
        unsigned count = 1 + below(random, 4);
        for (unsigned i = 0; i < count; ++i) {
            put(text, " ");
            putDclAttribute(text, random);
        }
        put(text, " }");
        endLine(text);
        return;
    }
    put(text, ": ");
    put(text, tile);
    put(text, " {");
    endLine(text);
    unsigned count = 2 + below(random, 5);
    for (unsigned i = 0; i < count; ++i) {
        indent(text, depth + 1, dclIndent);
        putDclAttribute(text, random);
        // Only this many-line form gets line comments: in the one-line form above, "//" would
        // swallow the closing brace.
        if (chance(random, 12)) {
            // With a width of 1 this is a gap of one to three blanks before the comment, not
            // indentation.
            indent(text, 1 + below(random, 3), 1);
            putDclLineComment(text, random);
        }
        endLine(text);
    }
    indent(text, depth, dclIndent);
    put(text, "}");
    endLine(text);
}

// Declared ahead because containers and their children call each other.
void putDclChildren(Text& text, Random& random, unsigned depth);

void putDclContainer(Text& text, Random& random, unsigned depth)
{
    indent(text, depth, dclIndent);
    put(text, ": ");
    put(text, pick(random, dclContainers));
    put(text, chance(random, 80) ? " {" : "{");
    endLine(text);
    if (chance(random, 60)) {
        indent(text, depth + 1, dclIndent);
        put(text, "label = ");
        putString(text, random);
        put(text, ";");
        endLine(text);
    }
    putDclChildren(text, random, depth + 1);
    indent(text, depth, dclIndent);
    put(text, "}");
    endLine(text);
}

void putDclChildren(Text& text, Random& random, unsigned depth)
{
    unsigned count = 2 + below(random, 4);
    for (unsigned i = 0; i < count; ++i) {
        // One roll picks the kind of child: 25 in 100 a container, 8 a block comment, 7 a line
        // comment, 2 a long line, 3 a blank line, 55 a leaf. At depth 5 the depth test ends the
        // recursion, and rolls below 25 fall through to the block comment, which then takes 33.
        // With 3.5 children on average, a level above that yields about 0.9 containers, so dialogs
        // stay moderate in size.
        unsigned roll = below(random, 100);
        if (roll < 25 && depth < 5)
            putDclContainer(text, random, depth);
        else if (roll < 33)
            putDclBlockComment(text, random, depth);
        else if (roll < 40) {
            indent(text, depth, dclIndent);
            putDclLineComment(text, random);
            endLine(text);
        } else if (roll < 42)
            putDclLongLine(text, random, depth);
        else if (roll < 45)
            endLine(text);
        else
            putDclLeaf(text, random, depth);
    }
}

void putDclDialog(Text& text, Random& random)
{
    put(text, "// ");
    put(text, pick(random, sentences));
    endLine(text);
    putName(text, random);
    put(text, "_dlg : dialog {");
    endLine(text);
    indent(text, 1, dclIndent);
    put(text, "label = ");
    putString(text, random);
    put(text, ";");
    endLine(text);
    putDclChildren(text, random, 1);
    indent(text, 1, dclIndent);
    put(text, "ok_cancel;");
    endLine(text);
    put(text, "}");
    endLine(text);
    // Leaves a blank line between one dialog and the next.
    endLine(text);
}

// --- LISP ---------------------------------------------------------------

constexpr unsigned lispIndent = 2;

const char* const lispFunctions[] = {"setq",  "car",   "cdr",    "cons",   "list",  "nth",    "strcat", "itoa",
                                     "atoi",  "rtos",  "polar",  "distance", "angle", "assoc", "append", "member",
                                     "ssget", "entget", "entmod", "command", "princ", "prompt", "getpoint", "alert"};
const char* const lispControl[] = {"if", "progn", "while", "foreach", "cond", "repeat"};
const char* const lispComparisons[] = {"=", "/=", "<", ">", "and", "or", "not", "null", "eq", "equal"};

void putLispSymbol(Text& text, Random& random)
{
    put(text, pick(random, words));
    if (chance(random, 40)) {
        put(text, "-");
        put(text, pick(random, words));
    }
}

void putLispAtom(Text& text, Random& random)
{
    switch (below(random, 6)) {
    case 0:
        putString(text, random);
        break;
    case 1:
        putNumber(text, below(random, 1000));
        break;
    // The part after the point is a plain number without leading zeros, so 3 and 7 give 3.7, not
    // 3.07.
    case 2:
        putNumber(text, below(random, 100));
        put(text, ".");
        putNumber(text, below(random, 100));
        break;
    case 3:
        put(text, "'");
        putLispSymbol(text, random);
        break;
    default:
        putLispSymbol(text, random);
        break;
    }
}

// A form short enough for one line: (function atom (function atom ...) ...).
void putLispInline(Text& text, Random& random, unsigned depth)
{
    put(text, "(");
    put(text, pick(random, lispFunctions));
    unsigned count = 1 + below(random, 3);
    for (unsigned i = 0; i < count; ++i) {
        put(text, chance(random, 90) ? " " : "  ");
        // At depth 2 only atoms are written, which bounds the nesting, and the short circuit means
        // no draw is made there.
        if (depth < 2 && chance(random, 30))
            putLispInline(text, random, depth + 1);
        else
            putLispAtom(text, random);
    }
    put(text, ")");
}

// Leaves the line open, so the caller must call endLine next. The flag set here is what keeps
// putLispBlock from adding a parenthesis behind the comment.
void putLispTrailingComment(Text& text, Random& random)
{
    indent(text, 1 + below(random, 6), 1);
    text.commentOnLine = true;
    put(text, chance(random, 50) ? "; " : ";");
    put(text, pick(random, sentences));
    if (chance(random, 15))
        put(text, " (\"quoted\" in a comment)");
}

// A string that holds line breaks of its own, as help texts do.
void putLispMultilineString(Text& text, Random& random, unsigned depth)
{
    indent(text, depth, lispIndent);
    put(text, "(setq ");
    putLispSymbol(text, random);
    // The string opened here is closed only by the last put below, so each line end between them
    // belongs to the string.
    put(text, "-help \"");
    putWords(text, random, 3);
    put(text, ":");
    endLine(text);
    unsigned lines = 1 + below(random, 4);
    for (unsigned i = 0; i < lines; ++i) {
        put(text, "    ");
        putStringBody(text, random);
        // The semicolon is string content, so commentOnLine stays false and a parenthesis may
        // still follow the form's last line.
        if (chance(random, 25))
            put(text, " ; not a comment inside the string");
        endLine(text);
    }
    put(text, "  ");
    putWords(text, random, 2);
    put(text, ".\")");
    endLine(text);
}

// A quoted list on one line of well over 500 bytes, like a table of layer
// names pasted into a program.
void putLispLongLine(Text& text, Random& random, unsigned depth)
{
    indent(text, depth, lispIndent);
    put(text, "(setq ");
    putLispSymbol(text, random);
    put(text, "-table '(");
    unsigned items = 40 + below(random, 120);
    for (unsigned i = 0; i < items; ++i) {
        if (i > 0)
            put(text, " ");
        // About three items in ten are dotted pairs. The blanks around the dot keep it apart from
        // the point in a number such as 3.7.
        if (chance(random, 30)) {
            put(text, "(");
            putLispAtom(text, random);
            put(text, " . ");
            putLispAtom(text, random);
            put(text, ")");
        } else {
            putLispAtom(text, random);
        }
    }
    put(text, "))");
    endLine(text);
}

void putLispBody(Text& text, Random& random, unsigned depth);

void putLispBlock(Text& text, Random& random, unsigned depth)
{
    const char* control = pick(random, lispControl);
    indent(text, depth, lispIndent);
    put(text, "(");
    put(text, control);
    put(text, " (");
    put(text, pick(random, lispComparisons));
    put(text, " ");
    putLispAtom(text, random);
    put(text, " ");
    // Starting at depth 1 allows just one more level of nesting inside the condition.
    putLispInline(text, random, 1);
    put(text, ")");
    if (chance(random, 20))
        putLispTrailingComment(text, random);
    endLine(text);
    putLispBody(text, random, depth + 1);
    // After a commented line the parenthesis needs a line of its own, or it would be read as
    // comment text and the block would stay open. In that case no random draw is made.
    if (text.lastLineCommented || chance(random, 50)) {
        indent(text, depth, lispIndent);
        put(text, ")");
        endLine(text);
    } else {
        // Closing parentheses gathered on the body's last line.
        text.bytes.resize(text.bytes.size() - text.lineEnd.size());
        // Cutting off exactly one line end is possible because putLispBody writes at least one
        // item and each kind of item finishes with endLine. The line rewritten here counts as
        // uncommented, so an enclosing block can add its own parenthesis too, giving endings such
        // as ")))".
        put(text, ")");
        endLine(text);
    }
}

void putLispBody(Text& text, Random& random, unsigned depth)
{
    unsigned count = 1 + below(random, 5);
    for (unsigned i = 0; i < count; ++i) {
        // Of 100 rolls, 22 give a nested block, 8 a comment line, 2 a multi-line string, 2 a long
        // line, 2 a blank line and 64 a form. At depth 7 the nested blocks stop and their rolls
        // become comment lines.
        unsigned roll = below(random, 100);
        if (roll < 22 && depth < 7) {
            putLispBlock(text, random, depth);
        } else if (roll < 30) {
            indent(text, depth, lispIndent);
            // This may be the body's last line, so it has to be flagged just like a trailing
            // comment.
            text.commentOnLine = true;
            put(text, ";; ");
            put(text, pick(random, sentences));
            endLine(text);
        } else if (roll < 32) {
            putLispMultilineString(text, random, depth);
        } else if (roll < 34) {
            putLispLongLine(text, random, depth);
        } else if (roll < 36) {
            endLine(text);
        } else {
            indent(text, depth, lispIndent);
            putLispInline(text, random, 0);
            if (chance(random, 15))
                putLispTrailingComment(text, random);
            endLine(text);
        }
    }
}

void putLispDefun(Text& text, Random& random)
{
    put(text, ";;; ");
    put(text, pick(random, sentences));
    endLine(text);
    put(text, "(defun ");
    if (chance(random, 30))
        put(text, "c:");
    putLispSymbol(text, random);
    put(text, " (");
    // None to two arguments, then a slash and two local symbols, as in "(defun scale (width / row
    // title)".
    unsigned arguments = below(random, 3);
    for (unsigned i = 0; i < arguments; ++i) {
        putLispSymbol(text, random);
        put(text, " ");
    }
    put(text, "/ ");
    putLispSymbol(text, random);
    put(text, " ");
    putLispSymbol(text, random);
    put(text, ")");
    endLine(text);
    putLispBody(text, random, 1);
    indent(text, 1, lispIndent);
    put(text, "(princ)");
    endLine(text);
    // Always on its own line, so no check for a preceding comment is needed.
    put(text, ")");
    endLine(text);
    endLine(text);
}

// --- Writing ------------------------------------------------------------

// Fills the last bytes with comment lines of the right lengths, so the text
// has exactly the size asked for and still ends with a complete line (a text
// smaller than one comment line is blank lines, or blanks at the very least).
constexpr std::uint64_t paddingReserve = 8;

void putPadding(Text& text, CorpusLanguage language, std::uint64_t remaining)
{
    std::string_view marker = language == CorpusLanguage::dcl ? "//" : ";";
    // From 2 bytes (";" with "\n") to 4 ("//" with "\r\n"), which paddingReserve covers.
    std::uint64_t shortest = marker.size() + text.lineEnd.size();
    while (remaining >= shortest) {
        // Cutting 80 only while more than 100 remain leaves at least 21, so the rest always makes
        // a valid line. For example, 250 bytes become lines of 80, 80 and 90.
        std::uint64_t length = remaining <= 100 ? remaining : 80;
        put(text, marker);
        text.bytes.append(static_cast<std::size_t>(length - shortest), '-');
        endLine(text);
        remaining -= length;
    }
    // Does something only when the whole request is shorter than one comment line: 3 bytes of DCL
    // with "\r\n" become one blank line and one blank.
    for (; remaining >= text.lineEnd.size(); remaining -= text.lineEnd.size())
        endLine(text);
    text.bytes.append(static_cast<std::size_t>(remaining), ' ');
}

} // namespace

// The file should be open in binary mode, since translated line ends would change the size. On
// failure, whatever was already written stays in it.
bool writeCorpus(std::FILE* file, const CorpusRequest& request)
{
    Random random{request.seed};
    Text unit{std::string{}, request.lineEnd == CorpusLineEnd::crlf ? "\r\n" : "\n", false, false};
    // A buffer of its own, because unit still holds the rejected dialog or defun when the loop
    // ends.
    Text padding{std::string{}, unit.lineEnd, false, false};
    std::uint64_t written = 0;
    for (;;) {
        unit.bytes.clear();
        if (request.language == CorpusLanguage::dcl)
            putDclDialog(unit, random);
        else
            putLispDefun(unit, random);
        // Written units always leave at least paddingReserve bytes, so the subtraction below can't
        // wrap. With 1000 bytes asked for, 700 written and a unit of 295, the sum is 1003: the
        // unit is dropped and 300 bytes are padded. If even the first unit doesn't fit, the whole
        // text is padding.
        if (written + unit.bytes.size() + paddingReserve > request.bytes)
            break;
        if (std::fwrite(unit.bytes.data(), 1, unit.bytes.size(), file) != unit.bytes.size())
            return false;
        written += unit.bytes.size();
    }
    putPadding(padding, request.language, request.bytes - written);
    return std::fwrite(padding.bytes.data(), 1, padding.bytes.size(), file) == padding.bytes.size();
}

bool writeCorpusFile(const char* path, const CorpusRequest& request)
{
    // Binary mode keeps the C library from translating line ends, which would break the exact
    // size.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool good = writeCorpus(file, request);
    // Closing flushes buffered data, so a full disk may show up only here. It also runs after a
    // failed write, so the handle is released either way.
    if (std::fclose(file) != 0)
        good = false;
    return good;
}
