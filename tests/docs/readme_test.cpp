// Keeps README.md, the manual pages and examples/ true to the tools: every
// example they show is run through the real binaries and must come out byte
// for byte as shown.
//
// Examples are found by their captions. A line "Before (`NAME`):" (in a
// manual page "Before (NAME):") is followed by a block holding the file NAME,
// and the next line "After:" or "After (...):" by a block holding the
// compacted file. In README.md a block is a ``` fence; in a manual page it is
// the text between .EX and .EE. A file's block ends in its last line break;
// the compacted file has no line end of its own, so its block's last line
// break is not part of it.

#include "test_support.h"

#include "driver/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Root of the source tree, fixed when the tests are built. The page and file names in the tables
// below are relative to it.
const std::string sourceDir = SLIM_SOURCE_DIR;

// Picks the lines that open and close a block, and whether the lines in it go through
// unescapeRoff.
enum class BlockKind { fence, roff };

struct Document {
    const char* path;  // relative to the source directory
    BlockKind kind;
};

// Each page listed here has to show at least one before/after example and one Compressing line;
// the tests fail on a page without them.
const Document documents[] = {
    {"README.md", BlockKind::fence},
    {"docs/slimdlg.1", BlockKind::roff},
    {"docs/slimexpr.1", BlockKind::roff},
};

// Tests that bring their own input leave after empty and compare the copy with a table instead.
struct Example {
    std::string name;    // the file name in the caption
    std::string before;  // the file, line breaks included
    std::string after;   // the compacted file
};

