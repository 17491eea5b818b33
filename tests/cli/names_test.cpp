// The naming rules of the batch driver, called in this process: the output
// name of each input, the wildcard match of a pattern against a name, and
// the search that fills the name table from a real directory.

#include "driver/file_set.h"
#include "platform/directory_search.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Besides the returned name, this test checks that the call answers true, leaves its input as it
// was and stays inside its buffer. It shows the rule for the base: dots at the start are dropped,
// then the name is cut at the next dot, so "FOO.BAR.LSP" gives "FOO" and "..LSP" gives "LSP". The
// extension is then appended unread after one dot, which is why "B.C/D" comes through whole.
TEST(OutputName, WorkedExamples)
{
    // The last four rows sit at the length limits. 76 N's, a dot and X make 78 bytes, so an
    // 80-byte input is no obstacle by itself; what counts is the output. 77 + 1 + 1 and 1 + 1 + 77
    // both make 79, the longest output accepted.
    const struct {
        const char* label;
        std::string input;
        std::string extension;
        std::string output;
    } cases[] = {
        {"new extension", "FOO.DCL", "DCX", "FOO.DCX"},
        {"the extension's case is kept", "FOO.DCL", "dcx", "FOO.dcx"},
        {"the same name comes back", "FOO.DCL", "DCL", "FOO.DCL"},
        {"the same name in another case", "FOO.DCL", "dcl", "FOO.dcl"},
        {"a name without a dot keeps all of it", "MAKEFILE", "DCX", "MAKEFILE.DCX"},
        {"a dot given with the extension stays", "FOO.DCL", ".DCX", "FOO..DCX"},
        {"the dot is always written", "FOO.DCL", "", "FOO."},
        {"the base ends at the first dot", "FOO.BAR.LSP", "X", "FOO.X"},
        {"leading dots are skipped", ".LSP", "X", "LSP.X"},
        {"several leading dots", "..LSP", "X", "LSP.X"},
        {"a name ending in a dot", "A.", "X", "A.X"},
        {"two dots in a row", "A..B", "X", "A.X"},
        {"the base's case is kept", "foo.dcl", "DCX", "foo.DCX"},
        {"bytes above 127 are copied", "\xE9t\xE9.DCL", "\xC9", "\xE9t\xE9.\xC9"},
        {"blanks in names are plain bytes", "my file.dcl", "d x", "my file.d x"},
        {"the extension is not examined", "A.DCL", "B.C/D", "A.B.C/D"},
        {"80-byte input, the longest slimdlg stores", std::string(76, 'N') + ".DCL", "X", std::string(76, 'N') + ".X"},
        {"255-byte input with a short base", "AB." + std::string(252, 'x'), "X", "AB.X"},
        {"79-byte output", std::string(77, 'B') + ".DCL", "X", std::string(77, 'B') + ".X"},
        {"79-byte output from a long extension", "A.DCL", std::string(77, 'E'), "A." + std::string(77, 'E')},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::string input = test.input;
        // The 16 bytes past the size makeOutputName may use are a guard area. Filled with '#',
        // they show an overrun that would otherwise land unnoticed on the stack.
        char output[outputNameBytes + 16];
        std::memset(output, '#', sizeof output);
        EXPECT_TRUE(makeOutputName(input.c_str(), test.extension.c_str(), output));
        EXPECT_EQ(std::string(output), test.output);
        EXPECT_EQ(input, test.input);
        // An assertion, not an expectation: it stops at the first damaged byte instead of
        // reporting up to 16 of them.
        for (std::size_t i = outputNameBytes; i < sizeof output; ++i)
            ASSERT_EQ(output[i], '#') << "written past the output buffer at byte " << i;
    }
}

