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
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

struct ReadTokens {
    Tokens tokens;
    TokenState ending;
    unsigned openedLine;
    unsigned line;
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

bool dclWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '$';
}

bool lispAtomByte(unsigned char c)
{
    return std::string_view(" \t\r\n()'\";").find(static_cast<char>(c)) == std::string_view::npos;
}

// Decodes the short form of a canonical stream, whole, into tokens: a 0x00
// between two words, a string up to its closing quote, a word up to the
// first byte that is no word's, any other byte a token of its own.
Tokens shortTokens(const std::string& stream, bool dcl)
{
    // The bytes, each with whether it was written escaped.
    std::vector<std::pair<unsigned char, bool>> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == 1 && i + 1 < stream.size())
            bytes.push_back({static_cast<unsigned char>(stream[++i] - 2), true});
        else
            bytes.push_back({static_cast<unsigned char>(stream[i]), false});
    }
    Tokens tokens;
    std::size_t i = 0;
    auto isWordByte = [&](std::size_t k) {
        auto [c, escaped] = bytes[k];
        if (!escaped && c == 0)
            return false;
        return dcl ? dclWordByte(c) : lispAtomByte(c);
    };
    while (i < bytes.size()) {
        auto [c, escaped] = bytes[i];
        if (!escaped && c == 0) {
            ++i;   // between two words
        } else if (!escaped && c == '"') {
            std::string token(1, '"');
            for (++i; i < bytes.size();) {
                unsigned char byte = bytes[i++].first;
                token += static_cast<char>(byte);
                if (byte == '\\' && i < bytes.size())
                    token += static_cast<char>(bytes[i++].first);
                else if (byte == '"')
                    break;
            }
            tokens.push_back(token);
        } else if (isWordByte(i)) {
            std::string token;
            while (i < bytes.size() && isWordByte(i))
                token += static_cast<char>(bytes[i++].first);
            tokens.push_back(token);
        } else {
            tokens.push_back(std::string(1, static_cast<char>(c)));
            ++i;
        }
    }
    return tokens;
}

