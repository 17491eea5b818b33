// The token readers on their own, against token lists written by hand: a
// source read as text (CR LF, Ctrl-Z, a NUL's dropped rest), a copy read as
// the bytes it holds.

#include "verify/dcl_tokens.h"
#include "verify/lisp_tokens.h"

#include "platform/file_access.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

struct ReadTokens {
    Tokens tokens;
    TokenState ending;
    unsigned openedLine;
};

// Decodes the canonical stream into tokens.
void takeTokens(TokenSide& side, std::string& current, Tokens& tokens)
{
    for (std::size_t i = 0; i < side.at; ++i) {
        unsigned char byte = side.out[i];
        if (byte == tokenEnd) {
            tokens.push_back(current);
            current.clear();
        } else if (byte == 1) {
            current.push_back(static_cast<char>(side.out[++i] - 2));
        } else {
            current.push_back(static_cast<char>(byte));
        }
    }
    dropCanonical(side, side.at);
}

// Small windows, so that tokens, comments and markers lie across their
// edges too.
ReadTokens readTokens(const TokenGrammar& grammar, const std::string& bytes, bool asSource, std::size_t window,
                      bool watching = false)
{
    ScratchDirectory scratch;
    std::string path = scratch.file("file");
    writeFile(path, bytes);
    std::vector<unsigned char> in(window), out(canonicalMargin + 16);
    TokenSide side;
    TextInput text;
    int file = noFile;
    if (asSource) {
        EXPECT_EQ(openTextInput(text, path.c_str()), InputOpening::opened);
        startSourceSide(side, text, in.data(), in.size(), out.data(), out.size());
    } else {
        std::int64_t size;
        EXPECT_EQ(openInputFile(path.c_str(), file, size), InputOpening::opened);
        startCopySide(side, file, in.data(), in.size(), out.data(), out.size());
    }
    // A token start watched for far away takes every byte the way a
    // difference is read again, one at a time.
    if (watching)
        side.watchOffset = INT64_MAX;
    ReadTokens read;
    std::string current;
    do {
        EXPECT_TRUE(fillCanonical(side, grammar));
        takeTokens(side, current, read.tokens);
    } while (!side.finished && !side.failed);
    EXPECT_EQ(current, "");
    read.ending = side.state;
    read.openedLine = side.openedLine;
    if (asSource)
        closeTextInput(text);
    else
        closeFile(file);
    return read;
}

struct TokenCase {
    const char* label;
    std::string bytes;
    Tokens tokens;
};

void expectTokens(const TokenGrammar& grammar, const std::vector<TokenCase>& cases, bool asSource)
{
    // A source's window holds whole pieces of lines: at least the room it
    // keeps for one.
    std::vector<std::size_t> windows = asSource ? std::vector<std::size_t>{1030, 1100, 1 << 16}
                                                : std::vector<std::size_t>{1, 2, 3, 7, 1 << 16};
    for (const TokenCase& example : cases) {
        for (std::size_t window : windows) {
            SCOPED_TRACE(std::string(example.label) + ", window " + std::to_string(window));
            EXPECT_EQ(readTokens(grammar, example.bytes, asSource, window).tokens, example.tokens);
        }
    }
}

