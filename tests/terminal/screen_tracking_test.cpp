// Where the terminal shows the next byte, worked out from the bytes printed,
// and the control bytes that bring the cursor back to a place.

#include "text/display_width.h"
#include "text/screen_tracking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the arithmetic that follows a terminal's cursor through printed bytes and brings it back,
// and beside it the escaping of names and the column widths of characters. trackPrinted advances a
// ScreenPosition, nextPrintPlace turns that into the place where the next byte shows, and
// placeCursor writes the moves to a wanted place and updates the same position. The last test
// chains all three, as a figure rewritten in place needs them. Most cases are table rows, each
// traced by its label.
struct Place {
    unsigned row;
    unsigned column;
};

Place nextPlaceOf(const ScreenPosition& screen)
{
    // Starting from the largest unsigned values makes a coordinate that nextPrintPlace left unset
    // fail the comparisons.
    Place place{~0u, ~0u};
    nextPrintPlace(screen, place.row, place.column);
    return place;
}

void expectPosition(const ScreenPosition& actual, const ScreenPosition& expected)
{
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.row, expected.row);
    EXPECT_EQ(actual.column, expected.column);
    EXPECT_EQ(actual.wrapPending, expected.wrapPending);
}

// Spells control bytes as names, so a failed comparison prints readable text instead of moving the
// cursor of the terminal that shows it: a carriage return followed by the sequence for three
// columns right reads CRESC[3C.
std::string shown(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == '\x1b')
            text += "ESC";
        else if (byte == '\r')
            text += "CR";
        else if (byte == '\n')
            text += "LF";
        else
            text += static_cast<char>(byte);
    }
    return text;
}

