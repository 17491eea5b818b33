// Compaction must keep the meaning: the compacted file holds the same tokens
// as the source, as the language's own reader sees them, with comments gone
// and strings byte for byte. The inputs avoid only what the tools do by
// design (in a DCL line before its first string, blanks, comments and the
// line end separate nothing).

#include "compaction_harness.h"

#include "compact/dcl_rules.h"
#include "compact/lisp_rules.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

// Where a NUL dropped the rest of a line, line feed included, asText leaves
// this byte (which no generated word holds): the line has ended, but there
// is no line end in the text, so a word or a string goes on across it, and
// so does an inline comment's "|;".
constexpr char nulLineEnd = '\x01';

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsLine(char c)
{
    return c == '\n' || c == nulLineEnd;
}

std::string withoutNulLineEnds(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), nulLineEnd), text.end());
    return text;
}

// Reads a string from text[at] (its opening quote) to its closing quote.
std::string readString(const std::string& text, std::size_t& at)
{
    std::size_t start = at++;
    bool escaped = false;
    for (; at < text.size(); ++at) {
        if (text[at] == nulLineEnd)
            continue;
        if (!escaped && text[at] == '"')
            break;
        escaped = !escaped && text[at] == '\\';
    }
    at = std::min(at + 1, text.size());
    return withoutNulLineEnds(text.substr(start, at - start));
}

// The offset just past the first "|;" from text[at] on, or npos.
std::size_t findInlineCloser(const std::string& text, std::size_t at)
{
    bool afterBar = false;
    for (; at < text.size(); ++at) {
        if (text[at] == nulLineEnd)
            continue;
        if (afterBar && text[at] == ';')
            return at + 1;
        afterBar = text[at] == '|';
    }
    return std::string::npos;
}

Tokens lispTokens(const std::string& text)
{
    Tokens tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (isSpace(c) || c == nulLineEnd) {
            ++at;
        } else if (c == ';') {
            // ";|" to the next "|;", searched for after the '|'; without
            // one, a line comment.
            std::size_t closer = text.compare(at, 2, ";|") == 0 ? findInlineCloser(text, at + 2) : std::string::npos;
            if (closer != std::string::npos) {
                at = closer;
                continue;
            }
            while (at < text.size() && !endsLine(text[at]))
                ++at;
        } else if (c == '"') {
            tokens.push_back(readString(text, at));
        } else if (c == '(' || c == ')' || c == '\'') {
            tokens.emplace_back(1, c);
            ++at;
        } else {
            std::size_t start = at;
            while (at < text.size() && !isSpace(text[at]) && std::string("();\"'").find(text[at]) == std::string::npos)
                ++at;
            tokens.push_back(withoutNulLineEnds(text.substr(start, at - start)));
        }
    }
    return tokens;
}

// From text[at], just inside a block comment, the offset just past its end.
// Quotes still cut the comment's lines into strings: one that closes on its
// line hides a "*/" in it; one that does not is looked into, and its first
// "*/" ends the comment; it does not go on to the next line.
std::size_t dclCommentEnd(const std::string& text, std::size_t at)
{
    while (at < text.size()) {
        if (text.compare(at, 2, "*/") == 0)
            return at + 2;
        if (text[at] != '"') {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && !endsLine(text[end]) && text[end] != '"')
            end += text[end] == '\\' && end + 1 < text.size() && !endsLine(text[end + 1]) ? 2 : 1;
        if (end < text.size() && text[end] == '"') {
            at = end + 1;
            continue;
        }
        std::size_t marker = text.find("*/", at + 1);
        if (marker != std::string::npos && marker + 1 < end)
            return marker + 2;
        at = end;
    }
    return text.size();
}