// A last line without a line break still counts, and a final line break adds no empty line:
// "a\n\nb" and "a\n\nb\n" both give a, an empty line and b. An empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The few escapes an example line may use in a manual page. Anything else
// would be shown differently from what the tools see, so it fails the test.
std::string unescapeRoff(const std::string& line)
{
    // \& prints nothing in roff and is used to keep a leading dot from being read as a request, so
    // it adds no text here.
    static const struct {
        const char* escape;
        const char* text;
    } escapes[] = {{"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}};
    std::string text;
    for (std::size_t i = 0; i < line.size();) {
        bool known = false;
        for (const auto& escape : escapes) {
            // compare stops at the line's end, so an escape cut short there simply doesn't match.
            // A match moves i past the whole escape: \(aq takes 4 characters and adds one.
            if (line.compare(i, std::strlen(escape.escape), escape.escape) == 0) {
                text += escape.text;
                i += std::strlen(escape.escape);
                known = true;
                break;
            }
        }
        // i already stands behind the escape, perhaps at the line's end, so the plain copying
        // below has to be passed over.
        if (known)
            continue;
        // The failure is recorded without leaving the function. The backslash is then copied like
        // any other character, so the scan moves on and the caller still gets a text to compare.
        if (line[i] == '\\')
            ADD_FAILURE() << "unknown roff escape in example line: " << line;
        text += line[i++];
    }
    return text;
}

// Reads the block that begins at or after line *at (blank lines and roff
// requests other than .EX may come first) and leaves *at after its end.
// Returns false when no block follows.
bool readBlock(const std::vector<std::string>& lines, BlockKind kind, std::size_t* at,
               std::vector<std::string>* block)
{
    // Lines are compared whole, so a fence with a language name behind it opens nothing. In the
    // README the opening and closing lines look the same, and only the place where a search starts
    // tells them apart.
    const std::string open = kind == BlockKind::fence ? "```" : ".EX";
    const std::string close = kind == BlockKind::fence ? "```" : ".EE";
    std::size_t i = *at;
    while (i < lines.size() && lines[i] != open) {
        // Plain text between a caption and a block means that the block doesn't belong to the
        // caption. In a manual page lines that start with a dot, such as .PP, may stand between.
        bool filler = lines[i].empty() || (kind == BlockKind::roff && lines[i][0] == '.');
        if (!filler)
            return false;
        ++i;
    }
    if (i == lines.size())
        return false;
    // The caller's block is emptied only once an opening line is found, and *at is set only on
    // success. After a false return the position is therefore unchanged, while *block may hold the
    // lines of a block that was never closed.
    block->clear();
    for (++i; i < lines.size() && lines[i] != close; ++i)
        block->push_back(kind == BlockKind::roff ? unescapeRoff(lines[i]) : lines[i]);
    if (i == lines.size())
        return false;
    *at = i + 1;
    return true;
}

// Undoes splitLines for a text that ends in a line break; a text that had none at its end gains
// one.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::vector<Example> findExamples(const std::string& text, BlockKind kind)
{
    // The backquotes are optional, so the same pattern serves the README and the manual pages:
    // both forms of the caption for a.dcl give a.dcl as group 1. The whole line has to match, so a
    // caption quoted within a sentence is not taken.
    static const std::regex beforeCaption("^Before \\(`?([^`()]+)`?\\):$");
    static const std::regex afterCaption("^After( \\(.*\\))?:$");
    std::vector<std::string> lines = splitLines(text);
    std::vector<Example> examples;
    std::size_t i = 0;
    // Goes forward through the lines once: a Before caption, its block, the next After caption,
    // its block. Reading a block leaves i behind its closing line, so a line in it that looks like
    // a caption is not seen.
    while (i < lines.size()) {
        std::smatch caption;
        if (!std::regex_match(lines[i], caption, beforeCaption)) {
            ++i;
            continue;
        }
        Example example{caption[1].str(), "", ""};
        std::vector<std::string> block;
        ++i;
        // A missing block is recorded as a failure and ends the search on this page; the examples
        // found so far are still returned.
        if (!readBlock(lines, kind, &i, &block)) {
            ADD_FAILURE() << "no block after the caption of " << example.name;
            break;
        }
        example.before = joinLines(block);
        while (i < lines.size() && !std::regex_match(lines[i], afterCaption)) {
            // Stopping at the next Before keeps an example without an After caption from taking
            // the following example's copy as its own.
            if (std::regex_match(lines[i], beforeCaption))
                break;
            ++i;
        }
        if (i == lines.size() || !std::regex_match(lines[i], afterCaption)) {
            // i now stands on the next Before caption or at the end, so going on still finds the
            // examples that follow.
            ADD_FAILURE() << "no \"After:\" caption for " << example.name;
            continue;
        }
        ++i;
        if (!readBlock(lines, kind, &i, &block)) {
            ADD_FAILURE() << "no block after the \"After:\" caption of " << example.name;
            break;
        }
        example.after = joinLines(block);
        // joinLines ended the last line too. Taking that break off turns "a=1;\n" into "a=1;",
        // which is how the tool writes it.
        example.after.pop_back();
        examples.push_back(example);
    }
    return examples;
}

// Every line of every block, for the transcripts shown outside the examples.
std::vector<std::string> blockLines(const std::string& text, BlockKind kind)
{
    std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> all;
    std::vector<std::string> block;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t at = i;
        // Tried from each line on, with a copy of the position, so a failed try costs one step.
        // After a success the search goes on behind the closing line; in the README a closing
        // fence met by itself would otherwise be read as an opening one and turn the text between
        // blocks into a block.
        if (readBlock(lines, kind, &at, &block)) {
            all.insert(all.end(), block.begin(), block.end());
            i = at;
        } else {
            ++i;
        }
    }
    return all;
}

std::string extensionOf(const std::string& name)
{
    // The last dot decides here: main.v2.lsp gives lsp. A name without a dot, or with nothing
    // behind it, gives an empty text. runExample cuts the base name at the first dot instead.
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string toolFor(const std::string& name)
{
    // The extension is compared in lower case as written. An empty path says that no tool handles
    // the file.
    std::string extension = extensionOf(name);
    if (extension == "dcl")
        return slimdlgPath();
    if (extension == "lsp")
        return slimexprPath();
    return "";
}

// For captions that name the tool itself, so that a transcript is checked with that tool whatever
// the file's extension is.
std::string toolPathByName(const std::string& tool)
{
    if (tool == "slimdlg")
        return slimdlgPath();
    if (tool == "slimexpr")
        return slimexprPath();
    return "";
}

// The result points into examples, so the vector must stay alive and unchanged while it is used.
// Of two examples with the same name the first is found; null means that there is none.
const Example* exampleNamed(const std::vector<Example>& examples, const std::string& name)
{
    for (const Example& example : examples) {
        if (example.name == name)
            return &example;
    }
    return nullptr;
}

// Runs tool on the example in a scratch directory, standard output to a
// pipe; returns the transcript and puts the compacted file into *compacted.
RunResult runExample(const std::string& tool, const Example& example, const std::string& extension,
                     std::string* compacted)
{
    // A fresh folder for each run, so no copy from an earlier example can pass for this one's.
    ScratchDirectory scratch;
    writeFile(scratch.file(example.name), example.before);
    RunResult result = runProgram(tool, {tool, example.name, extension}, {scratch.path(), {}, ""});
    // The tools keep the base name up to its first dot: main.v2.lsp with LSX gives main.LSX. When
    // that file doesn't exist, *compacted gets a marker text, so that no copy and an empty copy
    // stay apart.
    std::string outputName = example.name.substr(0, example.name.find('.')) + "." + extension;
    *compacted = fileExists(scratch.file(outputName)) ? readFile(scratch.file(outputName)) : "<no output file>";
    return result;
}

// The line is returned without its line break. An empty text means that no line begins this way.
std::string firstLineStartingWith(const std::string& text, const std::string& start)
{
    for (const std::string& line : splitLines(text)) {
        if (line.compare(0, start.size(), start) == 0)
            return line;
    }
    return "";
}

// What a terminal shows at the end of a file's line: the report is printed
// over the blank, the percent sign and the figures before it.
std::string terminalForm(const std::string& pipeLine)
{
    // "Compressing a.dcl to a.dcx % 100, reduced by 40%." would become "Compressing a.dcl to
    // a.dcx, reduced by 40%.". A line without both marks in this order gives an empty text, which
    // can't equal a Compressing line taken from a page.
    std::size_t percent = pipeLine.find(" %");
    std::size_t report = pipeLine.find(", reduced by");
    if (percent == std::string::npos || report == std::string::npos || report < percent)
        return "";
    return pipeLine.substr(0, percent) + pipeLine.substr(report);
}

std::string readSource(const std::string& relative)
{
    return readFile(sourceDir + "/" + relative);
}

TEST(Documentation, BeforeAndAfterExamplesAreTheToolsOutput)
{
    for (const Document& document : documents) {
        SCOPED_TRACE(document.path);
        std::vector<Example> examples = findExamples(readSource(document.path), document.kind);
        // Without this a page whose captions no longer match the patterns would pass with nothing
        // compared.
        EXPECT_FALSE(examples.empty()) << "no before/after example found";
        for (const Example& example : examples) {
            SCOPED_TRACE(example.name);
            std::string tool = toolFor(example.name);
            ASSERT_FALSE(tool.empty()) << "an example file must end in .dcl or .lsp";
            std::string compacted;
            // The extension of the copy is free here, since only its contents are compared with
            // the page.
            RunResult result = runExample(tool, example, "out", &compacted);
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(compacted, example.after);
        }
    }
}

TEST(Documentation, ReadmeShowsBothLanguages)
{
    const struct {
        const char* label;
        const char* extension;
    } cases[] = {{"a dialog file", "dcl"}, {"a LISP file", "lsp"}};
    std::vector<Example> examples = findExamples(readSource("README.md"), BlockKind::fence);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        bool found = false;
        for (const Example& example : examples)
            found = found || extensionOf(example.name) == test.extension;
        EXPECT_TRUE(found);
    }
}

TEST(Documentation, ReadmeExamplesKeepAnEscapedBackslashAndALineBreakInAString)
{
    for (const Example& example : findExamples(readSource("README.md"), BlockKind::fence)) {
        SCOPED_TRACE(example.name);
        // The text looked for is two backslashes and a quote. Both checks run on each README
        // example, so a new one has to show both features or this test fails.
        EXPECT_NE(example.after.find("\\\\\""), std::string::npos) << "a string ending in an escaped backslash";
        // The block's last line break was already taken off, so one found here belongs to the
        // compacted text itself.
        EXPECT_NE(example.after.find('\n'), std::string::npos) << "a string spanning two lines";
    }
}

TEST(Documentation, CompressingLinesAreTheToolsReport)
{
    // Group 3 accepts both forms of the line: a blank follows the output name in what a pipe
    // receives, and a comma follows it on a terminal. A name therefore ends at the first blank or
    // comma.
    static const std::regex compressingLine("^Compressing ([^\\s,]+) to ([^\\s,]+)( |,).*$");
    for (const Document& document : documents) {
        SCOPED_TRACE(document.path);
        std::string text = readSource(document.path);
        std::vector<Example> examples = findExamples(text, document.kind);
        // Counts the lines that were really compared, so that a page that shows none, or shows
        // them in a form the pattern misses, can't pass.
        int checked = 0;
        for (const std::string& line : blockLines(text, document.kind)) {
            std::smatch parts;
            if (!std::regex_match(line, parts, compressingLine))
                continue;
            SCOPED_TRACE(line);
            ++checked;
            const Example* example = exampleNamed(examples, parts[1].str());
            ASSERT_NE(example, nullptr) << "the file of this line must be one of the page's examples";
            std::string compacted;
            // The extension is taken from the output name shown, so a line that says "to a.dcx" is
            // checked with a run that writes a.dcx.
            RunResult result = runExample(toolFor(example->name), *example, extensionOf(parts[2].str()), &compacted);
            std::string real = firstLineStartingWith(result.output, "Compressing ");
            // A page may show either form. The run's output goes to a pipe, so the terminal's form
            // has to be worked out from the pipe's line.
            EXPECT_TRUE(line == real || line == terminalForm(real)) << "the tool prints: " << real;
        }
        EXPECT_GT(checked, 0) << "no Compressing line shown";
    }
}

TEST(Documentation, ReadmeTranscriptIsWhatAPipeReceives)
{
    // The three words are the tool, the file and the extension; a caption with an option in its
    // command doesn't match.
    static const std::regex caption("^Transcript of `(\\S+) (\\S+) (\\S+)` in a pipe:$");
    std::string text = readSource("README.md");
    std::vector<Example> examples = findExamples(text, BlockKind::fence);
    std::vector<std::string> lines = splitLines(text);
    int checked = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        if (!std::regex_match(lines[i], parts, caption))
            continue;
        SCOPED_TRACE(lines[i]);
        ++checked;
        std::vector<std::string> block;
        std::size_t at = i + 1;
        ASSERT_TRUE(readBlock(lines, BlockKind::fence, &at, &block));
        std::string tool = toolPathByName(parts[1].str());
        ASSERT_FALSE(tool.empty());
        const Example* example = exampleNamed(examples, parts[2].str());
        ASSERT_NE(example, nullptr) << "the transcript's file must be one of the README's examples";
        std::string compacted;
        RunResult result = runExample(tool, *example, parts[3].str(), &compacted);
        EXPECT_EQ(result.exitCode, 0);
        // The whole output is compared, not just the Compressing line. joinLines puts a line break
        // behind the block's last line, so the output has to end in one as well.
        EXPECT_EQ(result.output, joinLines(block));
    }
    EXPECT_GT(checked, 0) << "no transcript shown";
}