// A name that would be too long is refused outright, not cut: a cut name could be that of another
// file. The caller gets false and an empty string.
TEST(OutputName, RefusedBeyondSeventyNineBytes)
{
    // The first two rows are one byte over the limit: 78 + 1 + 1 and 1 + 1 + 78 make 80. The third
    // gives 76 + 1 + 4 = 81 bytes, though its input is no longer than one accepted above.
    const struct {
        const char* label;
        std::string input;
        std::string extension;
    } cases[] = {
        {"80-byte output from a long base", std::string(78, 'B') + ".DCL", "X"},
        {"80-byte output from a long extension", "A.DCL", std::string(78, 'E')},
        {"80-byte input, extension one longer than its own", std::string(76, 'N') + ".DCL", "DCXX"},
        {"far too long an extension", "A.DCL", std::string(300, 'E')},
        {"255-byte base", std::string(255, 'B'), "X"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        char output[outputNameBytes + 16];
        std::memset(output, '#', sizeof output);
        EXPECT_FALSE(makeOutputName(test.input.c_str(), test.extension.c_str(), output));
        // The buffer was filled with '#', so a NUL here can only have been written by the refusing
        // call.
        EXPECT_EQ(output[0], '\0');
        for (std::size_t i = outputNameBytes; i < sizeof output; ++i)
            ASSERT_EQ(output[i], '#') << "written past the output buffer at byte " << i;
    }
}

// Folding must go by the letter ranges, not by a bit. In ASCII the two cases of a letter differ by
// 0x20, but so do '[' (0x5B) and '{' (0x7B), '@' and '`', '_' and 0x7F, and the bytes 0xE9 and
// 0xC9. Code that just set that bit would take these pairs for equal names.
TEST(OutputName, SameNameFoldsOnlyAToZ)
{
    const struct {
        const char* first;
        const char* second;
        bool equal;
    } cases[] = {
        {"A.DCL", "A.DCL", true},
        {"A.DCL", "a.dcl", true},
        {"Az.Zq", "aZ.zQ", true},
        {"A.DCL", "A.DCX", false},
        {"A.DCL", "A.DC", false},
        {"A.DC", "A.DCL", false},
        {"A.\xE9", "A.\xC9", false},
        {"A.[", "A.{", false},
        {"A.@", "A.`", false},
        {"A.^", "A.~", false},
        {"A.\\", "A.|", false},
        {"A._", "A.\x7F", false},
        {"", "", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.first) + " / " + test.second);
        EXPECT_EQ(namesEqualFolded(test.first, test.second), test.equal);
        // The swapped call catches a comparison that stops at the end of one argument: "A.DC" is a
        // prefix of "A.DCL", and must differ from it in both directions.
        EXPECT_EQ(namesEqualFolded(test.second, test.first), test.equal);
    }
}

// Three rules beyond plain globbing are held here. Letters A to Z match in either case; a final
// ".*" also matches a name with no dot, so "FOO.*" takes "FOO" but not "FOOBAR"; and '?' counts
// UTF-8 characters, not bytes.
TEST(Wildcards, PatternAgainstName)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"A.DCL", "A.DCL", true},
        {"A.DCL", "A.DCLX", false},
        {"A.DCLX", "A.DCL", false},
        {"A.DCL", "B.DCL", false},
        {"*.DCL", "A.DCL", true},
        {"*.DCL", "a.dcl", true},
        {"*.dcl", "A.DCL", true},
        {"*.DcL", "a.dCl", true},
        {"*.DCL", "A.DCL.BAK", false},
        {"*.DCL", "A.BAK.DCL", true},
        {"*DCL", "A.DCL", true},
        {"*.DCL", ".DCL", true},
        {"*.DCL", "DCL", false},
        {"*", "ANY.THING.AT.ALL", true},
        {"*", "NODOT", true},
        {"**", "X", true},
        {"A*", "A", true},
        {"*A", "A", true},
        {"*A", "BA", true},
        {"*A", "AB", false},
        {"A*A", "A", false},
        {"A*A", "AA", true},
        {"A*A", "ABBA", true},
        {"*A*B", "xAyAzB", true},
        {"*A*B", "xAyAzBc", false},
        {"*AB*AB", "ABxABxAB", true},
        {"?.DCL", "A.DCL", true},
        {"?.DCL", "AB.DCL", false},
        {"?.DCL", ".DCL", false},
        {"??", "A", false},
        {"??", "AB", true},
        {"???", "AB", false},
        {"?", ".", true},
        // '?' is one character: a UTF-8 sequence of two, three or four
        // bytes, or one byte that begins no valid sequence.
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"?.lsp", "\xC3\xA9.lsp", true},
        {"?", "\xE2\x82\xAC", true},
        {"?", "\xF0\x9F\x98\x80", true},
        {"??", "\xF0\x9F\x98\x80", false},
        {"?x", "\xC3\xA9x", true},
        {"x?", "x\xC3", true},
        {"??", "\xC3x", true},
        {"?", "\xC3x", false},
        {"???", "\xE9\xE9\xE9", true},
        {"??", "\xC0\xAF", true},
        {"?", "\xC0\xAF", false},
        {"???", "\xED\xA0\x80", true},
        {"?", "\xED\xA0\x80", false},
        {"?", "\xE0\x80\xAF", false},
        {"?", "\xF4\x90\x80\x80", false},
        {"??", "\xE2\x82", true},
        {"*?", "\xC3\xA9", true},
        {"*??", "\xC3\xA9", false},
        {"*?b", "a\xC3\xA9" "b", true},
        {"a*??", "a\xC3\xA9", false},
        {"*.DC?", "A.DCX", true},
        {"*.DC?", "A.DC", false},
        {"A?C", "A.C", true},
        {"*.*", "A.DCL", true},
        {"*.*", "NODOT", true},
        {"*.*", "A.B.C", true},
        {"A.*", "A", true},
        {"A.*", "A.", true},
        {"A.*", "A.B.C", true},
        {"A.*", "AB", false},
        {"FOO.*", "FOO", true},
        {"FOO.*", "FOOBAR", false},
        {"F*.*", "FOO", true},
        {"A*.*", "B", false},
        {"*.?", "A", false},
        {"*.?", "A.B", true},
        {"a", "A", true},
        {"Z", "z", true},
        {"\xE9", "\xC9", false},
        {"\xE9", "\xE9", true},
        {"[", "{", false},
        {"@", "`", false},
        {"^", "~", false},
        {"A", "*", false},
        {"A", "?", false},
        {"", "A", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string("pattern '") + test.pattern + "', name '" + test.name + "'");
        EXPECT_EQ(matchesPattern(test.pattern, test.name), test.matches);
    }
}

