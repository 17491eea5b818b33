/*
 * Reads the cursor state and moves the cursor, each through register blocks handed to
 * callVideoService; setCursor falls back on getVideoState when it needs the active page.
 */
#include "console/video.h"

#include "platform/video_service.h"

void getVideoState(VideoState& state)
{
    VideoRegisters mode{};
    mode.ah = videoGetMode;
    callVideoService(mode);
    state.textColumns = mode.ah;
    state.activePage = static_cast<std::uint8_t>(mode.bh);

    VideoRegisters cursor{};
    cursor.ah = videoReadCursor;
    // The cursor is asked for by page, so the mode request must come first.
    cursor.bh = state.activePage;
    callVideoService(cursor);
    state.cursorRow = cursor.dh;
    state.cursorColumn = cursor.dl;
}

void setCursor(std::uint16_t row, std::uint16_t column, std::uint8_t page)
{
    if (page == activeVideoPage) {
        VideoState now;
        getVideoState(now);
        page = now.activePage;
    }
    VideoRegisters place{};
    place.ah = videoSetCursor;
    place.bh = page;
    place.dh = row;
    place.dl = column;
    callVideoService(place);
}