// Small windows, so that tokens, comments and markers lie across their
// edges too. With shortEnds the reader writes the short form of the stream.
ReadTokens readTokens(const TokenGrammar& grammar, const std::string& bytes, bool asSource, std::size_t window,
                      bool watching = false, std::size_t outRoom = canonicalMargin + 16, bool shortEnds = false)
{
    ScratchDirectory scratch;
    std::string path = scratch.file("file");
    writeFile(path, bytes);
    std::vector<unsigned char> in(window), out(outRoom);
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
    side.shortEnds = shortEnds;
    ReadTokens read;
    std::string current;
    std::string stream;
    do {
        EXPECT_TRUE(fillCanonical(side, grammar));
        if (shortEnds) {
            stream.append(reinterpret_cast<const char*>(side.out), side.at);
            dropCanonical(side, side.at);
        } else {
            takeTokens(side, current, read.tokens);
        }
    } while (!side.finished && !side.failed);
    EXPECT_EQ(current, "");
    if (shortEnds)
        read.tokens = shortTokens(stream, &grammar == &dclTokens);
    read.ending = side.state;
    read.openedLine = side.openedLine;
    read.line = side.line;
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

// What a reader is left in at the end of a file: nothing open, a string
// or a comment.
enum class Ending { none, string, comment };

Ending endingOf(TokenState state)
{
    switch (state) {
    case TokenState::string:
    case TokenState::escape:
        return Ending::string;
    case TokenState::blockComment:
    case TokenState::blockStar:
    case TokenState::inlineComment:
    case TokenState::inlineBar:
        return Ending::comment;
    default:
        return Ending::none;
    }
}

struct PlainReading {
    Tokens tokens;
    Ending ending = Ending::none;
    unsigned openedLine = 1;   // where the last string or comment began
    unsigned line = 1;         // the line of the file's end
};

// Each language read the plainest way, a byte at a time from the grammar,
// on the bytes of a whole file: what the readers' steps over many bytes
// must give. A source's text may have lines whose rest a NUL dropped:
// cuts holds where the next line's text goes on, and a line comment ends
// there as at a line feed.
PlainReading readPlainly(const std::string& text, bool dcl, const std::vector<std::size_t>& cuts = {})
{
    PlainReading read;
    std::size_t i = 0;
    std::size_t size = text.size();
    auto skipTo = [&](std::size_t to) {
        for (; i < to; ++i)
            read.line += text[i] == '\n';
    };
    // The end of a line comment whose text goes on from after: the line
    // feed, or the first cut past after.
    auto lineCommentEnd = [&](std::size_t after) {
        std::size_t end = std::min(text.find('\n', after), size);
        auto cut = std::upper_bound(cuts.begin(), cuts.end(), after);
        return cut != cuts.end() && *cut < end ? *cut : end;
    };
    auto cutAt = [&](std::size_t at) { return std::binary_search(cuts.begin(), cuts.end(), at); };
    while (i < size) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            skipTo(i + 1);
        } else if (c == '"') {
            read.openedLine = read.line;
            std::string token(1, '"');
            bool closed = false;
            for (++i; i < size && !closed;) {
                char byte = text[i];
                token += byte;
                skipTo(i + 1);
                if (byte == '\\' && i < size) {
                    token += text[i];
                    skipTo(i + 1);
                } else {
                    closed = byte == '"';
                }
            }
            read.tokens.push_back(token);
            if (!closed)
                read.ending = Ending::string;
        } else if (dcl && text.compare(i, 2, "//") == 0) {
            skipTo(lineCommentEnd(i + 1));
        } else if (dcl && text.compare(i, 2, "/*") == 0) {
            read.openedLine = read.line;
            std::size_t end = text.find("*/", i + 2);
            skipTo(end == std::string::npos ? size : end + 2);
            if (end == std::string::npos)
                read.ending = Ending::comment;
        } else if (!dcl && c == ';') {
            std::size_t end =
                text.compare(i, 2, ";|") == 0 && !cutAt(i + 1) ? text.find("|;", i + 2) : std::string::npos;
            if (end != std::string::npos) {
                read.openedLine = read.line;
                skipTo(end + 2);
            } else {
                skipTo(lineCommentEnd(i));
            }
        } else if (dcl ? dclWordByte(c) : lispAtomByte(c)) {
            std::size_t from = i;
            while (i < size && (dcl ? dclWordByte(static_cast<unsigned char>(text[i]))
                                    : lispAtomByte(static_cast<unsigned char>(text[i]))))
                ++i;
            read.tokens.push_back(text.substr(from, i - from));
        } else {
            read.tokens.push_back(std::string(1, static_cast<char>(c)));
            ++i;
        }
    }
    return read;
}

// Text made of long runs, so that the readers' steps meet every kind of
// byte at every place in a step and across the edges of windows: words and
// atoms, blanks, strings with escapes and line breaks, comments of both
// languages, tokens of one byte, and now and then any byte at all.
std::string randomRuns(std::mt19937& random)
{
    const std::string wordBytes = "abcXYZ019_.-$|#";
    const std::string blanks = "    \t\r\n";
    const std::string stringBytes = "ab Z;/*|()'\n\t";
    const std::string pieces[] = {"(", ")", "'", "{", "}", "=", ";", ":", "/", "*", "//", "/*", "*/",
                                  ";|", "|;", "\\", "\"", ",", "#\\;"};
    auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
    auto upTo = [&](int most) { return std::uniform_int_distribution<int>(1, most)(random); };
    std::string text;
    for (int n = upTo(300); n > 0; --n) {
        switch (random() % 7) {
        case 0:
            for (int k = upTo(90); k > 0; --k)
                text += pick(wordBytes);
            break;
        case 1:
            for (int k = upTo(70); k > 0; --k)
                text += pick(blanks);
            break;
        case 2:
            text += '"';
            for (int k = upTo(130) - 1; k > 0; --k) {
                if (random() % 16 == 0)
                    text += '\\';
                if (random() % 40 == 0)
                    text += static_cast<char>(random() % 2);   // written escaped
                text += random() % 20 == 0 ? '"' : pick(stringBytes);
            }
            if (random() % 8 != 0)
                text += '"';
            break;
        case 3:
            text += pieces[random() % std::size(pieces)];
            break;
        case 4:
            text += static_cast<char>(random() & 0xff);
            break;
        case 5:
            // Escapes one after another: a backslash at any place of a step,
            // its byte in the next.
            text += '"';
            for (int k = upTo(60); k > 0; --k)
                text += random() % 3 == 0 ? "\\\"" : random() % 2 == 0 ? "\\\\" : "a";
            text += '"';
            break;
        default:
            text += random() % 2 == 0 ? " " : "\n";
            break;
        }
    }
    return text;
}

