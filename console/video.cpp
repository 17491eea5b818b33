#include "console/video.h"

#include "platform/video_service.h"

void getVideoState(VideoState& state)
{
    VideoRegisters mode{};
    mode.ah = videoGetMode;
    callVideoService(mode);
    state.textColumns = mode.ah;
    state.videoMode = mode.al;
    state.activePage = mode.bh;

    VideoRegisters cursor{};
    cursor.ah = videoReadCursor;
    cursor.bh = state.activePage;
    callVideoService(cursor);
    state.cursorTop = cursor.ch;
    state.cursorBottom = cursor.cl;
    state.cursorRow = cursor.dh;
    state.cursorColumn = cursor.dl;
}

void setCursor(std::uint8_t row, std::uint8_t column, std::uint8_t page)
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
