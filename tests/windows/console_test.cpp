// The video service on a Windows console, with the two console calls faked:
// a console of 300 columns whose cursor sits on row 300 and beyond. Rows and
// columns must pass in 16 bits both ways (8 bits would send row 300 to 44),
// and the report must land two columns before the remembered place, on the
// row above when the console wrapped at once after the percent sign.

#include "console/progress.h"
#include "console/video.h"
#include "platform/video_service.h"
#include "platform/windows_console.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct FakeConsole {
    bool present;
    ConsolePlace place;
    std::vector<std::pair<unsigned, unsigned>> moves;   // row, column
};

FakeConsole fake{true, {300, 300, 40}, {}};

void resetConsole(unsigned columns, unsigned row, unsigned column)
{
    fake = FakeConsole{true, {columns, row, column}, {}};
}

} // namespace

bool readConsolePlace(ConsolePlace& place)
{
    if (fake.present)
        place = fake.place;
    return fake.present;
}

void moveConsoleCursor(unsigned row, unsigned column)
{
    fake.moves.emplace_back(row, column);
    fake.place.row = row;
    fake.place.column = column;
}

namespace {

TEST(WindowsConsole, VideoStateKeepsRowsAndColumnsPast255)
{
    const struct {
        const char* label;
        unsigned columns;
        unsigned row;
        unsigned column;
    } cases[] = {
        {"row 300, width 300", 300, 300, 40},
        {"row 300, last column of 300", 300, 300, 299},
        {"row 9000 of a tall buffer, 80 columns", 80, 9000, 27},
        {"row 255, column 255", 300, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        resetConsole(c.columns, c.row, c.column);
        VideoState state{};
        getVideoState(state);
        EXPECT_EQ(state.textColumns, c.columns);
        VideoRegisters mode{};
        mode.ah = videoGetMode;
        callVideoService(mode);
        EXPECT_EQ(mode.al, 3) << "the console answers as a colour text mode";
        EXPECT_EQ(state.activePage, 0);
        EXPECT_EQ(state.cursorRow, c.row);
        EXPECT_EQ(state.cursorColumn, c.column);

        setCursor(state.cursorRow, state.cursorColumn, activeVideoPage);
        ASSERT_EQ(fake.moves.size(), 1u);
        EXPECT_EQ(fake.moves[0], std::make_pair(c.row, c.column));
    }
}

TEST(WindowsConsole, ReportStartsTwoColumnsBeforeTheRememberedPlace)
{
    // The console wraps as soon as its last column is written: a percent
    // sign in the last column leaves the cursor at column 0 of the next row.
    const struct {
        const char* label;
        unsigned row;
        unsigned column;   // remembered, just after the percent sign
        std::pair<unsigned, unsigned> reportAt;
    } cases[] = {
        {"mid row", 300, 40, {300, 38}},
        {"percent sign in the last column", 301, 0, {300, 298}},
        {"percent sign in the first column", 301, 1, {300, 299}},
        {"row 256, percent sign in the last column", 256, 0, {255, 298}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        resetConsole(300, c.row, c.column);
        Progress progress{};
        getVideoState(progress.place);
        progress.onScreen = true;
        progress.whole = 100;
        fake.moves.clear();

        showReduction(progress, 50);

        ASSERT_EQ(fake.moves.size(), 1u);
        EXPECT_EQ(fake.moves[0], c.reportAt);
    }
}

TEST(WindowsConsole, NothingMovesWithoutAConsole)
{
    resetConsole(300, 300, 40);
    fake.present = false;
    VideoState state{};
    getVideoState(state);
    EXPECT_EQ(state.cursorRow, 0);
    EXPECT_EQ(state.cursorColumn, 0);
    setCursor(5, 5, activeVideoPage);
    EXPECT_TRUE(fake.moves.empty());
}

} // namespace