TEST(Documentation, ReadmeListsEveryMessage)
{
    // The README's message table names the files IN and OUT, the file spec
    // PATTERN and the extension EXT.
    const std::string file = "(IN|OUT|PATTERN|EXT)";
    const struct {
        const char* label;
        std::string text;
        std::string placeholder;  // what the README shows for %s or %f
    } cases[] = {
        {"usage head", message::usageHead, ""},
        {"usage line", message::usageLine, "SLIMDLG"},
        {"more than two arguments", message::moreThanTwoArguments, "slimdlg '\\*\\.dcl' dcx"},
        {"extension holding a slash", message::extensionHoldsSlash, file},
        {"extension holding a byte Windows refuses", message::extensionHoldsByte, file},
        {"extension ending in a dot or a blank", message::extensionEndsInDotOrBlank, file},
        {"empty extension", message::extensionEmpty, ""},
        {"another name of a file", message::anotherName, file},
        {"no files", message::noFiles, ""},
        {"unknown option", message::unknownOption, "(-x|slimdlg)"},
        {"option without its value", message::optionNeedsValue, "-o"},
        {"wrong operands", message::wrongOperands, "slimdlg"},
        {"output folder", message::cantMakeOutputFolder, "DIR"},
        {"standard input", message::cantReadStandardInput, ""},
        {"standard output", message::cantWriteStandardOutput, ""},
        {"same name", message::sameName, ""},
        {"name too long", message::nameTooLong, file},
        {"output name too long", message::outputNameTooLong, file},
        {"would overwrite", message::wouldOverwrite, file},
        {"too many files", message::tooManyFiles, ""},
        {"directory unreadable", message::cantReadDirectory, file},
        {"output cannot be created", message::cantOpenOutput, file},
        {"input cannot be opened", message::cantOpenInput, file},
        {"output cannot be written", message::cantWrite, file},
        {"input cannot be read", message::cantRead, file},
        {"copy that does not read as its source", message::copyDiffers, "(IN|A|B)"},
        {"source ending in a string", message::endsInString, file},
        {"source ending in a comment", message::endsInComment, file},
        {"no memory for the name table", message::outOfMemory, "1\\.300000"},
        {"no memory for the line buffer", message::outOfMemory, "2\\.000000"},
        {"no memory for the segment table", message::outOfMemory, "2\\.100000"},
    };
    std::string readme = readSource("README.md");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Each message begins with its own line break; the usage line also
        // ends with one. The README shows the text between.
        std::string text = test.text;
        while (!text.empty() && text.front() == '\n')
            text.erase(0, 1);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::string pattern;
        // Builds a regular expression from the message's format piece by piece. With the
        // placeholder DIR, "no '%s'." becomes "no 'DIR'\."; %c matches one character of any kind
        // and %u the letter N. A conversion is two characters long: the ++i in its branch passes
        // one and the loop's step the other.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "%s") == 0 || text.compare(i, 2, "%f") == 0) {
                pattern += test.placeholder;
                ++i;
            } else if (text.compare(i, 2, "%c") == 0) {
                pattern += ".";
                ++i;
            } else if (text.compare(i, 2, "%u") == 0) {
                pattern += "N";   // a line
                ++i;
            } else if (std::strchr(".^$|()[]{}*+?\\", text[i]) != nullptr) {
                // Characters with a meaning in a regular expression are escaped; left alone, a
                // full stop would match any character and the message could differ from the README
                // unnoticed.
                pattern += std::string("\\") + text[i];
            } else {
                pattern += text[i];
            }
        }
        // The backquotes on both sides make the README quote the message from its first to its
        // last character; a shortened or longer quotation doesn't count.
        EXPECT_TRUE(std::regex_search(readme, std::regex("`" + pattern + "`"))) << "missing: `" << text << "`";
    }
}