// The ways a reader reads: by steps over many bytes, writing the long form
// of the stream or the short one, and the byte-by-byte way a difference is
// read again.
struct Form {
    bool watching;
    bool shortEnds;
    const char* label;
};

constexpr Form forms[] = {{false, false, ""}, {true, false, ", watched"}, {false, true, ", short form"}};

// The steps over many bytes, in both forms of the stream, and the
// byte-by-byte way a difference is read again, give what a reader of a byte
// at a time gives: the tokens, what is
// left open at the end, the line it opened on and the last line; read as a
// copy at every window, and as a source where the text has nothing text
// mode changes.
TEST(TokenReaders, ReadAsAReaderOfOneByteAtATime)
{
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 300; ++round) {
        std::string text = randomRuns(random);
        bool textAsIs = text.find_first_of(std::string("\r\x1a\0", 3)) == std::string::npos;
        for (bool dcl : {false, true}) {
            const TokenGrammar& grammar = dcl ? dclTokens : lispTokens;
            PlainReading expected = readPlainly(text, dcl);
            struct Way {
                bool asSource;
                std::size_t window;
                std::size_t outRoom;
            };
            for (Way way : {Way{false, 100, 4096}, Way{false, 1 << 16, 1 << 16}, Way{true, 1100, 4096}}) {
                if (way.asSource && !textAsIs)
                    continue;
                for (Form form : forms) {
                    ReadTokens read = readTokens(grammar, text, way.asSource, way.window, form.watching, way.outRoom,
                                                 form.shortEnds);
                    std::string where = std::string(dcl ? "DCL" : "LISP") + ", round " + std::to_string(round) +
                                        (way.asSource ? ", source" : ", copy") + ", window " +
                                        std::to_string(way.window) + form.label;
                    ASSERT_EQ(read.tokens, expected.tokens) << where;
                    ASSERT_EQ(endingOf(read.ending), expected.ending) << where;
                    ASSERT_EQ(read.openedLine, expected.openedLine) << where;
                    ASSERT_EQ(read.line, expected.line) << where;
                }
            }
        }
    }
}

// LISP comments at every place of a step of bytes (the readers take 64 at
// a step), as a source and as a
// copy, in every form: a line comment, an inline comment over lines, one
// whose text is bars and blanks (a bar on any byte, the step's last among
// them), one holding a quote, and lines of ';|' that no '|;' follows, each
// read as the blank it is, with the lines counted through it.
TEST(LispTokens, ReadCommentsAtEveryPlaceOfAStep)
{
    struct CommentCase {
        const char* label;
        std::string text;
        Tokens tokens;
    };
    std::vector<CommentCase> cases;
    for (std::size_t length : {0, 63, 64, 130}) {
        std::string bars;
        for (std::size_t k = 0; k < length; ++k)
            bars += k % 3 == 1 ? '|' : ' ';
        cases.push_back({"line comment", "a ;" + std::string(length, 'c') + " \"q\n b", {"a", "b"}});
        cases.push_back({"inline comment over lines", "a ;| x" + std::string(length, '\n') + " |; b", {"a", "b"}});
        cases.push_back({"inline comment of bars", "(a ;|" + bars + "|;b)", {"(", "a", "b", ")"}});
        cases.push_back({"inline comment of bars over lines", "a ;|" + bars + "\n" + bars + "||; b", {"a", "b"}});
        cases.push_back({"quote in an inline comment", "\"s;\" ;|" + bars + "\"q |; \"t\"", {"\"s;\"", "\"t\""}});
        cases.push_back({"';|' lines with no closer anywhere",
                         "a ;|" + std::string(length, '=') + "\nb ;| x" + bars + "\n;|\nc ;" + bars + "\nd",
                         {"a", "b", "c", "d"}});
        cases.push_back({"comments one after another",
                         "a ;| x |; b ; y\nc ;|" + bars + "|;d ; z" + std::string(length, 'z') + "\ne",
                         {"a", "b", "c", "d", "e"}});
    }
    for (const CommentCase& example : cases) {
        unsigned lines = static_cast<unsigned>(std::count(example.text.begin(), example.text.end(), '\n')) + 1;
        for (std::size_t place = 0; place < 64; ++place) {
            std::string text = std::string(place, ' ') + example.text;
            for (bool asSource : {false, true}) {
                for (Form form : forms) {
                    // (The source's steps are the copy's: one form of them.)
                    if (asSource && !form.shortEnds)
                        continue;
                    SCOPED_TRACE(std::string(example.label) + " of " + std::to_string(example.text.size()) +
                                 " bytes at " + std::to_string(place) + (asSource ? ", source" : ", copy") +
                                 form.label);
                    ReadTokens read = readTokens(lispTokens, text, asSource, 1 << 16, form.watching, 1 << 16,
                                                 form.shortEnds);
                    ASSERT_EQ(read.tokens, example.tokens);
                    ASSERT_EQ(read.line, lines);
                    ASSERT_EQ(read.ending, TokenState::between);
                }
            }
        }
    }
}