// Two ids are equal when their three members are, unless the last two are both zero. Such an id
// tells nothing, and taking it as a match would make unrelated files look like one.
TEST(FileIdentity, ANumberOfZeroIsNeverTheSameFile)
{
    // Some network servers give every file the number zero.
    EXPECT_FALSE(sameFileId(FileId{7, 0, 0}, FileId{7, 0, 0}));
    // One nonzero member of the last two is enough to make the number usable, as this line and the
    // next show for either of them.
    EXPECT_TRUE(sameFileId(FileId{7, 0, 1}, FileId{7, 0, 1}));
    EXPECT_TRUE(sameFileId(FileId{7, 1, 0}, FileId{7, 1, 0}));
    EXPECT_FALSE(sameFileId(FileId{7, 1, 5}, FileId{7, 2, 5}));
    // The same number under a different first member is a different file.
    EXPECT_FALSE(sameFileId(FileId{7, 0, 5}, FileId{8, 0, 5}));
}

// Fixture for findFiles. A call of search fills table, longNames, report and count, and the tests
// then look at these directly, so they describe the latest search only.
class FileSearch : public ::testing::Test {
protected:
    // Also the number of rows in longNames, so a test must not pass a larger slotCount to search.
    static constexpr unsigned slots = 500;
    static constexpr unsigned width = 81;

    // Runs findFiles and returns the names it stored, in table order. A slot that begins with NUL
    // marks a name too long for it; that name is then read from longNames at the same index.
    std::vector<std::string> search(const std::string& pattern, unsigned slotCount = slots, unsigned slotWidth = width)
    {
        // One slot more than the maximum is allocated, whatever slotCount is, so an entry written
        // past the last permitted slot lands in this memory and expectZeroFrom sees it.
        table.assign(static_cast<std::size_t>(slots + 1) * slotWidth, '\0');
        std::memset(longNames, 0, sizeof longNames);
        // Both flags start out true, so that a later check for false proves findFiles cleared them
        // and did not just leave them alone.
        report = FileSetReport{true, true, longNames};
        count = findFiles(pattern.c_str(), normalFilesOnly, table.data(), slotCount, slotWidth, report);
        std::vector<std::string> names;
        for (unsigned i = 0; i < count; ++i) {
            const char* slot = table.data() + static_cast<std::size_t>(i) * slotWidth;
            names.push_back(slot[0] != '\0' ? std::string(slot) : std::string(longNames[i]));
        }
        return names;
    }

    // Slots from first on to the end of what was handed over hold only zeros.
    void expectZeroFrom(unsigned first, unsigned slotWidth = width)
    {
        std::size_t start = static_cast<std::size_t>(first) * slotWidth;
        // Stray bytes count too, not just whole names: the search runs over every byte up to the
        // end of the vector.
        auto nonZero = std::find_if(table.begin() + static_cast<std::ptrdiff_t>(start), table.end(),
                                    [](char byte) { return byte != '\0'; });
        EXPECT_EQ(nonZero, table.end()) << "byte " << (nonZero - table.begin()) << " is not zero";
    }