TEST(Documentation, ReadmeTestCommandIsTheOneCiRuns)
{
    std::vector<std::string> lines = splitLines(readSource("README.md"));
    std::string ci = readSource(".ci/run");
    const struct {
        const char* label;
        const char* caption;
        const char* ending;
    } cases[] = {
        {"test command", "Build and run the whole test suite:", "ctest --preset default"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::size_t i = 0;
        while (i < lines.size() && lines[i] != test.caption)
            ++i;
        ASSERT_LT(i, lines.size()) << "caption not found: " << test.caption;
        std::vector<std::string> block;
        ++i;
        ASSERT_TRUE(readBlock(lines, BlockKind::fence, &i, &block));
        // The block has to be a single line, since only its first line is compared with the CI
        // script below.
        ASSERT_EQ(block.size(), 1u) << "one command";
        EXPECT_TRUE(block[0].ends_with(test.ending)) << block[0];
        std::vector<std::string> ciLines = splitLines(ci);
        // Whole lines are compared, so the command must stand in .ci/run by itself, without
        // indentation and with the same options.
        EXPECT_NE(std::find(ciLines.begin(), ciLines.end(), block[0]), ciLines.end())
            << ".ci/run does not run: " << block[0];
    }
}

// The README's Limits and Usage sections show these cases; they must still
// behave as shown.
TEST(Documentation, LimitsShownInTheReadmeHold)
{
    const struct {
        const char* label;
        const char* name;
        // Sources with a NUL are given with their length, because a string built from the pointer
        // alone ends at the NUL. For "a = 1;\0 b = 2;\nc = 3;\n" it is 6 + 1 + 8 + 7 = 22.
        // Changing such a source means counting again.
        std::string input;
        // A blank at the end is part of the copy. For "a\0x\nb\n" the text from the NUL up to and
        // including its line break goes, so a meets b, and the last line break becomes a blank:
        // "ab ".
        std::string output;
        const char* readmeShows;  // the case as the README quotes it
    } cases[] = {
        {"DCL words before the first string run together", "a.dcl", "a b = \"x\";\nc\nd = \"y\";\n",
         "ab=\"x\"; cd=\"y\"; ", "give `ab=\"x\"; cd=\"y\"; `"},
        {"a tab is not a blank", "a.dcl", "\tk\t=\t5;\n", "\tk\t=\t5;", "A tab is"},
        {"a lone quote in a block comment does not hide its end", "a.dcl", "a = \"1\"; /* it\"s */ b = 2;\nc = 3;\n",
         "a=\"1\"; b=2; c=3;", "`/* it\"s */ b = 2;` keeps `b = 2;`"},
        {"an odd quote before a string hides the end", "a.dcl", "a = \"1\"; /* a \" b */ y = \"z\";\nc = 3;\n",
         "a=\"1\"; ", "`/* a \" b */ y = \"z\";` drops `y = \"z\";`"},
        {"an inline comment", "a.lsp", "(setq a 1 ;| note |; b 2)\n", "(setq a 1 b 2) ",
         "`(setq a 1 ;| note |; b 2)` gives\n  `(setq a 1 b 2) `"},
        {"slash and star across a line end", "a.dcl", "a/\n*b*/c\n", "a/*b*/c", "gives `a/*b*/c`"},
        {"no block comments in LISP", "a.lsp", "#| block |# (f)\n", "#| block |#(f) ", "`#| ... |#` is copied"},
        {"a semicolon in a character literal", "a.lsp", "(list #\\; 1)\n(g)\n", "(list #\\(g) ", "also in `#\\;`"},
        {"blanks in a bar symbol", "a.lsp", "(setq |a  b| 1)\n", "(setq |a b| 1) ", "`|...|` symbol"},
        {"CR LF reads as a line feed", "a.dcl", "a = \"1\";\r\nb = 2;\r\n", "a=\"1\"; b=2;", "CR LF reads as"},
        {"a lone CR is a byte", "a.lsp", "(a\rb)\n", "(a\rb) ", "a lone\n  CR is an ordinary byte"},
        {"Ctrl-Z ends the text", "a.dcl", "a = 1;\x1a b = 2;\n", "a=1;", "the first Ctrl-Z (0x1A) ends"},
        {"NUL drops the rest of its line", "a.dcl", std::string("a = 1;\0 b = 2;\nc = 3;\n", 22), "a=1;c=3;",
         "a NUL\n  byte drops the rest of its line's text"},
        {"a comment before a NUL ends at its line's end", "a.lsp", std::string("(a ;c\0x\n b)\n", 12), "(a b) ",
         "`(a ;c` NUL `x\u23ce b)\u23ce` gives `(a b) `"},
        {"a NUL drops its line's end", "a.lsp", std::string("a\0x\nb\n", 6), "ab ",
         "`a` NUL\n  `x\u23ceb\u23ce` gives `ab `"},
    };
    std::string readme = readSource("README.md");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_NE(readme.find(test.readmeShows), std::string::npos) << "the README no longer shows this case";
        // The file name only serves to pick the tool through its extension and to name the copy
        // a.out.
        Example example{test.name, test.input, ""};
        std::string compacted;
        RunResult result = runExample(toolFor(test.name), example, "out", &compacted);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(compacted, test.output);
    }
}