// The text a source is read as: a CR LF is a line feed, the first Ctrl-Z
// ends the text, and a NUL drops the rest of its line, its line feed too;
// cuts are where the text goes on after each such line.
struct SourceText {
    std::string text;
    std::vector<std::size_t> cuts;
};

SourceText asText(const std::string& bytes)
{
    std::string lines;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        lines += bytes[i];
    }
    SourceText source;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != '\0') {
            source.text += lines[i];
            continue;
        }
        source.cuts.push_back(source.text.size());
        i = lines.find('\n', i);
        if (i == std::string::npos)
            break;
    }
    return source;
}

// A source with CR LF line ends, lone carriage returns, NUL bytes and a
// Ctrl-Z is read as its text is: the whole lines the reader takes from
// the text's block at once, each CR LF turned into a line feed there, and
// the pieces of lines it reads one by one, give the tokens of that text.
// Where no NUL drops a line feed, the lines are those of the text too.
TEST(TokenReaders, ReadASourceAsItsText)
{
    unsigned seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 300; ++round) {
        std::string runs = randomRuns(random);
        std::string bytes;
        for (char c : runs) {
            unsigned pick = random() % 64;
            if (c == '\n' && pick < 40)
                bytes += '\r';       // CR LF, in strings too
            else if (pick == 40)
                bytes += '\r';       // a lone CR, or the CR of a CR CR LF
            else if (pick == 41 && random() % 8 == 0)
                bytes += '\0';
            bytes += c;
        }
        if (random() % 4 == 0)
            bytes.insert(random() % (bytes.size() + 1), 1, '\x1a');
        SourceText source = asText(bytes);
        for (bool dcl : {false, true}) {
            const TokenGrammar& grammar = dcl ? dclTokens : lispTokens;
            PlainReading expected = readPlainly(source.text, dcl, source.cuts);
            for (std::size_t window : {std::size_t{1030}, std::size_t{1100}, std::size_t{1} << 16}) {
                for (Form form : forms) {
                    ReadTokens read = readTokens(grammar, bytes, true, window, form.watching, 4096, form.shortEnds);
                    std::string where = std::string(dcl ? "DCL" : "LISP") + ", round " + std::to_string(round) +
                                        ", window " + std::to_string(window) + form.label;
                    ASSERT_EQ(read.tokens, expected.tokens) << where;
                    ASSERT_EQ(endingOf(read.ending), expected.ending) << where;
                    if (!source.cuts.empty())
                        continue;
                    ASSERT_EQ(read.openedLine, expected.openedLine) << where;
                    ASSERT_EQ(read.line, expected.line) << where;
                }
            }
        }
    }
}

} // namespace
