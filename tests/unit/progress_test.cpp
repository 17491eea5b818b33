// The progress line's figures and report, formatted by hand, against what
// printf makes of the same value: the figures "%3.0f" of every count of a
// file, the report "%3.1f" of the reduction.
#include "console/progress.h"

#include "platform/standard_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the calls print, caught.
template <typename Calls>
std::string printedBy(std::size_t room, Calls calls)
{
    std::vector<char> bytes(room);
    flushStandardOutput();
    CaughtOutput caught{bytes.data(), bytes.size(), 0};
    catchStandardOutput(&caught);
    calls();
    flushStandardOutput();
    catchStandardOutput(nullptr);
    EXPECT_LT(caught.length, room) << "more printed than caught";
    return std::string(bytes.data(), caught.length);
}

std::string printfReport(std::int64_t whole, std::int64_t outputSize)
{
    double reduced = whole == 0 ? 0.0 : 100.0 - static_cast<double>(outputSize) / static_cast<double>(whole) * 100.0;
    char text[64];
    std::snprintf(text, sizeof text, ", reduced by %3.1f%%.", reduced);
    return text;
}

std::string reportOf(std::int64_t whole, std::int64_t outputSize)
{
    std::string printed = printedBy(64, [&] {
        Progress progress;
        startProgress(progress, whole);
        showReduction(progress, outputSize);
    });
    return printed.substr(1);   // past the percent sign
}

// Sizes whose reductions fall on or next to a twentieth, the place where a
// tenth rounds either way (12.25, 87.75 and the like), and outputs larger
// than their input (a negative reduction).
struct ReportCase {
    const char* label;
    std::int64_t whole;
    std::int64_t outputSize;
};
const ReportCase reportCases[] = {
    {"empty file", 0, 0},
    {"all kept", 600, 600},
    {"nothing kept", 600, 0},
    {"one byte of 600", 600, 1},
    {"a quarter less one twentieth", 400, 351},
    {"three quarters and a quarter", 400, 49},
    {"a twentieth exactly", 20, 19},
    {"grown by a third", 3, 4},
    {"grown tenfold", 7, 70},
    {"a hair below zero", 100000000, 100000001},
    {"a large file", 64 * 1024 * 1024, 12345678},
    {"larger than any file", INT64_C(1) << 50, (INT64_C(1) << 50) - 3},
};

TEST(ReportFigure, TableReadsAsPrintfWouldPrintIt)
{
    for (const ReportCase& row : reportCases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(reportOf(row.whole, row.outputSize), printfReport(row.whole, row.outputSize));
    }
}

TEST(ReportFigure, EveryOutputSizeOfSmallFilesReadsAsPrintfWouldPrintIt)
{
    for (std::int64_t whole = 1; whole <= 1200; whole += whole < 200 ? 1 : 37) {
        for (std::int64_t outputSize = 0; outputSize <= whole + whole / 4; ++outputSize) {
            std::string got = reportOf(whole, outputSize);
            std::string expected = printfReport(whole, outputSize);
            if (got != expected) {
                ADD_FAILURE() << "whole " << whole << ", output " << outputSize << ": " << got << " against "
                              << expected;
                return;
            }
        }
    }
}

// Every count of a file shown one after another, where each figure is the
// same text as printf's "%3.0f" of the count's percentage.
TEST(ProgressFigures, EveryCountShowsPrintfsFigure)
{
    for (std::int64_t whole : {1, 2, 3, 7, 99, 100, 101, 199, 200, 201, 333, 600, 999, 1000, 4097, 65536, 100003}) {
        SCOPED_TRACE(whole);
        std::string printed = printedBy(1 << 20, [&] {
            Progress progress;
            startProgress(progress, whole);
            for (std::int64_t count = 0; count <= whole + whole / 2; ++count)
                showProgress(progress, count);
        });
        std::string expected = "%";
        for (std::int64_t count = 0; count <= whole + whole / 2; ++count) {
            char figure[32];
            std::snprintf(figure, sizeof figure, "%3.0f",
                          static_cast<double>(count) / static_cast<double>(whole) * 100.0);
            expected += figure;
        }
        EXPECT_EQ(printed, expected);
    }
}

} // namespace