TEST(Documentation, OutputNamesShownInTheReadmeHold)
{
    const struct {
        const char* label;
        std::vector<std::string> files;      // in the scratch directory
        std::vector<std::string> arguments;  // after the program name
        // The base name ends at its first dot and the extension is put on as given: a.lsp with the
        // extension b.lsp gives a + . + b.lsp, which is a.b.lsp.
        std::string written;                 // the file the run writes
        const char* readmeShows;
    } cases[] = {
        {"base name up to the first dot, extension as given", {"main.v2.lsp"}, {"main.v2.lsp", "LSX"}, "main.LSX",
         "`main.v2.lsp` with `LSX` gives\n  `main.LSX`"},
        {"an unquoted file spec with the extension forgotten takes the second name as the extension",
         {"a.lsp", "b.lsp"}, {"a.lsp", "b.lsp"}, "a.b.lsp", "compacts `a.lsp`\ninto a new file `a.b.lsp`"},
    };
    std::string readme = readSource("README.md");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_NE(readme.find(test.readmeShows), std::string::npos) << "the README no longer shows this case";
        ScratchDirectory scratch;
        for (const std::string& name : test.files)
            writeFile(scratch.file(name), "(f)\n");
        // The first argument is the program's own name, so the table lists just what a user types
        // behind it.
        std::vector<std::string> arguments{slimexprPath()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        RunResult result = runProgram(slimexprPath(), arguments, {scratch.path(), {}, ""});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        ASSERT_TRUE(fileExists(scratch.file(test.written))) << result.output;
        // Each source holds the same line, so this is the expected copy whichever file was
        // compacted; its line break became the blank at the end.
        EXPECT_EQ(readFile(scratch.file(test.written)), "(f) ");
        // The sources are still there and exactly one file is new, so the second name in the last
        // case was not compacted too.
        EXPECT_EQ(listDirectory(scratch.path()).size(), test.files.size() + 1) << "one file written";
    }
}

TEST(Documentation, RefusedCommandLinesShownInTheReadmeHold)
{
    const struct {
        const char* label;
        // The first case lists what a shell makes of an unquoted *.lsp in a folder with the two
        // files written below: three arguments where two are allowed.
        std::vector<std::string> arguments;   // after the program name
        std::string message;
        const char* readmeShows;
    } cases[] = {
        {"an unquoted file spec with the extension", {"a.lsp", "b.lsp", "lsx"},
         "\nError - More than two arguments: quote the file spec, as in slimexpr '*.lsp' lsx\n",
         "`slimexpr *.lsp lsx` in a folder holding\n`a.lsp` and `b.lsp` is refused"},
        {"an extension holding a slash", {"*.lsp", "x/y"}, "\nError - The extension 'x/y' holds a '/'.\n",
         "An extension that holds a `/` is refused"},
    };
    std::string readme = readSource("README.md");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_NE(readme.find(test.readmeShows), std::string::npos) << "the README no longer shows this case";
        ScratchDirectory scratch;
        writeFile(scratch.file("a.lsp"), "(f)\n");
        writeFile(scratch.file("b.lsp"), "(g)\n");
        std::vector<std::string> arguments{slimexprPath()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        RunResult result = runProgram(slimexprPath(), arguments, {scratch.path(), {}, ""});
        EXPECT_EQ(result.exitCode, 1);
        // Sizes are unsigned. With an output shorter than the message the subtraction below would
        // wrap round and substr would throw.
        ASSERT_GE(result.output.size(), test.message.size());
        // Only the end of the output is compared, so the message has to be the last thing printed
        // while the text in front of it is left open.
        EXPECT_EQ(result.output.substr(result.output.size() - test.message.size()), test.message);
        EXPECT_EQ(listDirectory(scratch.path()).size(), 2u) << "no file written";
    }
}

