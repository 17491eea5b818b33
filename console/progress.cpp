#include "console/progress.h"

#include "platform/video_service.h"
#include "text/text_input.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr long long notWhole = -1;

// The figure as printf's "%3.0f" gives it rounds to nearest, ties to even,
// as nearbyint does in the default rounding mode; so a whole number stands
// for the text, which is formatted by hand.
long long figureAt(std::int64_t count, std::int64_t whole)
{
    double percent = static_cast<double>(count) / static_cast<double>(whole) * 100.0;
    if (percent >= 0.0 && percent < 1e15)
        return static_cast<long long>(std::nearbyint(percent));
    return notWhole;
}

// value is figureAt(count, progress.whole).
void formatFigure(Progress& progress, std::int64_t count, long long value)
{
    if (value == notWhole) {
        double percent = static_cast<double>(count) / static_cast<double>(progress.whole) * 100.0;
        int length = std::snprintf(progress.text, sizeof progress.text, progressTexts.figure, percent);
        progress.length = length < 0 ? 0 : static_cast<std::size_t>(length);
        return;
    }
    if (value < 1000) {
        // Every figure up to the whole and a good way past it: three
        // places, blank where a digit would lead with a nought.
        auto units = static_cast<unsigned>(value);
        progress.text[0] = units >= 100 ? static_cast<char>('0' + units / 100) : ' ';
        progress.text[1] = units >= 10 ? static_cast<char>('0' + units / 10 % 10) : ' ';
        progress.text[2] = static_cast<char>('0' + units % 10);
        progress.length = 3;
        return;
    }
    char digits[24];
    std::size_t count10 = 0;
    do {
        digits[count10++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    std::size_t at = 0;
    while (count10 + at < 3)
        progress.text[at++] = ' ';
    while (count10 > 0)
        progress.text[at++] = digits[--count10];
    progress.length = at;
}

// The smallest count above count at which the figure differs: the figure
// never falls as the count grows, so it is found by doubling, then halving.
// Mostly the figure's next half, worked back to a count, lands next to it:
// a few figures on either side of that count tell it.
// value is figureAt(count, whole): each figure costs a division.
std::int64_t nextFigureChange(std::int64_t count, std::int64_t whole, long long value)
{
    if (value == notWhole)
        return INT64_MAX;
    double estimate = (static_cast<double>(value) + 0.5) * static_cast<double>(whole) * 0.01;
    if (estimate > static_cast<double>(count) && estimate < 0x1p52) {
        auto near = static_cast<std::int64_t>(estimate);
        if (near <= count)
            near = count + 1;
        // Within a count of two either way: near stands just past the last
        // count of this figure when the one before it still has it.
        for (int tries = 0; tries < 4; ++tries) {
            if (figureAt(near, whole) == value)
                ++near;
            else if (near - 1 > count && figureAt(near - 1, whole) != value)
                --near;
            else
                return near;
        }
    }
    std::int64_t step = 1;
    while (figureAt(count + step, whole) == value) {
        if (step > INT64_MAX / 4 - count)
            return INT64_MAX;
        step *= 2;
    }
    std::int64_t same = count + step / 2;
    std::int64_t differs = count + step;
    while (differs - same > 1) {
        std::int64_t middle = same + (differs - same) / 2;
        if (figureAt(middle, whole) == value)
            same = middle;
        else
            differs = middle;
    }
    return differs;
}

// The report's figure as printf's "%3.1f" gives it, worked out exactly:
// the value is a whole mantissa times a power of two, so its tenths and
// what is left below them are whole numbers too, and the tenths round to
// nearest, ties to even, as printf rounds in the default rounding mode.
// The double is taken apart by its bits (IEEE 754), with no call to the
// maths library, which would be one more library to load for every run.
// False, with nothing written, for a value too large for that.
bool formatTenths(double value, char* text)
{
    if (!(value < 1e15 && value > -1e15))
        return false;
    auto bits = std::bit_cast<std::uint64_t>(value);
    auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0)
        mantissa |= std::uint64_t{1} << 52;
    // |value| = mantissa * 2^-shift; below 1e15 the shift is at least 3.
    int shift = biased == 0 ? 1074 : 1075 - biased;
    std::uint64_t tenths = 0;
    if (shift < 64) {
        std::uint64_t scaled = mantissa * 10;   // below 2^57
        tenths = scaled >> shift;
        std::uint64_t below = scaled & ((std::uint64_t{1} << shift) - 1);
        std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (below > half || (below == half && (tenths & 1) != 0))
            ++tenths;
    }
    // Else below 2^-11: not a twentieth, so no tenth at all.
    char digits[24];
    std::size_t count = 0;
    digits[count++] = static_cast<char>('0' + tenths % 10);
    digits[count++] = '.';
    std::uint64_t units = tenths / 10;
    do {
        digits[count++] = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units > 0);
    std::size_t at = 0;
    if ((bits >> 63) != 0)
        text[at++] = '-';
    while (count > 0)
        text[at++] = digits[--count];
    text[at] = '\0';
    return true;
}

} // namespace

void startProgress(Progress& progress, std::int64_t whole)
{
    printBytes(progressTexts.percentSign, 1);
    progress = Progress{};
    getVideoState(progress.place);
    progress.onScreen = screenTrackingActive();
    progress.whole = whole;
}

void growProgressWhole(Progress& progress, std::int64_t whole)
{
    if (whole <= progress.whole)
        return;
    progress.whole = whole;
    // Worked out afresh at the next figure, against the new size.
    progress.nextChange = 0;
}

void showProgressSlow(Progress& progress, std::int64_t count)
{
    if (count >= progress.nextChange) {
        long long value = figureAt(count, progress.whole);
        formatFigure(progress, count, value);
        progress.nextChange = nextFigureChange(count, progress.whole, value);
        progress.changed = true;
    }
    if (progress.onScreen) {
        if (!progress.changed)
            return;
        setCursor(progress.place.cursorRow, progress.place.cursorColumn, activeVideoPage);
    }
    progress.changed = false;
    printBytes(progress.text, progress.length);
}

void showReduction(const Progress& progress, std::int64_t outputSize, bool closed)
{
    // The report starts on the blank before the percent sign, two places
    // back along the screen: on an earlier row when the sign took the first
    // or the last column.
    std::uint16_t row = progress.place.cursorRow;
    int back = progress.place.cursorColumn - 2;
    if (progress.onScreen && progress.place.textColumns > 0) {
        while (back < 0) {
            back += progress.place.textColumns;
            --row;
        }
    }
    setCursor(row, static_cast<std::uint16_t>(back), activeVideoPage);
    double whole = static_cast<double>(progress.whole);
    double reduced = progress.whole == 0 ? 0.0 : 100.0 - static_cast<double>(outputSize) / whole * 100.0;
    const char* format = closed ? progressTexts.reduction : progressTexts.reductionOpen;
    char figure[24];
    if (formatTenths(reduced, figure)) {
        const char* texts[] = {figure};
        printTexts(format, texts, 1);
    } else {
        printFormat(format, reduced);
    }
}