TEST(ScreenTracking, PrintedBytesMoveThePosition)
{
    struct Case {
        const char* label;
        // The values are width, row, column and wrapPending, in that order, with rows and columns
        // counted from 0.
        ScreenPosition start;
        std::string printed;
        ScreenPosition expected;
        // Differs from the cursor in expected while a wrap is pending: on 10 columns the cursor
        // stays at row 0, column 9, but the next byte shows at row 1, column 0.
        Place next;
    };
    // Ten letters on 4 columns fill rows 0 and 1 and leave two on row 2, so the cursor ends at
    // column 2. On one column each letter fills its row, so after three the cursor waits on row 2
    // and the next byte belongs to row 3.
    const Case cases[] = {
        {"nothing printed", {10, 0, 0, false}, "", {10, 0, 0, false}, {0, 0}},
        {"plain text", {10, 0, 0, false}, "abc", {10, 0, 3, false}, {0, 3}},
        {"one short of the width", {10, 0, 0, false}, "abcdefghi", {10, 0, 9, false}, {0, 9}},
        // The terminal keeps the cursor in the last column until the next
        // byte comes, so the row does not change yet.
        {"a line exactly as wide as the terminal", {10, 0, 0, false}, "abcdefghij", {10, 0, 9, true}, {1, 0}},
        {"the byte after a full row wraps", {10, 0, 0, false}, "abcdefghijk", {10, 1, 1, false}, {1, 1}},
        {"a wrap in the middle of the text", {4, 0, 0, false}, "abcdefghij", {4, 2, 2, false}, {2, 2}},
        {"two full rows", {4, 0, 0, false}, "abcdefgh", {4, 1, 3, true}, {2, 0}},
        {"a line feed", {10, 0, 0, false}, "ab\ncd", {10, 1, 2, false}, {1, 2}},
        {"line feeds alone", {10, 0, 0, false}, "\n\n\n", {10, 3, 0, false}, {3, 0}},
        // The line feed ends the deferred wrap: one new row, not two.
        {"a line feed after a full row", {4, 0, 0, false}, "abcd\nef", {4, 1, 2, false}, {1, 2}},
        {"a terminal one column wide", {1, 0, 0, false}, "abc", {1, 2, 0, true}, {3, 0}},
        {"from the middle of a row up to its end", {10, 5, 7, false}, "xyz", {10, 5, 9, true}, {6, 0}},
        {"a pending wrap carried in", {10, 2, 9, true}, "x", {10, 3, 1, false}, {3, 1}},
        {"a pending wrap ended by a line feed", {10, 2, 9, true}, "\n", {10, 3, 0, false}, {3, 0}},
        {"the widest tracked terminal", {255, 0, 0, false}, std::string(256, 'a'), {255, 1, 1, false}, {1, 1}},
        {"rows go on past 255", {10, 255, 4, false}, "\nab", {10, 256, 2, false}, {256, 2}},
        // UTF-8: columns, not bytes.
        {"a two-byte letter takes one column", {10, 0, 0, false}, "caf\xc3\xa9", {10, 0, 4, false}, {0, 4}},
        {"a wide character takes two", {10, 0, 0, false}, "\xe6\x97\xa5\xe6\x9c\xac", {10, 0, 4, false}, {0, 4}},
        {"a combining mark takes none", {10, 0, 0, false}, "e\xcc\x81x", {10, 0, 2, false}, {0, 2}},
        {"a byte that is no UTF-8 takes one", {10, 0, 0, false}, "a\xff\xc3", {10, 0, 3, false}, {0, 3}},
        {"a wide character in the last two columns", {4, 0, 2, false}, "\xe6\x97\xa5", {4, 0, 3, true}, {1, 0}},
        // The terminal leaves the last column empty and starts a new row.
        {"a wide character that does not fit in the last column", {4, 0, 3, false}, "\xe6\x97\xa5",
         {4, 1, 2, false}, {1, 2}},
        {"a wide character after a pending wrap", {4, 0, 3, true}, "\xe6\x97\xa5", {4, 1, 2, false}, {1, 2}},
        {"a four-byte wide character", {10, 0, 0, false}, "\xf0\xa0\x80\x80", {10, 0, 2, false}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScreenPosition screen = c.start;

        trackPrinted(screen, c.printed.data(), c.printed.size());

        expectPosition(screen, c.expected);
        Place next = nextPlaceOf(screen);
        EXPECT_EQ(next.row, c.next.row);
        EXPECT_EQ(next.column, c.next.column);
    }
}

// Control bytes, DEL, the C1 controls and bytes that are not valid UTF-8 turn into a backslash and
// three octal digits, one group per byte; 0xe9 becomes \351, as 3*64 + 5*8 + 1 is 233. A sequence
// that is cut, overlong, a surrogate or beyond Unicode's range is escaped byte by byte, while
// valid printable characters pass unchanged.
TEST(TerminalText, NamesAreEscapedWhereTheyWouldDriveATerminal)
{
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // joined, the 1 or b that follows would become part of the escape.
    const struct {
        const char* label;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain ASCII", "box.dcl", "box.dcl"},
        {"a backslash stays", "a\\b.dcl", "a\\b.dcl"},
        {"escape sequences", "x\x1b[2J\x1b[Hy", "x\\033[2J\\033[Hy"},
        {"a tab, a line feed, a carriage return", "a\tb\nc\rd", "a\\011b\\012c\\015d"},
        {"the first and last control bytes", "\x01\x1f", "\\001\\037"},
        {"DEL", "a\x7f", "a\\177"},
        {"a Latin-1 byte", "caf\xe9", "caf\\351"},
        {"0xFF", "\xff", "\\377"},
        {"a C1 control as UTF-8, both bytes", "a\xc2\x9b" "1m", "a\\302\\2331m"},
        {"the last C1 control", "\xc2\x9f", "\\302\\237"},
        {"the first character after the C1 controls", "\xc2\xa0", "\xc2\xa0"},
        {"two-byte letters", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"wide characters", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"a four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a stray continuation byte", "a\x80" "b", "a\\200b"},
        {"a cut sequence at the end", "a\xe6\x97", "a\\346\\227"},
        {"a cut sequence before a letter", "\xe6\x97z", "\\346\\227z"},
        {"an overlong slash", "\xc0\xaf", "\\300\\257"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\\340\\200\\257"},
        {"a surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // The filler lets the check of shown[length] below notice a terminator that was never
        // written within the buffer.
        std::string shown(escapedBytes(test.name.size()), '?');
        std::size_t length = escapeForTerminal(test.name.c_str(), shown.data());
        // The returned length leaves out the terminator, which must sit right behind the text.
        EXPECT_EQ(shown.substr(0, length), test.shown);
        EXPECT_EQ(shown[length], '\0');
    }
}

TEST(TerminalText, ColumnsOfCharacters)
{
    const struct {
        const char* label;
        // A char32_t holds one whole code point, as the cases beyond U+FFFF need.
        char32_t character;
        unsigned columns;
    } cases[] = {
        {"a letter", U'a', 1},
        {"a Latin letter with accent", U'\u00e9', 1},
        {"a combining acute accent", U'\u0301', 0},
        {"a zero width space", U'\u200b', 0},
        {"a Hangul vowel that joins a syllable", U'\u1161', 0},
        {"a Hangul leading consonant", U'\u1100', 2},
        {"a CJK ideograph", U'\u65e5', 2},
        {"a Hangul syllable", U'\uac00', 2},
        {"a fullwidth letter", U'\uff21', 2},
        {"a halfwidth katakana", U'\uff76', 1},
        {"an emoji", U'\U0001f600', 2},
        {"an ideograph of the second plane", U'\U00020000', 2},
        {"a Greek letter", U'\u03b1', 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(displayWidth(test.character), test.columns);
    }
}

TEST(ScreenTracking, PrintingInPiecesEndsWhereOnePrintEnds)
{
    // Output reaches the tracking print by print, so a split between any two
    // bytes, even inside a pending wrap, must not change where it ends.
    const std::string text = "Compressing A.DCL to A.DCX %\n 26 58\n\nabcdefghijklmnop";
    // The first line has 28 characters, so at widths 1, 4, 7 and 28 it ends exactly in the last
    // column and its line feed arrives with a wrap pending; at 10 it ends partway along a row.
    const unsigned widths[] = {1, 4, 7, 10, 28};
    for (unsigned width : widths) {
        ScreenPosition whole{width, 0, 0, false};
        trackPrinted(whole, text.data(), text.size());
        // Both ends are included, so one of the pieces is empty there, and printing nothing must
        // leave the position alone, a pending wrap included.
        for (std::size_t split = 0; split <= text.size(); ++split) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", split at " << split);
            ScreenPosition pieces{width, 0, 0, false};
            trackPrinted(pieces, text.data(), split);
            trackPrinted(pieces, text.data() + split, text.size() - split);
            expectPosition(pieces, whole);
        }
    }
}

// The moves come in a fixed order: a carriage return, then the rows, then the columns counted from
// column 0. Going from column 2 to column 6 therefore sends a move of 6, not 4. Nothing is sent
// when the next byte would already show at the target.
TEST(ScreenTracking, PlacingTheCursorUsesRelativeMovesOnly)
{
    struct Case {
        const char* label;
        ScreenPosition start;
        Place target;
        std::string moves;
        // Where no move is sent this equals start, pending wrap and all; where moves are sent, the
        // wrap is no longer pending.
        ScreenPosition after;
    };
    // Rows are compared modulo 256: from row 300 to target 44 there is no row to cross, as 300 -
    // 256 is 44, and the tracked row stays 300. With a wrap pending, rows count from the one the
    // cursor sits on, so reaching row 2 from row 0 takes two line feeds although the next byte
    // would already show on row 1.
    const Case cases[] = {
        {"already the next print place", {10, 0, 5, false}, {0, 5}, "", {10, 0, 5, false}},
        // The cursor waits in the last column, but the next byte shows at
        // the start of the next row, which is where it is wanted.
        {"already there behind a pending wrap", {10, 0, 9, true}, {1, 0}, "", {10, 0, 9, true}},
        {"back to the start of the row", {10, 0, 6, false}, {0, 0}, "\r", {10, 0, 0, false}},
        {"back on the same row", {10, 0, 7, false}, {0, 3}, "\r\x1b[3C", {10, 0, 3, false}},
        {"forward on the same row", {10, 0, 2, false}, {0, 6}, "\r\x1b[6C", {10, 0, 6, false}},
        {"back across a row boundary", {10, 1, 2, false}, {0, 8}, "\r\x1b[1A\x1b[8C", {10, 0, 8, false}},
        {"back three rows to column 0", {10, 3, 4, false}, {0, 0}, "\r\x1b[3A", {10, 0, 0, false}},
        // While a wrap is pending the cursor still sits on the row it waits
        // on: that row is reached without going up.
        {"pending wrap, back on its own row", {10, 0, 9, true}, {0, 2}, "\r\x1b[2C", {10, 0, 2, false}},
        {"pending wrap, onto the last column itself", {10, 0, 9, true}, {0, 9}, "\r\x1b[9C", {10, 0, 9, false}},
        {"pending wrap, one row up", {10, 1, 9, true}, {0, 1}, "\r\x1b[1A\x1b[1C", {10, 0, 1, false}},
        {"down two rows", {10, 0, 3, false}, {2, 1}, "\r\n\n\x1b[1C", {10, 2, 1, false}},
        {"pending wrap, down to the row after next", {10, 0, 9, true}, {2, 0}, "\r\n\n", {10, 2, 0, false}},
        {"from a wrapped figure back to the blank before the percent sign", {28, 5, 3, false}, {4, 26},
         "\r\x1b[1A\x1b[26C", {28, 4, 26, false}},
        // The pass holds rows in 8 bits, so row 44 is row 300 seen through
        // the video fields.
        {"the same row 256 rows on", {80, 300, 5, false}, {300 - 256, 2}, "\r\x1b[2C", {80, 300, 2, false}},
        {"one row up across row 256", {80, 256, 4, false}, {255, 4}, "\r\x1b[1A\x1b[4C", {80, 255, 4, false}},
        {"a long way up", {80, 127, 0, false}, {0, 0}, "\r\x1b[127A", {80, 0, 0, false}},
        {"to the last column of the widest tracked terminal", {255, 0, 3, false}, {0, 254}, "\r\x1b[254C",
         {255, 0, 254, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScreenPosition screen = c.start;
        char out[160];

        std::size_t length = placeCursor(screen, c.target.row, c.target.column, out);

        // A failure must end the test here, since the next line reads length bytes out of the
        // buffer.
        ASSERT_LE(length, sizeof out);
        EXPECT_EQ(shown(std::string(out, length)), shown(c.moves));
        expectPosition(screen, c.after);
        Place next = nextPlaceOf(screen);
        // The tracked row keeps its full value while the target may hold just the low 8 bits, so
        // both are reduced before comparing.
        EXPECT_EQ(next.row % 256, c.target.row % 256);
        EXPECT_EQ(next.column, c.target.column);
    }
}

// Each round places the cursor, checks the place and prints a figure, with screen carried over so
// that the next round has to come back from wherever the figure ended.
TEST(ScreenTracking, PrintingAfterAPlacedCursorGoesOnFromThere)
{
    // The figure is written at the remembered place over and over; each
    // rewrite must start where the first one did.
    struct Case {
        const char* label;
        unsigned width;
        std::string before; // printed up to the remembered place
    };
    // The leading line feed puts the text on row 1. At 80 columns the remembered place is row 1,
    // column 28; at 28 columns the row is full, so it is row 2, column 0. At 30 columns a figure
    // takes the last two columns and one on the next row, so the way back goes up a row. On one
    // column the 28 characters take rows 1 to 28 and the place is row 29.
    const Case cases[] = {
        {"the figure on the row of the percent sign", 80, "\nCompressing A.DCL to A.DCX %"},
        {"the percent sign in the last column", 28, "\nCompressing A.DCL to A.DCX %"},
        {"the figure wraps", 30, "\nCompressing A.DCL to A.DCX %"},
        {"a one-column terminal", 1, "\nCompressing A.DCL to A.DCX %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScreenPosition screen{c.width, 0, 0, false};
        trackPrinted(screen, c.before.data(), c.before.size());
        // Remembering where the next byte shows, not where the cursor sits, settles a pending wrap
        // as the start of the following row.
        Place remembered = nextPlaceOf(screen);
        const char* figures[] = {"  0", " 26", " 58", "100"};
        for (const char* figure : figures) {
            SCOPED_TRACE(figure);
            char out[160];
            std::size_t length = placeCursor(screen, remembered.row, remembered.column, out);
            ASSERT_LE(length, sizeof out);
            Place placed = nextPlaceOf(screen);
            // These rows stay far below 256, so they can be compared whole.
            EXPECT_EQ(placed.row, remembered.row);
            EXPECT_EQ(placed.column, remembered.column);
            // Each figure is padded to three characters, so every rewrite covers all of the one
            // before.
            trackPrinted(screen, figure, 3);
        }
    }
}

} // namespace