Tokens dclTokens(const std::string& text)
{
    Tokens tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (isSpace(c) || c == nulLineEnd) {
            ++at;
        } else if (text.compare(at, 2, "//") == 0) {
            while (at < text.size() && !endsLine(text[at]))
                ++at;
        } else if (text.compare(at, 2, "/*") == 0) {
            at = dclCommentEnd(text, at + 2);
        } else if (c == '"') {
            tokens.push_back(readString(text, at));
        } else if (std::string("{}:;=").find(c) != std::string::npos) {
            tokens.emplace_back(1, c);
            ++at;
        } else {
            std::size_t start = at;
            while (at < text.size() && !isSpace(text[at]) && std::string("{}:;=\"").find(text[at]) == std::string::npos
                   && text.compare(at, 2, "//") != 0 && text.compare(at, 2, "/*") != 0)
                ++at;
            tokens.push_back(withoutNulLineEnds(text.substr(start, at - start)));
        }
    }
    return tokens;
}

// Text mode reads CR LF as LF; a NUL drops the rest of its line, line feed
// included, and every state stays as it was.
std::string asText(std::string bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            i = std::min(bytes.find('\n', i), bytes.size());
            text.push_back(nulLineEnd);
        } else if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
            text.push_back(bytes[i]);
        }
    }
    return text;
}

// The bytes of a word: every value but the blank, the line feed, NUL and
// Ctrl-Z (which end text), the double quote and the backslash (which the
// generator places itself, in strings and escapes), the bytes the language
// gives a meaning to (punctuation), and the stand-in for a NUL's line end.
std::string wordBytes(const char* punctuation)
{
    std::string bytes;
    for (int value = 1; value < 256; ++value) {
        char c = static_cast<char>(value);
        if (c != ' ' && c != '\n' && c != '\x1a' && c != '"' && c != '\\' && c != nulLineEnd
            && std::strchr(punctuation, c) == nullptr)
            bytes.push_back(c);
    }
    return bytes;
}

struct Generator {
    std::mt19937 random;
    std::string letters;   // what words are made of

    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); }

    // Now and then a NUL and what it drops before the line end, or a line
    // of only that, at the start of a line (also one inside a string).
    std::string lineEnd()
    {
        std::string end = below(3) == 0 ? "\r\n" : "\n";
        switch (below(12)) {
        case 0: return std::string(1, '\0') + dropped() + end;
        case 1: return end + std::string(1, '\0') + dropped() + end;
        default: return end;
        }
    }

    // Any bytes but the line feed and Ctrl-Z (which ends the text even there).
    std::string dropped()
    {
        std::string bytes;
        for (int n = below(6); n > 0; --n) {
            char c = static_cast<char>(below(256));
            bytes.push_back(c == '\n' || c == '\x1a' ? '"' : c);
        }
        return bytes;
    }

    std::string word()
    {
        std::string text;
        for (int n = 1 + below(8); n > 0; --n)
            text.push_back(letters[static_cast<std::size_t>(below(static_cast<int>(letters.size())))]);
        // A carriage return at the end of a word would stand before the line
        // end that may follow it, as the text's own byte (kept) before a CR LF.
        if (text.back() == '\r')
            text.back() = 'r';
        return text;
    }

    std::string string()
    {
        std::string text = "\"";
        for (int n = below(12); n > 0; --n) {
            switch (below(9)) {
            case 0: text += "\\\\"; break;
            case 1: text += "\\\""; break;
            case 2: text += lineEnd(); break;
            case 3: text += "  "; break;
            case 4: text += ";/*//*/(){}"; break;
            case 5: text += "\t"; break;
            default: text += word(); break;
            }
        }
        return text + "\"";
    }

    std::string blanks() { return std::string(static_cast<std::size_t>(1 + below(4)), ' '); }
};