// The demo compacts the examples with the tools and shows each source and
// its copy with their sizes. Run on a copy of examples/, so that the source
// tree is left alone.
TEST(Documentation, DemoShowsEverySourceAndItsCompactedCopy)
{
    ScratchDirectory scratch;
    std::string examplesDir = scratch.file("examples");
    ASSERT_EQ(mkdir(examplesDir.c_str(), 0755), 0);
    std::vector<std::string> sources;
    // Only the sources and the script are copied, so compacted files that lie in examples/ from an
    // earlier run don't get into the test.
    for (const std::string& name : listDirectory(sourceDir + "/examples")) {
        std::string extension = extensionOf(name);
        if (extension == "dcl" || extension == "lsp" || name == "demo.sh") {
            writeFile(examplesDir + "/" + name, readSource("examples/" + name));
            if (name != "demo.sh")
                sources.push_back(name);
        }
    }
    // Only the script's bytes were copied, so the copy has to be made executable before it can be
    // started.
    ASSERT_EQ(chmod((examplesDir + "/demo.sh").c_str(), 0755), 0);

    // The variables hand the script the binaries under test. The folder is still called examples,
    // so the paths that the script prints match those expected below.
    RunResult demo = runProgram(examplesDir + "/demo.sh", {examplesDir + "/demo.sh"},
                                {scratch.path(), {"SLIMDLG=" + slimdlgPath(), "SLIMEXPR=" + slimexprPath()}, ""});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;

    const struct {
        const char* label;
        const char* extension;
        const char* compactedExtension;
    } languages[] = {{"dialog files", "dcl", "dcx"}, {"LISP files", "lsp", "lsx"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.label);
        int files = 0;
        bool escapedBackslash = false;
        bool lineBreakInString = false;
        for (const std::string& name : sources) {
            if (extensionOf(name) != language.extension)
                continue;
            SCOPED_TRACE(name);
            ++files;
            std::string source = readSource("examples/" + name);
            std::string compactedName = name.substr(0, name.find('.')) + "." + language.compactedExtension;
            Example example{name, source, ""};
            std::string compacted;
            // A separate run of the tool gives the copy to expect, so the demo's output is checked
            // against the tool and not against itself.
            runExample(toolFor(name), example, language.compactedExtension, &compacted);
            EXPECT_LT(compacted.size(), source.size());
            // Just as the script must print it: a heading with the size in bytes before each text.
            // The source brings its own last line break, while the copy has none and so gets one
            // added behind it.
            std::string shown = "\n==== examples/" + name + " (" + std::to_string(source.size()) + " bytes)\n" + source
                                + "---- examples/" + compactedName + " (" + std::to_string(compacted.size())
                                + " bytes)\n" + compacted + "\n";
            EXPECT_NE(demo.output.find(shown), std::string::npos) << demo.output;
            EXPECT_NE(demo.output.find("Compressing examples/" + name + " to examples/" + compactedName + " "),
                      std::string::npos);
            // For each language a single example with the feature is enough, unlike in the README,
            // where each example must show both.
            escapedBackslash = escapedBackslash || compacted.find("\\\\\"") != std::string::npos;
            lineBreakInString = lineBreakInString || compacted.find('\n') != std::string::npos;
        }
        EXPECT_GE(files, 2);
        EXPECT_TRUE(escapedBackslash) << "no example string ends in an escaped backslash";
        EXPECT_TRUE(lineBreakInString) << "no example string spans two lines";
    }
}

// Shared by the test of the sections and the one that renders the pages. The name is what the
// synopsis must show in bold.
const struct {
    const char* page;
    const char* name;
} manualPages[] = {{"docs/slimdlg.1", "slimdlg"}, {"docs/slimexpr.1", "slimexpr"}};

TEST(Documentation, ManualPagesHaveTheirSections)
{
    // Each heading must be a line of its own, spelled like this; their order is not checked.
    const char* sections[] = {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXIT STATUS", ".SH LIMITS",
                              ".SH EXAMPLES"};
    for (const auto& test : manualPages) {
        SCOPED_TRACE(test.page);
        std::vector<std::string> lines = splitLines(readSource(test.page));
        for (const char* section : sections)
            EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(".B ") + test.name), lines.end())
            << "the synopsis names the tool";
    }
}

// The bytes a manual page lists in the sentence that begins with the line
// holding from, up to the first line of plain text after it other than
// "and" or "or": the first argument of each .B or .BR line.
std::string listedBytes(const std::vector<std::string>& lines, const std::string& from)
{
    // Starts at the first line that holds the phrase. If the phrase isn't found, i runs past the
    // end and the list comes back empty, so rewording that sentence in the page makes the
    // comparison with the tool fail.
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find(from) == std::string::npos)
        ++i;
    std::string listed;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "and" || line == "or")
            continue;
        // Anything but a bold item ends the list, other requests too. rfind with position 0 only
        // looks at the line's start.
        if (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0)
            break;
        std::string item = unescapeRoff(line.substr(line.find(' ') + 1));
        listed += item.substr(0, item.find(' '));
    }
    // blankClassesOf sorts its results in the same order, so the two can be compared as strings
    // whatever order the page uses.
    std::sort(listed.begin(), listed.end());
    return listed;
}

// The bytes each tool treats so, found by running it: every byte value
// that ends no text or line and opens no string or comment stands in a line
// of its own, between blanks, after the line's first string (where blanks
// count); which of the blanks around it the tool keeps tells its classes.
struct BlankClasses {
    std::string dropsBlankBefore;
    std::string dropsBlankAfter;
};