TEST(LispTokens, ReadAsTheDialectReadsThem)
{
    expectTokens(lispTokens, {
        {"call", "(setq a \"x y\")\n", {"(", "setq", "a", "\"x y\"", ")"}},
        {"quote, dot, nested lists", "'(a . (b))", {"'", "(", "a", ".", "(", "b", ")", ")"}},
        {"blank, tab, CR, LF separate", "a b\tc\rd\ne", {"a", "b", "c", "d", "e"}},
        {"other control bytes are atom bytes", "a\x0b" "b \x7f", {"a\x0b" "b", "\x7f"}},
        {"string across lines", "(princ \"Two\nlines\")", {"(", "princ", "\"Two\nlines\"", ")"}},
        {"escaped quote", "\"a\\\"b\" c", {"\"a\\\"b\"", "c"}},
        {"escaped backslash before the closing quote", "\"C:\\\\temp\\\\\" x", {"\"C:\\\\temp\\\\\"", "x"}},
        {"escaped line feed", "\"a\\\nb\"", {"\"a\\\nb\""}},
        {"comment markers inside a string", "\"; x ;| |;\" y", {"\"; x ;| |;\"", "y"}},
        {"string ends an atom and begins none", "ab\"c\"d", {"ab", "\"c\"", "d"}},
        {"line comment", "a ; b \"c\nd", {"a", "d"}},
        {"comment right after an atom", "ab;c\nd", {"ab", "d"}},
        {"inline comment over lines", "a ;| x\n y |; b", {"a", "b"}},
        {"inline comment ends at its first closer", "a ;| x |; b |; c", {"a", "b", "|"}},
        {"quotes in an inline comment open no string", "a ;| \"x |; b \"c\"", {"a", "b", "\"c\""}},
        {"opener's bar is no closer", "a ;|; b\n c", {"a", "c"}},
        {"';|' without '|;' is a line comment", "a ;| box\nb ;| more |\nc", {"a", "b", "c"}},
        {"closer before the opener does not count", "x |;\na ;| y\nb", {"x", "|", "a", "b"}},
        {"|a b| is two atoms", "(setq |a b| 1)", {"(", "setq", "|a", "b|", "1", ")"}},
        {"#\\; begins a comment", "(a #\\;)\nb)", {"(", "a", "#\\", "b", ")"}},
        {"#| |# is atoms", "#| x |#", {"#|", "x", "|#"}},
        {"NUL and 0x01 in an atom", std::string("a\x01" "b", 3), {std::string("a\x01" "b", 3)}},
        {"empty", "", {}},
    }, false);
}

TEST(LispTokens, ReadTheSourceAsText)
{
    expectTokens(lispTokens, {
        {"CR LF is a line feed, in a string too", "a\r\n\"x\r\ny\"", {"a", "\"x\ny\""}},
        {"a lone CR is a byte of a string", "\"x\ry\"", {"\"x\ry\""}},
        {"CR CR LF in a string", "\"x\r\r\ny\"", {"\"x\r\ny\""}},
        {"Ctrl-Z ends the text", "a b\x1a c", {"a", "b"}},
        {"a NUL drops the rest of its line, line feed included", std::string("ab\0 c d\nef g", 12), {"abef", "g"}},
        {"a NUL in a string", std::string("\"ab\0x\"\ncd\"", 10), {"\"abcd\""}},
        {"a NUL's line end ends a line comment", std::string("a ; c\0x\nb", 9), {"a", "b"}},
        {"the closer across a NUL's line end", std::string("a ;| x |\0q\n; b", 14), {"a", "b"}},
        {"a line of only a NUL", std::string("a\n\0\nb", 5), {"a", "b"}},
        {"the closer looked for past a long line", "a ;| " + std::string(3000, 'x') + "\n|; b", {"a", "b"}},
        {"CR LF in a line comment", "a ; x\r\nb", {"a", "b"}},
    }, true);
}

TEST(LispTokens, TellWhereAnOpenStringBegan)
{
    ReadTokens read = readTokens(lispTokens, "a\n(princ \"x\ny", true, 1 << 16);
    EXPECT_EQ(read.tokens, (Tokens{"a", "(", "princ", "\"x\ny"}));
    EXPECT_EQ(read.ending, TokenState::string);
    EXPECT_EQ(read.openedLine, 2u);
    EXPECT_EQ(readTokens(lispTokens, "\"a\\", true, 1 << 16).ending, TokenState::escape);
    EXPECT_EQ(readTokens(lispTokens, "a ;| b", true, 1 << 16).ending, TokenState::lineComment);
}

