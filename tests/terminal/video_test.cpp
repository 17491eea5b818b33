// getVideoState and setCursor against a recording video service: which
// requests they make, in which order, with which registers, and how the
// answers land in a VideoState.

#include "console/video.h"
#include "platform/video_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A register the service does not answer in a request gets this, so a value
// taken from the wrong request shows.
constexpr std::uint8_t unanswered = 0xEE;

struct RecordingService {
    std::vector<VideoRegisters> requests; // each request as it came in
    std::uint8_t columns;
    std::uint8_t mode;
    std::uint8_t activePage;
};

RecordingService service;

void resetService(std::uint8_t activePage)
{
    service.requests.clear();
    service.columns = 132;
    service.mode = 0x07;
    service.activePage = activePage;
}

// Every page has a cursor of its own, so reading the wrong page shows.
std::uint8_t cursorTopOf(std::uint8_t page) { return static_cast<std::uint8_t>(0x10 + page); }
std::uint8_t cursorBottomOf(std::uint8_t page) { return static_cast<std::uint8_t>(0x20 + page); }
std::uint8_t cursorRowOf(std::uint8_t page) { return static_cast<std::uint8_t>(0x30 + page); }
std::uint8_t cursorColumnOf(std::uint8_t page) { return static_cast<std::uint8_t>(0x50 + page); }

} // namespace

void callVideoService(VideoRegisters& registers)
{
    service.requests.push_back(registers);
    switch (registers.ah) {
    case videoGetMode:
        registers.ah = service.columns;
        registers.al = service.mode;
        registers.bh = service.activePage;
        registers.ch = registers.cl = registers.dh = registers.dl = unanswered;
        break;
    case videoReadCursor:
        registers.ch = cursorTopOf(registers.bh);
        registers.cl = cursorBottomOf(registers.bh);
        registers.dh = cursorRowOf(registers.bh);
        registers.dl = cursorColumnOf(registers.bh);
        registers.ah = registers.al = unanswered;
        break;
    default:
        registers.ah = registers.al = registers.ch = registers.cl = unanswered;
        break;
    }
}

namespace {

std::vector<std::uint8_t> requestCodes()
{
    std::vector<std::uint8_t> codes;
    for (const VideoRegisters& request : service.requests)
        codes.push_back(request.ah);
    return codes;
}

TEST(VideoState, ComesFromTheModeRequestAndTheActivePagesCursor)
{
    const std::uint8_t pages[] = {0, 3, 7};
    for (std::uint8_t page : pages) {
        SCOPED_TRACE(testing::Message() << "active page " << int(page));
        resetService(page);
        VideoState state;
        state.textColumns = state.activePage = 0xAA;
        state.cursorRow = state.cursorColumn = 0xAA;

        getVideoState(state);

        ASSERT_EQ(requestCodes(), (std::vector<std::uint8_t>{videoGetMode, videoReadCursor}));
        EXPECT_EQ(service.requests[1].bh, page) << "the cursor is read on the page the mode request named";
        EXPECT_EQ(state.textColumns, 132);
        EXPECT_EQ(state.activePage, page);
        EXPECT_EQ(state.cursorRow, cursorRowOf(page));
        EXPECT_EQ(state.cursorColumn, cursorColumnOf(page));
    }
}

TEST(VideoState, SetCursorOnTheActivePageAsksWhichPageThatIs)
{
    struct Case {
        const char* label;
        std::uint8_t activePage;
        std::uint8_t row;
        std::uint8_t column;
    };
    const Case cases[] = {
        {"page 0 active, top left", 0, 0, 0},
        {"page 3 active", 3, 12, 40},
        {"page 7 active, bottom right", 7, 24, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        resetService(c.activePage);

        setCursor(c.row, c.column, activeVideoPage);

        ASSERT_EQ(requestCodes(), (std::vector<std::uint8_t>{videoGetMode, videoReadCursor, videoSetCursor}));
        EXPECT_EQ(service.requests[1].bh, c.activePage);
        EXPECT_EQ(service.requests[2].bh, c.activePage);
        EXPECT_EQ(service.requests[2].dh, c.row);
        EXPECT_EQ(service.requests[2].dl, c.column);
    }
}

TEST(VideoState, SetCursorOnAGivenPageMakesOnlyThePlacingRequest)
{
    // The service reports page 3 as active, so a page taken from it instead
    // of the one given shows.
    const std::uint8_t pages[] = {0, 1, 3, 7, 0xFD, 0xFF};
    for (std::uint8_t page : pages) {
        SCOPED_TRACE(testing::Message() << "page " << int(page));
        resetService(3);

        setCursor(9, 33, page);

        ASSERT_EQ(requestCodes(), (std::vector<std::uint8_t>{videoSetCursor}));
        EXPECT_EQ(service.requests[0].bh, page);
        EXPECT_EQ(service.requests[0].dh, 9);
        EXPECT_EQ(service.requests[0].dl, 33);
    }
}

TEST(VideoState, RowAndColumnReachTheServiceUnchanged)
{
    // A column of 0 or 1 moved two to the left wraps to 254 or 255; nothing
    // on the way may clamp it to the screen.
    struct Case {
        const char* label;
        std::uint8_t row;
        std::uint8_t column;
    };
    const Case cases[] = {
        {"column 254", 5, 254},
        {"column 255", 5, 255},
        {"row 254", 254, 10},
        {"row 255", 255, 10},
        {"both 255", 255, 255},
        {"row 255, column 0", 255, 0},
        {"row 0, column 254", 0, 254},
    };
    const std::uint8_t pages[] = {activeVideoPage, 0, 3};
    for (const Case& c : cases) {
        for (std::uint8_t page : pages) {
            SCOPED_TRACE(testing::Message() << c.label << ", page " << int(page));
            resetService(3);

            setCursor(c.row, c.column, page);

            ASSERT_FALSE(service.requests.empty());
            const VideoRegisters& placing = service.requests.back();
            EXPECT_EQ(placing.ah, videoSetCursor);
            EXPECT_EQ(placing.dh, c.row);
            EXPECT_EQ(placing.dl, c.column);
        }
    }
}

} // namespace