    // Picks the matching names out of the directory listing without sorting them. The order of
    // entries depends on the file system, so a fixed list in a test would fail on some machines.
    std::vector<std::string> expectedOrder(const std::string& directory, const std::vector<std::string>& matching)
    {
        std::vector<std::string> ordered;
        for (const std::string& entry : listDirectory(directory))
            if (std::find(matching.begin(), matching.end(), entry) != matching.end())
                ordered.push_back(entry);
        return ordered;
    }

    ScratchDirectory scratch;
    std::vector<char> table;
    char longNames[slots][maxEntryName + 1];
    FileSetReport report{};
    unsigned count = 0;
};

// The pattern carries a directory but the stored names do not: they are compared with plain
// directory entries. "D.DCL.BAK" stays out because the pattern must reach the end of the name.
TEST_F(FileSearch, BareNamesInDirectoryOrder)
{
    for (const char* name : {"A.DCL", "b.dcl", "C.TXT", "D.DCL.BAK", "E.Dcl", "F.DCL", "G"})
        writeFile(scratch.file(name), "x");
    std::vector<std::string> found = search(scratch.path() + "/*.DCL");
    EXPECT_EQ(found, expectedOrder(scratch.path(), {"A.DCL", "b.dcl", "E.Dcl", "F.DCL"}));
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(report.moreThanSlots);
    EXPECT_FALSE(report.readFailed);
    expectZeroFrom(count);
}

TEST_F(FileSearch, CurrentDirectoryWithoutADirectoryPart)
{
    for (const char* name : {"A.DCL", "B.DCL", "C.TXT"})
        writeFile(scratch.file(name), "x");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The current directory belongs to the whole process. It is put back right after the search,
    // before the expectations, so that a failing one can't leave later tests in the scratch
    // directory.
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    std::vector<std::string> found = search("*.DCL");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(found, expectedOrder(scratch.path(), {"A.DCL", "B.DCL"}));
    expectZeroFrom(count);
}