TEST(DclTokens, ReadAsTheLanguageReadsThem)
{
    expectTokens(dclTokens, {
        {"tile", "ok : button { label = \"OK\"; }", {"ok", ":", "button", "{", "label", "=", "\"OK\"", ";", "}"}},
        {"word bytes", "x.y-z$1_A a+b", {"x.y-z$1_A", "a", "+", "b"}},
        {"blank, tab, CR, LF separate", "a b\tc\rd\ne", {"a", "b", "c", "d", "e"}},
        {"every other byte a token", "a!!\x7f\xc3\xa9", {"a", "!", "!", "\x7f", "\xc3", "\xa9"}},
        {"string across lines", "l = \"Two\nlines\";", {"l", "=", "\"Two\nlines\"", ";"}},
        {"escapes", "\"a\\\"b\\\\\" c", {"\"a\\\"b\\\\\"", "c"}},
        {"// inside a string", "a = \"x // y\";", {"a", "=", "\"x // y\"", ";"}},
        {"*/ inside a string", "a = \"x */ y\";", {"a", "=", "\"x */ y\"", ";"}},
        {"line comment", "a // b \"c\nd", {"a", "d"}},
        {"block comment over lines", "a /* b\n\" c */ d", {"a", "d"}},
        {"block comment ends at its first */, quotes meaning nothing", "/* \"a */\" */ k = 1;",
         {"\" */ k = 1;"}},
        {"stars in a block comment", "a /*** b **/ c", {"a", "c"}},
        {"a / standing alone", "a/b / c/", {"a", "/", "b", "/", "c", "/"}},
        {"/ at a line end and * at the next start", "a/\n*b*/c", {"a", "/", "*", "b", "*", "/", "c"}},
        {"/ before a string", "/\"x\"", {"/", "\"x\""}},
        {"NUL and 0x01 each a token", std::string("\0\x01", 2), {std::string(1, '\0'), "\x01"}},
        {"empty", "", {}},
    }, false);
}

TEST(DclTokens, ReadTheSourceAsText)
{
    expectTokens(dclTokens, {
        {"CR LF is a line feed, in a string too", "a\r\n\"x\r\ny\"", {"a", "\"x\ny\""}},
        {"CR CR LF in a string", "\"x\r\r\ny\"", {"\"x\r\ny\""}},
        {"Ctrl-Z ends the text", "a = b;\x1a c", {"a", "=", "b", ";"}},
        {"a NUL drops the rest of its line", std::string("ab\0 = c\nef;", 11), {"abef", ";"}},
        {"a NUL's line end ends a line comment", std::string("a // c\0x\nb", 10), {"a", "b"}},
        {"a NUL in a block comment", std::string("a /* c\0*/\n*/ b", 14), {"a", "b"}},
    }, true);
}

TEST(DclTokens, TellWhereAnOpenCommentBegan)
{
    ReadTokens read = readTokens(dclTokens, "a;\n\nb /* c\n d *", true, 1 << 16);
    EXPECT_EQ(read.tokens, (Tokens{"a", ";", "b"}));
    EXPECT_EQ(read.ending, TokenState::blockComment);
    EXPECT_EQ(read.openedLine, 3u);
    EXPECT_EQ(readTokens(dclTokens, "a = \"b\n", true, 1 << 16).ending, TokenState::string);
}

// The runs read without a branch per byte give what the byte-by-byte
// reading gives, on random bytes of every value and on text-like ones.
TEST(TokenReaders, ReadAlikeWhetherATokenIsWatchedForOrNot)
{
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string textLike = "ab(); '\"\\/*|\n\t\r{}=:$.-x";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        bool anyByte = round % 2 == 0;
        for (int n = std::uniform_int_distribution<int>(0, 3000)(random); n > 0; --n)
            bytes.push_back(anyByte ? static_cast<char>(random() & 0xff)
                                    : textLike[random() % textLike.size()]);
        for (const TokenGrammar* grammar : {&lispTokens, &dclTokens}) {
            for (bool asSource : {false, true}) {
                ReadTokens fast = readTokens(*grammar, bytes, asSource, 1100);
                ReadTokens watched = readTokens(*grammar, bytes, asSource, 1100, true);
                ASSERT_EQ(fast.tokens, watched.tokens) << "round " << round;
                ASSERT_EQ(fast.ending, watched.ending) << "round " << round;
                ASSERT_EQ(fast.openedLine, watched.openedLine) << "round " << round;
            }
        }
    }
}

} // namespace
