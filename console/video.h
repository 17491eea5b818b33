// Video state and cursor placement, through the video service.
//
// The compaction pass takes one snapshot where the progress figure goes and
// puts the cursor back there before every rewrite.
#pragma once

#include <cstdint>

// Rows and columns are kept in 16 bits: a Windows console buffer has
// thousands of rows and may be wider than 255 columns.
// The mode request's answer and the cursor shape are not kept: nothing reads
// them.
struct VideoState {
    std::uint16_t textColumns;
    std::uint8_t activePage;
    std::uint16_t cursorRow;
    std::uint16_t cursorColumn;
};

// The page value that means "the page active at the time of the call".
constexpr std::uint8_t activeVideoPage = 0xFE;

// Fills state whole: the columns and active page from the mode request, then
// the cursor of the page it reports as active.
void getVideoState(VideoState& state);

// Places the cursor; the next byte printed shows at row, column. Row and
// column reach the video service unchanged. With page activeVideoPage it
// takes a snapshot of its own first to learn the active page.
void setCursor(std::uint16_t row, std::uint16_t column, std::uint8_t page);