// A LISP program: tokens separated by blanks, tabs, line ends and comments.
std::string lispProgram(Generator& g)
{
    std::string text;
    int tokens = 1 + g.below(g.below(8) == 0 ? 400 : 60);
    for (int i = 0; i < tokens; ++i) {
        switch (g.below(7)) {
        case 0: text += "("; break;
        case 1: text += ")"; break;
        case 2: text += "'"; break;
        case 3: text += g.string(); break;
        default: text += g.word(); break;
        }
        switch (g.below(9)) {
        case 0: text += g.blanks(); break;
        case 1: text += g.lineEnd() + g.blanks(); break;
        case 2: text += "\t"; break;
        case 3: text += g.blanks() + ";" + g.word() + " \"x " + g.lineEnd(); break;
        case 4: text += ";" + g.lineEnd(); break;
        case 5: text += g.lineEnd() + g.lineEnd(); break;
        case 6:
            // An inline comment, over lines, with quotes; or a box line,
            // which is one only if no closer follows.
            if (g.below(4) == 0)
                text += ";| " + g.word() + " |" + g.lineEnd();
            else
                text += g.blanks() + ";|" + g.word() + (g.below(2) == 0 ? g.lineEnd() : " \"") + g.word() + "|;"
                        + (g.below(2) == 0 ? g.blanks() : "");
            break;
        default: text += " "; break;
        }
    }
    return text + g.lineEnd();
}

// A DCL file. A word never follows a word with only blanks, comments or a
// line end between them in the part of a line before its first string.
std::string dclFile(Generator& g)
{
    std::string text;
    bool afterWord = false;
    bool firstSegment = true;
    int tokens = 1 + g.below(g.below(8) == 0 ? 400 : 60);
    for (int i = 0; i < tokens; ++i) {
        int kind = g.below(10);
        if (kind >= 5 && afterWord && firstSegment)
            kind = g.below(5);
        switch (kind) {
        case 0: text += "{"; break;
        case 1: text += "}"; break;
        case 2: text += ":"; break;
        case 3: text += ";"; break;
        case 4: text += g.below(2) == 0 ? "=" : g.string(); firstSegment = firstSegment && text.back() != '"'; break;
        default: text += g.word(); break;
        }
        afterWord = kind >= 5;
        switch (g.below(9)) {
        case 0: text += g.blanks(); break;
        case 1:
            text += g.lineEnd() + (g.below(2) == 0 ? g.blanks() : "");
            firstSegment = true;
            break;
        case 2:
            text += "\t";
            afterWord = false;   // a tab is kept, so it separates
            break;
        case 3: text += " /* " + g.word() + " */ "; break;
        case 4:
            text += " // " + g.word() + " \"q" + g.lineEnd();
            firstSegment = true;
            break;
        case 5:
            text += "/*" + g.lineEnd() + g.word() + "*/";
            firstSegment = true;
            break;
        case 6:
            // Quotes in a comment cut the line into strings: what follows
            // is a later segment of the line. A lone quote ends its line,
            // as a string after it would pair with it and hide the "*/".
            if (g.below(2) == 0) {
                text += " /* " + g.word() + " \" " + g.word() + " */" + g.lineEnd();
                firstSegment = true;
            } else {
                text += " /* \"" + g.word() + "\" */ ";
                firstSegment = false;
            }
            break;
        default: break;
        }
    }
    return text + g.lineEnd();
}

void expectMeaningKept(const CompactionRules& rules, Tokens (*tokens)(const std::string&),
                       std::string (*generate)(Generator&), const char* punctuation)
{
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator g{std::mt19937(seed), wordBytes(punctuation)};
    for (int round = 0; round < 300; ++round) {
        std::string source = generate(g);
        std::string compacted = compactBytes(rules, source).output;
        ASSERT_EQ(tokens(compacted), tokens(asText(source))) << "round " << round << "\nsource:\n"
                                                             << source << "\ncompacted:\n"
                                                             << compacted;
        ASSERT_EQ(compacted.find("\r\n"), std::string::npos);
    }
}

TEST(MeaningKept, LispTokensSurviveCompaction)
{
    expectMeaningKept(lispRules, lispTokens, lispProgram, "();'");
}

TEST(MeaningKept, DclTokensSurviveCompaction)
{
    // A word ending in '/' before one beginning with '*' would make a comment
    // marker of the two.
    expectMeaningKept(dclRules, dclTokens, dclFile, "{}:;=/");
}

} // namespace
