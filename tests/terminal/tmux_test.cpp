// slimdlg on a real terminal: tmux runs it in a pane of a given size and
// capture-pane shows what a person would see when it has finished. The
// progress figure is rewritten in place and the report covers it, so the
// screen must end with nothing of the figures left on it.

#include "sample_dialog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The four-line example: figures 26, 58, 89, 92 and a reduction of 43.4.
const std::string fourLines = sampleDialog.source;
const std::string fourLinesReport = sampleDialog.reduction;

// Printed by the shell in the pane once the tool has ended, where the tool
// left the cursor.
const std::string endMark = "<end>";

constexpr auto finishTimeLimit = std::chrono::seconds(60);

std::string findTmux()
{
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

// A tmux server of its own for one run: its socket lives in the run's
// scratch directory, so tests running side by side never meet, and the
// server is killed when the object goes.
class TmuxServer {
public:
    TmuxServer(std::string program, const std::string& socketDirectory)
        : program_(std::move(program)), socketDirectory_(socketDirectory)
    {
        static unsigned started = 0;
        name_ = "slim-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    }
    ~TmuxServer() { run({"kill-server"}); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    RunResult run(const std::vector<std::string>& arguments) const
    {
        // -u: the pane shows UTF-8 whatever the test's locale.
        std::vector<std::string> command{"tmux", "-u", "-L", name_, "-f", "/dev/null"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        RunOptions options;
        options.environment.push_back("TMUX_TMPDIR=" + socketDirectory_);
        return runProgram(program_, command, options);
    }

private:
    std::string program_;
    std::string socketDirectory_;
    std::string name_;
};

struct TerminalRun {
    bool finished;               // the tool ended and the end mark showed in time
    std::string exitStatus;      // the tool's, as the shell saw it
    std::vector<std::string> rows; // history and screen, without trailing empty rows
};

std::vector<std::string> splitRows(const std::string& text)
{
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// Runs command (program and arguments) in directory inside a width x height
// pane, under `sh -c` with the end mark printed after it, and returns the
// screen once the mark shows. The environment is the test's, with settings
// (NAME=VALUE, or -u NAME to remove one) applied through env, and shellTail
// (a pipe, say) put after the command.
TerminalRun runOnTerminalOnce(const std::string& directory, unsigned width, unsigned height,
                              const std::vector<std::string>& settings, const std::vector<std::string>& command,
                              const std::string& shellTail)
{
    std::string tmux = findTmux();
    if (tmux.empty()) {
        ADD_FAILURE() << "tmux is not installed; the terminal tests need it";
        return TerminalRun{false, "", {}};
    }
    // A tmux started from inside another one would take it for its parent.
    unsetenv("TMUX");
    ScratchDirectory sockets;
    TmuxServer server(tmux, sockets.path());

    // tmux may mark a pane dead before it has shown the last bytes the pane
    // wrote, and now and then without learning its exit status. So the shell
    // hands the status over in a file, prints the end mark and then waits on
    // the terminal until the server is killed: once the mark shows, all the
    // tool printed before it is on the screen.
    std::string statusPath = sockets.file("exit-status");
    std::string script = "\"$@\"" + shellTail + "; echo $? >'" + statusPath + "'; printf '%s' '" + endMark
                         + "'; read ignored";
    // A pane that ends early stays, with nothing written over it, so its
    // screen can still be read.
    std::vector<std::string> start{"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                                   "set-option", "-g", "remain-on-exit-format", "", ";",
                                   "set-option", "-g", "history-limit", "20000", ";",
                                   "new-session", "-d", "-s", "slim", "-x", std::to_string(width),
                                   "-y", std::to_string(height), "-c", directory,
                                   "/usr/bin/env"};
    start.insert(start.end(), settings.begin(), settings.end());
    start.insert(start.end(), {"/bin/sh", "-c", script, "sh"});
    std::vector<std::string> runner = runnerFor(command.front());
    start.insert(start.end(), runner.begin(), runner.end());
    start.insert(start.end(), command.begin(), command.end());
    RunResult started = server.run(start);
    if (started.exitCode != 0) {
        ADD_FAILURE() << "tmux did not start: " << started.output;
        return TerminalRun{false, "", {}};
    }

    TerminalRun result{false, "", {}};
    auto deadline = std::chrono::steady_clock::now() + finishTimeLimit;
    for (;;) {
        // Read whether the pane is dead before the screen, so a pane that
        // died after showing the mark still counts as finished.
        RunResult state = server.run({"display-message", "-p", "-t", "slim", "#{pane_dead}"});
        RunResult captured = server.run({"capture-pane", "-p", "-S", "-", "-E", "-", "-t", "slim"});
        result.rows = splitRows(captured.output);
        std::string shown;
        for (const std::string& row : result.rows)
            shown += row;
        bool markShown = shown.size() >= endMark.size()
                         && shown.compare(shown.size() - endMark.size(), endMark.size(), endMark) == 0;
        if (markShown && fileExists(statusPath)) {
            result.finished = true;
            result.exitStatus = readFile(statusPath);
            result.exitStatus.erase(result.exitStatus.find_last_not_of('\n') + 1);
            break;
        }
        if (state.output == "1\n" || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
}

// Under Wine the console host that stands between a Windows program and the
// terminal now and then leaves the pane blank: the tool ends with status 0
// and the shell's end mark stands alone on an empty screen, not even the
// banner shown, where the same run a moment later shows every byte (seen
// about once in a few hundred runs, on a loaded machine). Every run made
// here prints at least its banner, so a screen that holds the mark alone is
// run again, twice at most; a tool that truly printed nothing still shows
// the empty screen and fails.
TerminalRun runOnTerminal(const std::string& directory, unsigned width, unsigned height,
                          const std::vector<std::string>& settings, const std::vector<std::string>& command,
                          const std::string& shellTail = "")
{
    TerminalRun run = runOnTerminalOnce(directory, width, height, settings, command, shellTail);
    for (unsigned again = 0; again < 2 && toolsAreWindowsPrograms() && run.finished
                             && run.rows == std::vector<std::string>{endMark};
         ++again)
        run = runOnTerminalOnce(directory, width, height, settings, command, shellTail);
    return run;
}

// Columns a character takes on the screen, as the C library's UTF-8
// locale knows it.
int columnsOf(const std::string& text, std::size_t at, std::size_t& length)
{
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::mbstate_t state{};
    wchar_t character;
    locale_t previous = uselocale(utf8);
    std::size_t size = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    int width = size == 0 || size > 4 ? 1 : wcwidth(character);
    uselocale(previous);
    length = size == 0 || size > 4 ? 1 : size;
    return width < 0 ? 1 : width;
}

// The rows a terminal of this width shows for text printed from the top left
// corner, as capture-pane gives them: a full row wraps to the next one, a
// wide character that does not fit at the end of a row goes to the next, a
// line feed starts a new row (one right after a full row adds no empty row
// on a terminal; a Windows console wraps at once, so there it does), and
// blanks at the end of a row are not shown.
std::vector<std::string> rowsOnScreen(const std::string& text, unsigned width)
{
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        rows.push_back("");
        unsigned column = 0;
        for (std::size_t at = 0; at < line.size();) {
            std::size_t length;
            int columns = columnsOf(line, at, length);
            if (column + static_cast<unsigned>(columns) > width) {
                rows.push_back("");
                column = 0;
            }
            rows.back() += line.substr(at, length);
            column += static_cast<unsigned>(columns);
            at += length;
        }
        if (end == std::string::npos)
            break;
        if (toolsAreWindowsPrograms() && column == width)
            rows.push_back("");
        start = end + 1;
    }
    for (std::string& row : rows)
        row.erase(row.find_last_not_of(' ') + 1);
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

std::string joinRows(const std::vector<std::string>& rows)
{
    std::string text;
    for (const std::string& row : rows)
        text += "|" + row + "|\n";
    return text;
}

void expectScreen(const TerminalRun& run, const std::vector<std::string>& expected)
{
    ASSERT_TRUE(run.finished) << "the end mark never showed; the screen shows:\n"
                              << joinRows(run.rows);
    EXPECT_EQ(run.exitStatus, "0");
    if (run.rows == expected)
        return;
    std::size_t row = 0;
    while (row < run.rows.size() && row < expected.size() && run.rows[row] == expected[row])
        ++row;
    ADD_FAILURE() << "the screen differs from row " << row << " on (rows from the top of the history)\n"
                  << "expected:\n" << joinRows(expected) << "shown:\n" << joinRows(run.rows);
}

std::string reportedLine(const std::string& input, const std::string& output)
{
    return "\nCompressing " + input + " to " + output + fourLinesReport;
}

// Everything the run prints, banner and closing line break included, then
// the shell's end mark where the cursor was left.
std::string wholeRun(const std::string& lines)
{
    return bannerOf("SLIMDLG") + lines + "\n" + endMark;
}

std::string reductionOf(const std::string& inputPath, const std::string& outputPath)
{
    double inputSize = static_cast<double>(readFile(inputPath).size());
    double outputSize = static_cast<double>(readFile(outputPath).size());
    char text[64];
    std::snprintf(text, sizeof text, ", reduced by %3.1f%%.", 100.0 - outputSize / inputSize * 100.0);
    return text;
}

const std::vector<std::string> cursorCapable{"TERM=screen"};
const std::vector<std::string> slimdlgOnDcl{slimdlgPath(), "*.DCL", "DCX"};

// "Compressing A.DCL to A.DCX " takes columns 0 to 26, the percent sign
// column 27, the figure columns 28 to 30.
constexpr unsigned beforePercent = 27;

TEST(TerminalScreen, ReportReplacesTheFiguresAtTheWidthsThatMatter)
{
    const unsigned reportWidth = static_cast<unsigned>(reportedLine("A.DCL", "A.DCX").size() - 1);
    struct Case {
        const char* label;
        unsigned width;
        unsigned height;
    };
    const Case cases[] = {
        {"80 columns", 80, 24},
        {"the blank before the percent sign in the last column: remembered column 1", beforePercent, 24},
        {"the percent sign in the last column: remembered column 0", beforePercent + 1, 24},
        {"the line wraps inside the figure, after its blank", beforePercent + 2, 24},
        {"the line wraps inside the figure, after its first digit", beforePercent + 3, 24},
        {"the figure fills the row", beforePercent + 4, 24},
        {"the Compressing line fills the row, the blank opens the next", beforePercent - 1, 24},
        {"the report ends in the last column", reportWidth, 24},
        {"a pane so short that the run scrolls, percent sign in the last column", beforePercent + 1, 3},
        {"a pane so short that the run scrolls, blank in the last column", beforePercent, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDirectory scratch;
        writeFile(scratch.file("A.DCL"), fourLines);

        TerminalRun run = runOnTerminal(scratch.path(), c.width, c.height, cursorCapable, slimdlgOnDcl);

        expectScreen(run, rowsOnScreen(wholeRun(reportedLine("A.DCL", "A.DCX")), c.width));
        EXPECT_EQ(readFile(scratch.file("A.DCX")), "name:tile{height=15;width=20;}");
    }
}

TEST(TerminalScreen, ReportReplacesTheFiguresAtEveryWidth)
{
    // A Windows console keeps the remembered place in the rows of its
    // buffer: where the figure does not fit in a row (two columns) at the
    // bottom of the buffer, printing it scrolls the buffer under that place.
    std::vector<unsigned> widths;
    for (unsigned width = toolsAreWindowsPrograms() ? 3 : 2; width <= 100; ++width)
        widths.push_back(width);
    // Wider than the 8-bit video fields can hold.
    widths.insert(widths.end(), {254, 255, 256, 300});
    ScratchDirectory scratch;
    writeFile(scratch.file("A.DCL"), fourLines);
    for (unsigned width : widths) {
        SCOPED_TRACE(testing::Message() << width << " columns");

        TerminalRun run = runOnTerminal(scratch.path(), width, 60, cursorCapable, slimdlgOnDcl);

        expectScreen(run, rowsOnScreen(wholeRun(reportedLine("A.DCL", "A.DCX")), width));
    }
}

TEST(TerminalScreen, VerifiedReportReplacesTheFiguresAtEveryWidth)
{
    // The report of a verified copy is longer by what follows its figure;
    // the line is tracked over all of it, so the end mark lands right after.
    const std::string reduction = fourLinesReport.substr(0, fourLinesReport.size() - 1);
    const std::string verified = "\nCompressing A.DCL to A.DCX" + reduction + ", verified.";
    ScratchDirectory scratch;
    writeFile(scratch.file("A.DCL"), fourLines);
    for (unsigned width = toolsAreWindowsPrograms() ? 3 : 2; width <= 60; ++width) {
        SCOPED_TRACE(testing::Message() << width << " columns");

        TerminalRun run = runOnTerminal(scratch.path(), width, 60, cursorCapable,
                                        {slimdlgPath(), "--verify", "*.DCL", "DCX"});

        expectScreen(run, rowsOnScreen(wholeRun(verified), width));
    }
}

TEST(TerminalScreen, ReportReplacesTheFiguresOnAOneColumnTerminal)
{
    // Every byte takes a row of its own, so the blank before the percent
    // sign is two rows above the place after it.
    ScratchDirectory scratch;
    writeFile(scratch.file("A.DCL"), fourLines);

    TerminalRun run = runOnTerminal(scratch.path(), 1, 200, cursorCapable, slimdlgOnDcl);

    expectScreen(run, rowsOnScreen(wholeRun(reportedLine("A.DCL", "A.DCX")), 1));
}

TEST(TerminalScreen, ManyFiguresStillEndInJustTheReport)
{
    // A few thousand lines: the figure runs through every value from 0 to
    // its last one, each drawn at the same place over the one before.
    struct Case {
        const char* label;
        unsigned width;
        unsigned lines;
        const char* lineEnd;
    };
    const Case cases[] = {
        {"80 columns", 80, 3000, "\r\n"},
        {"remembered column 1", beforePercent, 3000, "\r\n"},
        {"remembered column 0", beforePercent + 1, 3000, "\r\n"},
        {"the figure wraps", beforePercent + 2, 3000, "\r\n"},
        {"the figure wraps after its first digit", beforePercent + 3, 3000, "\r\n"},
        // With bare line feeds the figures end at 100, one digit wider.
        {"up to 100, 80 columns", 80, 3000, "\n"},
        {"up to 100, the figure's last digit in the last column", beforePercent + 4, 3000, "\n"},
        {"up to 100, remembered column 0", beforePercent + 1, 3000, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDirectory scratch;
        std::string input = std::string("name : tile {") + c.lineEnd;
        for (unsigned i = 0; i < c.lines; ++i)
            input += "    width = " + std::to_string(i % 1000) + ";" + c.lineEnd;
        input += std::string("}") + c.lineEnd;
        writeFile(scratch.file("A.DCL"), input);

        TerminalRun run = runOnTerminal(scratch.path(), c.width, 24, cursorCapable, slimdlgOnDcl);

        std::string report = reductionOf(scratch.file("A.DCL"), scratch.file("A.DCX"));
        expectScreen(run, rowsOnScreen(wholeRun("\nCompressing A.DCL to A.DCX" + report), c.width));
    }
}

TEST(TerminalScreen, EveryFileOfARunGetsItsOwnLine)
{
    // Three hundred lines carry the tracked row past 255, where the video
    // fields wrap round to 0.
    const unsigned widths[] = {80, beforePercent + 1, beforePercent};
    ScratchDirectory scratch;
    std::string files = scratch.file("files");
    std::filesystem::create_directory(files);
    for (unsigned i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03u.DCL", i);
        writeFile(files + "/" + name, fourLines);
    }
    std::string lines;
    for (const std::string& name : listDirectory(files))
        lines += reportedLine(name, name.substr(0, name.size() - 3) + "DCX");
    for (unsigned width : widths) {
        SCOPED_TRACE(testing::Message() << width << " columns");

        TerminalRun run = runOnTerminal(files, width, 24, cursorCapable, slimdlgOnDcl);

        expectScreen(run, rowsOnScreen(wholeRun(lines), width));
    }
}

TEST(TerminalScreen, ReportReplacesTheFiguresOnALineOfManyRows)
{
    // A directory in the file spec makes the Compressing line
    // several rows long before the figure is reached.
    ScratchDirectory scratch;
    const std::string directory = "a_directory_whose_name_goes_on_and_on_well_past_one_row_of_the_screen";
    std::filesystem::create_directory(scratch.file(directory));
    writeFile(scratch.file(directory + "/A.DCL"), fourLines);
    const std::vector<std::string> command{slimdlgPath(), directory + "/*.DCL", "DCX"};
    std::string expected = wholeRun(reportedLine(directory + "/A.DCL", directory + "/A.DCX"));
    for (unsigned width = 20; width <= 100; ++width) {
        SCOPED_TRACE(testing::Message() << width << " columns");

        TerminalRun run = runOnTerminal(scratch.path(), width, 40, cursorCapable, command);

        expectScreen(run, rowsOnScreen(expected, width));
    }
}

TEST(TerminalScreen, ReportReplacesTheFiguresOnALineLongerThan255Columns)
{
    // The terminal is wider than the video fields can count, so the tool
    // uses it as 255 columns wide: a line running past column 255 is broken
    // there, and the figures and the report still land in place.
    ScratchDirectory scratch;
    const std::string directory(130, 'D');
    std::filesystem::create_directory(scratch.file(directory));
    writeFile(scratch.file(directory + "/A.DCL"), fourLines);
    const std::vector<std::string> command{slimdlgPath(), directory + "/*.DCL", "DCX"};
    std::string expected = wholeRun(reportedLine(directory + "/A.DCL", directory + "/A.DCX"));
    const unsigned widths[] = {300, 400};
    for (unsigned width : widths) {
        SCOPED_TRACE(testing::Message() << width << " columns");

        TerminalRun run = runOnTerminal(scratch.path(), width, 24, cursorCapable, command);

        expectScreen(run, rowsOnScreen(expected, 255));
    }
}

TEST(TerminalScreen, CursorCapableTerminalsShowOnlyTheReport)
{
    const char* terms[] = {"TERM=screen", "TERM=xterm", "TERM=xterm-256color", "TERM=tmux-256color", "TERM=vt100"};
    ScratchDirectory scratch;
    writeFile(scratch.file("A.DCL"), fourLines);
    for (const char* term : terms) {
        SCOPED_TRACE(term);

        TerminalRun run = runOnTerminal(scratch.path(), 80, 24, {term}, slimdlgOnDcl);

        expectScreen(run, rowsOnScreen(wholeRun(reportedLine("A.DCL", "A.DCX")), 80));
    }
}

TEST(TerminalScreen, PlainTextWhereTheCursorCannotBeMoved)
{
    // Without cursor movement every figure stays on the line, as in a file.
    struct Case {
        const char* label;
        std::vector<std::string> settings;
        std::string shellTail;
        unsigned width;
    };
    const Case cases[] = {
        {"TERM=dumb", {"TERM=dumb"}, "", 80},
        {"TERM=dumb, the line wraps", {"TERM=dumb"}, "", beforePercent + 1},
        {"TERM unset", {"-u", "TERM"}, "", 80},
        {"TERM empty", {"TERM="}, "", 80},
        {"a pipe on a cursor-capable terminal", {"TERM=screen"}, " | cat", 80},
    };
    const std::string plain = "\nCompressing A.DCL to A.DCX %" + sampleDialog.figures + fourLinesReport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDirectory scratch;
        writeFile(scratch.file("A.DCL"), fourLines);

        TerminalRun run = runOnTerminal(scratch.path(), c.width, 24, c.settings, slimdlgOnDcl, c.shellTail);

        expectScreen(run, rowsOnScreen(wholeRun(plain), c.width));
    }
}

TEST(TerminalScreen, NamesThatWouldDriveTheTerminal)
{
    // Control bytes in a name show escaped, so nothing of the screen is
    // cleared or moved; characters of more bytes than columns, or more
    // columns than bytes, still leave the report where the figures were.
    const struct {
        const char* label;
        std::string base;    // of the file's name, before ".DCL"
        std::string shown;   // the base as the terminal shows it
    } cases[] = {
        {"escape sequences", "x\x1b[2J\x1b[Hy", "x\\033[2J\\033[Hy"},
        {"a tab and a bell", "a\tb\x07", "a\\011b\\007"},
        {"a byte that is no UTF-8", "caf\xe9", "caf\\351"},
        {"a C1 control character", "c\xc2\x9b""1m", "c\\302\\2331m"},
        {"two-byte characters of one column", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"wide characters of two columns", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"a combining mark of no column", "cafe\xcc\x81", "cafe\xcc\x81"},
    };
    for (const auto& test : cases) {
        ScratchDirectory scratch;
        writeFile(scratch.file(test.base + ".DCL"), fourLines);
        std::string expected = wholeRun(reportedLine(test.shown + ".DCL", test.shown + ".DCX"));
        std::vector<unsigned> widths{80};
        for (unsigned width = 20; width <= 44; ++width)
            widths.push_back(width);
        for (unsigned width : widths) {
            SCOPED_TRACE(testing::Message() << test.label << ", " << width << " columns");
            unlink(scratch.file(test.base + ".DCX").c_str());

            TerminalRun run = runOnTerminal(scratch.path(), width, 24, cursorCapable, slimdlgOnDcl);

            expectScreen(run, rowsOnScreen(expected, width));
            EXPECT_EQ(readFile(scratch.file(test.base + ".DCX")), "name:tile{height=15;width=20;}");
        }
    }
}

// The filter reading what is typed at a terminal ends at the terminal's end
// of input (Ctrl-D at the start of a line): the first one, not a second.
TEST(TerminalScreen, FilterEndsAtTheFirstEndOfInputTyped)
{
    std::string tmux = findTmux();
    ASSERT_FALSE(tmux.empty()) << "tmux is not installed; the terminal tests need it";
    unsetenv("TMUX");
    const struct {
        std::string path;
        const char* typed;
        const char* copy;
    } cases[] = {
        {slimexprPath(), "(setq  a   1)", "(setq a 1) "},
        {slimdlgPath(), "k  =  1 ;  ", "k=1;"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        ScratchDirectory scratch;
        ScratchDirectory sockets;
        TmuxServer server(tmux, sockets.path());
        std::string script = "\"$@\" - > out; echo $? > status; read ignored";
        std::vector<std::string> start{"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                                       "new-session", "-d", "-s", "slim", "-x", "80", "-y", "24",
                                       "-c", scratch.path(), "/bin/sh", "-c", script, "sh"};
        std::vector<std::string> runner = runnerFor(test.path);
        start.insert(start.end(), runner.begin(), runner.end());
        start.push_back(test.path);
        ASSERT_EQ(server.run(start).exitCode, 0);
        ASSERT_EQ(server.run({"send-keys", "-t", "slim", "-l", test.typed}).exitCode, 0);
        ASSERT_EQ(server.run({"send-keys", "-t", "slim", "Enter", "C-d"}).exitCode, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fileExists(scratch.file("status")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fileExists(scratch.file("status"))) << "the filter waited on after the end of input";
        // The status file may be seen before its line is written.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(readFile(scratch.file("status")), "0\n");
        EXPECT_EQ(readFile(scratch.file("out")), test.copy);
    }
}

} // namespace