// lead begins each test line and later marks where that line's part of the copy starts. It must
// therefore come through the tool unchanged and appear just once for each line.
BlankClasses blankClassesOf(const std::string& tool, const std::string& name, const std::string& lead,
                            const std::string& excluded)
{
    std::string text;
    std::string bytes;
    for (int value = 1; value < 256; ++value) {
        char c = static_cast<char>(value);
        if (excluded.find(c) != std::string::npos)
            continue;
        // Remembers which byte stands in which line; the loop that reads the copy depends on this
        // order.
        bytes += c;
        // Two blanks stand on each side of the byte. For = in a dialog file the line is "x" p  =
        // q, and the q gives the blanks behind the byte something to stand before.
        text += lead + "  " + c + "  q\n";
    }
    Example example{name, text, ""};
    std::string compacted;
    RunResult result = runExample(tool, example, "out", &compacted);
    EXPECT_EQ(result.exitCode, 0);
    BlankClasses classes;
    std::size_t at = 0;
    for (char c : bytes) {
        // Each search starts behind the last lead found, which pairs the bytes with their lines in
        // order.
        at = compacted.find(lead, at);
        // Once a line is missing, the lines that follow would be matched with the wrong bytes, so
        // reading stops here. The cast makes the message show the byte as 0 to 255 and not as a
        // negative number.
        if (at == std::string::npos) {
            ADD_FAILURE() << "the line of byte " << static_cast<int>(static_cast<unsigned char>(c)) << " is lost";
            break;
        }
        at += lead.size();
        std::size_t next = compacted.find(lead, at);
        // The text from behind the lead up to the next lead; for the last byte it reaches to the
        // end of the copy.
        std::string line = compacted.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // For = the copy reads "x" p=q, which leaves =q behind the lead. It starts with the byte,
        // so the blanks before are gone, and it holds =q, so those behind are gone too. A letter z
        // would leave " z q" and fail both tests.
        if (line.rfind(std::string(1, c), 0) == 0)
            classes.dropsBlankBefore += c;
        if (line.find(std::string(1, c) + "q") != std::string::npos)
            classes.dropsBlankAfter += c;
    }
    std::sort(classes.dropsBlankBefore.begin(), classes.dropsBlankBefore.end());
    std::sort(classes.dropsBlankAfter.begin(), classes.dropsBlankAfter.end());
    return classes;
}

// The manual pages list the bytes next to which blanks go; the lists must
// be the tools' classes (stated once, in the rules files).
TEST(Documentation, ManualPageListsAreTheToolsClasses)
{
    std::vector<std::string> dcl = splitLines(readSource("docs/slimdlg.1"));
    // The set of bytes to leave out starts with a NUL, so its length of 7 has to be given; without
    // it the string would be empty and quotes and line breaks would get into the test lines.
    BlankClasses dclClasses =
        blankClassesOf(slimdlgPath(), "a.dcl", "\"x\" p", std::string("\0\n\r\x1a \"/", 7));
    // The phrase has to stand on one line of the page, directly before the listed bytes.
    EXPECT_EQ(listedBytes(dcl, "no blank is kept after"), dclClasses.dropsBlankAfter) << "docs/slimdlg.1";
    EXPECT_EQ(listedBytes(dcl, "nor before"), dclClasses.dropsBlankBefore) << "docs/slimdlg.1";

    std::vector<std::string> lisp = splitLines(readSource("docs/slimexpr.1"));
    BlankClasses lispClasses =
        blankClassesOf(slimexprPath(), "a.lsp", "(p", std::string("\0\n\r\x1a \";", 7));
    EXPECT_EQ(listedBytes(lisp, "blank in front of"), lispClasses.dropsBlankBefore) << "docs/slimexpr.1";
    // The page has no such list for LISP, so the tool is held to having none either: the blank in
    // "( x" stays, for example.
    EXPECT_EQ(lispClasses.dropsBlankAfter, "") << "no LISP byte drops the blank after it";
}

TEST(Documentation, ManualPagesRenderWithoutWarnings)
{
    if (access("/usr/bin/groff", X_OK) != 0)
        GTEST_SKIP() << "groff is not installed";
    for (const auto& test : manualPages) {
        SCOPED_TRACE(test.page);
        // -z holds back the formatted page and -ww turns on all warnings. With standard error
        // joined to the output, the output holds only what groff complains about and has to be
        // empty.
        RunResult render = runProgram("/usr/bin/groff",
                                      {"groff", "-man", "-Tutf8", "-ww", "-z", sourceDir + "/" + test.page},
                                      {"", {}, "2>&1"});
        EXPECT_EQ(render.exitCode, 0);
        EXPECT_EQ(render.output, "") << "groff warns";
    }
}