// A symbolic link counts as what it finally leads to, but is matched by its own name: L.DCL is
// found through store.txt, which does not match the pattern itself.
TEST_F(FileSearch, OnlyRegularFilesCount)
{
    writeFile(scratch.file("R.DCL"), "x");
    writeFile(scratch.file("store.txt"), "x");
    ASSERT_EQ(mkdir(scratch.file("D.DCL").c_str(), 0755), 0);
    writeFile(scratch.file(".H.DCL"), "x");
    ASSERT_EQ(mkfifo(scratch.file("F.DCL").c_str(), 0644), 0);
    // Links that lead nowhere, to a directory, to a device or to themselves are passed over
    // quietly; they must not set readFailed.
    ASSERT_EQ(symlink("missing", scratch.file("X.DCL").c_str()), 0);
    ASSERT_EQ(symlink("D.DCL", scratch.file("LD.DCL").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", scratch.file("N.DCL").c_str()), 0);
    ASSERT_EQ(symlink("store.txt", scratch.file("L.DCL").c_str()), 0);
    ASSERT_EQ(symlink("L.DCL", scratch.file("LL.DCL").c_str()), 0);
    ASSERT_EQ(symlink("LOOP.DCL", scratch.file("LOOP.DCL").c_str()), 0);
    ASSERT_EQ(symlink("R.DCL", scratch.file(".HL.DCL").c_str()), 0);
    // A second hard link is an entry like the first. Both names are listed, as the search does not
    // compare file identities.
    ASSERT_EQ(link(scratch.file("R.DCL").c_str(), scratch.file("HARD.DCL").c_str()), 0);
    std::vector<std::string> found = search(scratch.path() + "/*.DCL");
    EXPECT_EQ(found, expectedOrder(scratch.path(), {"R.DCL", "L.DCL", "LL.DCL", "HARD.DCL"}));
    EXPECT_FALSE(report.readFailed);
    expectZeroFrom(count);
}

// Even a pattern that spells out the leading dot finds nothing, unlike in a shell, where ".*"
// shows hidden files.
TEST_F(FileSearch, DotFilesAreHiddenFromEveryPattern)
{
    writeFile(scratch.file(".A.DCL"), "x");
    writeFile(scratch.file(".profile"), "x");
    for (const char* pattern : {"*", "*.*", "?A.DCL", ".A.DCL", ".*"}) {
        SCOPED_TRACE(pattern);
        EXPECT_TRUE(search(scratch.path() + "/" + pattern).empty());
        EXPECT_EQ(count, 0u);
        expectZeroFrom(0);
    }
}

TEST_F(FileSearch, NothingFound)
{
    writeFile(scratch.file("A.TXT"), "x");
    // Neither a directory that can't be found nor a file in its place counts as a failed read:
    // these give the same result as a pattern without a match. The last pattern ends in a slash,
    // so nothing is left to match names against.
    const struct {
        const char* label;
        std::string pattern;
    } cases[] = {
        {"no match", scratch.path() + "/*.DCL"},
        {"a directory that does not exist", scratch.path() + "/nowhere/*.DCL"},
        {"a directory part that is a file", scratch.path() + "/A.TXT/*"},
        {"an empty pattern", scratch.path() + "/"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_TRUE(search(test.pattern).empty());
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(report.moreThanSlots);
        EXPECT_FALSE(report.readFailed);
        expectZeroFrom(0);
    }
}

// A full table alone is no overflow: three files in three slots leave moreThanSlots false, and
// only a fourth matching file sets it.
TEST_F(FileSearch, FullTableKeepsTheFirstInDirectoryOrder)
{
    const struct {
        const char* label;
        unsigned files;
        unsigned slotCount;
        bool more;
    } cases[] = {
        {"fewer files than slots", 2, 3, false},
        {"as many files as slots", 3, 3, false},
        {"one more file than slots", 4, 3, true},
        {"many more files than slots", 9, 3, true},
        {"a single slot", 5, 1, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // A fresh directory for each row, since files left from the row before would change both
        // the count and the order.
        ScratchDirectory directory;
        std::vector<std::string> names;
        for (unsigned i = 0; i < test.files; ++i) {
            names.push_back(std::to_string(i) + "F.DCL");
            writeFile(directory.file(names.back()), "x");
        }
        std::vector<std::string> order = expectedOrder(directory.path(), names);
        // With 9 files and 3 slots just the first three listed names are expected; min keeps
        // resize from adding empty names when there are fewer files than slots.
        order.resize(std::min<std::size_t>(order.size(), test.slotCount));
        EXPECT_EQ(search(directory.path() + "/*.DCL", test.slotCount), order);
        EXPECT_EQ(report.moreThanSlots, test.more);
        expectZeroFrom(count);
    }
}

TEST_F(FileSearch, NamesLongerThanASlotAreKeptWhole)
{
    // Slots of 8 bytes hold names of up to 7.
    const unsigned narrow = 8;
    // "ABC.DCL" has 7 bytes and fills a slot with its NUL; "ABCD.DCL" has 8 and is the shortest
    // kind that no longer fits.
    writeFile(scratch.file("ABC.DCL"), "x");
    writeFile(scratch.file("ABCD.DCL"), "x");
    // Exactly maxEntryName bytes, so with its NUL it takes up a whole row of longNames.
    const std::string longest = std::string(maxEntryName - 4, 'L') + ".DCL";
    writeFile(scratch.file(longest), "x");
    std::vector<std::string> order = expectedOrder(scratch.path(), {"ABC.DCL", "ABCD.DCL", longest});
    std::vector<std::string> found = search(scratch.path() + "/*.DCL", slots, narrow);
    EXPECT_EQ(found, order);
    ASSERT_EQ(count, 3u);
    for (unsigned i = 0; i < count; ++i) {
        SCOPED_TRACE(order[i]);
        const char* slot = table.data() + static_cast<std::size_t>(i) * narrow;
        if (order[i].size() < narrow) {
            EXPECT_EQ(std::string(slot), order[i]);
        } else {
            // The slot must stay entirely zero, as its first byte is what tells a reader to turn
            // to longNames.
            EXPECT_TRUE(std::all_of(slot, slot + narrow, [](char byte) { return byte == '\0'; }))
                << "a name too long for its slot was cut into it";
            EXPECT_EQ(std::string(longNames[i]), order[i]);
        }
    }
    expectZeroFrom(count, narrow);
}

TEST_F(FileSearch, FullSlotWidthName)
{
    // slimdlg's slots are 81 bytes: an 80-byte name fits with its NUL.
    const std::string eighty = std::string(76, 'N') + ".DCL";
    writeFile(scratch.file(eighty), "x");
    std::vector<std::string> found = search(scratch.path() + "/*.DCL");
    ASSERT_EQ(found, std::vector<std::string>{eighty});
    // Read from the slot itself: search would also have returned the name had it gone to
    // longNames, which would hide an error of one in the width.
    EXPECT_EQ(std::string(table.data()), eighty);
    expectZeroFrom(1);
}

} // namespace