TEST(Documentation, InstallPutsBothToolsAndTheirManualPages)
{
    // The prefix sends the installation into a scratch folder, so nothing outside it has to be
    // writable or is changed.
    ScratchDirectory prefix;
    RunResult install = runProgram(SLIM_CMAKE_COMMAND,
                                   {"cmake", "--install", SLIM_BINARY_DIR, "--strip", "--prefix", prefix.path()},
                                   {"", {}, ""});
    ASSERT_EQ(install.exitCode, 0) << install.output;
    // The manual pages and Debian's changelog gzipped, as Debian keeps them.
    const struct {
        const char* label;
        std::string installed;
        std::string source;  // empty: an executable
        bool gzipped;
    } cases[] = {
        {"slimdlg", "bin/slimdlg", "", false},
        {"slimexpr", "bin/slimexpr", "", false},
        {"slimdlg manual page", "share/man/man1/slimdlg.1.gz", "docs/slimdlg.1", true},
        {"slimexpr manual page", "share/man/man1/slimexpr.1.gz", "docs/slimexpr.1", true},
        {"copyright", "share/doc/slim-compactors/copyright", "packaging/copyright", false},
        {"changelog", "share/doc/slim-compactors/changelog.Debian.gz", "packaging/changelog.Debian", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::string path = prefix.file(test.installed);
        ASSERT_TRUE(fileExists(path));
        // An executable has no file in the source tree to be compared with, so its right to run is
        // checked, and that its symbols were stripped.
        if (test.source.empty()) {
            EXPECT_EQ(access(path.c_str(), X_OK), 0);
            // file ends its report with ", stripped" or ", not stripped", so the comma in the
            // search is what tells them apart. The check is left out where file isn't installed.
            if (access("/usr/bin/file", X_OK) == 0)
                EXPECT_NE(runProgram("/usr/bin/file", {"file", path}).output.find(", stripped"), std::string::npos);
        } else if (test.gzipped)
            EXPECT_EQ(runProgram("/bin/gzip", {"gzip", "-dc", path}).output, readSource(test.source));
        else
            EXPECT_EQ(readFile(path), readSource(test.source));
    }
}

} // namespace

namespace {

// The fenced block that follows the line holding caption in the README.
std::string blockAfter(const std::string& readme, const std::string& caption)
{
    // Any search that fails hands its npos on to the next, so one test at the end covers a missing
    // caption, opening or closing. Unlike readBlock this finds the caption within a line and lets
    // any text stand before the block, whose opening fence must have nothing behind it.
    std::size_t at = readme.find(caption);
    std::size_t open = at == std::string::npos ? at : readme.find("```\n", at);
    std::size_t close = open == std::string::npos ? open : readme.find("\n```", open + 4);
    // close is the line break in front of the closing fence and belongs to the block. For
    // "```\nab\n```" open is 0 and close is 6, so 3 characters from position 4 give "ab\n".
    return close == std::string::npos ? "" : readme.substr(open + 4, close - open - 3);
}

std::string toolFolder()
{
    // The folder goes on the PATH, so the commands from the README find the tools by their plain
    // names.
    std::string path = nativeSlimexprPath();
    return path.substr(0, path.rfind('/'));
}

} // namespace

TEST(Documentation, UseInABuildRunsAsWritten)
{
    std::string readme = readSource("README.md");
    std::string makefile = blockAfter(readme, "A Makefile rule");
    std::string loop = blockAfter(readme, "A shell loop");
    // An empty makefile or loop means that the caption or its block is gone from the README, and
    // there would be nothing to run.
    ASSERT_FALSE(makefile.empty());
    ASSERT_FALSE(loop.empty());
    ScratchDirectory scratch;
    mkdir(scratch.file("src").c_str(), 0755);
    // The parent comes before dialogs/main, as mkdir makes one level at a time.
    mkdir(scratch.file("dialogs").c_str(), 0755);
    mkdir(scratch.file("dialogs/main").c_str(), 0755);
    writeFile(scratch.file("src/a.lsp"), "(defun f ( x )  ( + x 1 ) )\n");
    writeFile(scratch.file("dialogs/main/box.dcl"), "box : dialog {\n  label = \"Box\" ; // a comment\n}\n");
    // The README's text is written out unchanged, so these are the very commands a reader would
    // copy.
    writeFile(scratch.file("Makefile"), makefile);
    writeFile(scratch.file("loop.sh"), loop);
    // The folder of the tools comes first, so the binaries under test are found before any that
    // are installed in /usr/bin.
    std::string path = "PATH=" + toolFolder() + ":/usr/bin:/bin";
    // -s keeps make from printing its commands. No build folder has been made here, so the rule
    // has to see to it itself.
    RunResult made = runProgram("/usr/bin/make", {"make", "-s", "build/a.lsx"}, RunOptions{scratch.path(), {path}, ""});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    // Blanks in front of a bracket go and those behind an opening one stay: "f ( x )" becomes "f(
    // x)". The line break turns into the blank at the end.
    EXPECT_EQ(readFile(scratch.file("build/a.lsx")), "(defun f( x)( + x 1)) ");
    RunResult looped = runProgram("/bin/sh", {"sh", "loop.sh"}, RunOptions{scratch.path(), {path}, ""});
    EXPECT_EQ(looped.exitCode, 0) << looped.output;
    // The loop as written prints nothing when it succeeds, so a report from the tool counts as a
    // failure here.
    EXPECT_EQ(looped.output, "");
    // The copy keeps its name and its folders below dist, which shows that the loop makes them as
    // needed.
    EXPECT_EQ(readFile(scratch.file("dist/dialogs/main/box.dcl")), "box:dialog{label=\"Box\";}");
}

// The README's table of options and the tool's help give each option the
// same words.
TEST(Documentation, OptionsTableSaysWhatTheHelpSays)
{
    std::string readme = readSource("README.md");
    // The words are taken from the constants the tools are built with, so changing the help
    // without the README and both manual pages fails here.
    for (const char* words : {message::helpOutputDirectory, message::helpRecursive, message::helpQuiet,
                              message::helpVerify, message::helpHelp, message::helpVersion}) {
        SCOPED_TRACE(words);
        // The bars on both sides make the words fill a whole cell of the table, so an addition to
        // the cell doesn't pass.
        EXPECT_NE(readme.find(std::string(" | ") + words + " |"), std::string::npos);
        // The words are searched for without joining lines, so they must not be wrapped in the
        // manual page.
        for (const char* page : {"docs/slimdlg.1", "docs/slimexpr.1"})
            EXPECT_NE(readSource(page).find(words), std::string::npos) << page;
    }
}
