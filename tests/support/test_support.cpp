/*
 * Settles which tools the tests run and how, and turns their output into one form that can be
 * compared. The tool paths come from the environment or the build, and runnerFor() matches a
 * program against them to choose the words put before it; commandFor() and shellRunnerFor() build
 * on that answer. The environment is read again at each call, so a change to it takes effect at
 * once. asLinuxTranscript() uses the same paths to decide whether line ends need converting.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

unsigned testSeed()
{
    const char* given = std::getenv("SLIM_TEST_SEED");
    if (given != nullptr && *given != '\0')
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    // Removing entries needs write and search permission on the directory, which a test may have
    // taken away. Only the top directory gets them back. Errors go to the error code because an
    // exception leaving a destructor ends the process.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // For an empty file this sets the fail state of bytes, not of in, and str() still gives an
    // empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

std::string fromEnvironment(const char* name, const std::string& otherwise)
{
    const char* given = std::getenv(name);
    return given != nullptr && *given != '\0' ? std::string(given) : otherwise;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test comes first, as the subtraction would wrap around for a text shorter than end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string slimdlgPath()
{
    return fromEnvironment("SLIM_TEST_SLIMDLG", SLIMDLG_PATH);
}

std::string slimexprPath()
{
    return fromEnvironment("SLIM_TEST_SLIMEXPR", SLIMEXPR_PATH);
}

std::string nativeSlimdlgPath()
{
    return SLIMDLG_PATH;
}

std::string nativeSlimexprPath()
{
    return SLIMEXPR_PATH;
}

std::vector<std::string> testRunner()
{
    std::vector<std::string> words;
    std::istringstream given(fromEnvironment("SLIM_TEST_RUNNER", ""));
    // Splits at white space only; quotes have no effect, so a runner path can't contain a blank.
    for (std::string word; given >> word;)
        words.push_back(word);
    return words;
}

bool toolsRunThroughRunner()
{
    return !testRunner().empty();
}

bool toolsAreWindowsPrograms()
{
    return endsWith(slimdlgPath(), ".exe");
}

std::vector<std::string> runnerFor(const std::string& program)
{
    // Compares the text of the paths, so another spelling of a tool's path gets no runner.
    if (program != slimdlgPath() && program != slimexprPath())
        return {};
    return testRunner();
}

std::vector<std::string> commandFor(const std::string& program)
{
    std::vector<std::string> command = runnerFor(program);
    command.push_back(program);
    return command;
}

std::vector<std::string> commandOf(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string shellRunnerFor(const std::string& program)
{
    std::string words;
    for (const std::string& word : runnerFor(program))
        words += word + " ";
    return words;
}

std::string asLinuxTranscript(const std::vector<std::string>& command, const std::string& output)
{
    bool startsTool = false;
    // Looks at every word, since the tool may come after a runner or a program such as timeout.
    for (const std::string& word : command)
        startsTool = startsTool || word == slimdlgPath() || word == slimexprPath();
    if (!startsTool || !toolsAreWindowsPrograms())
        return output;
    std::string text;
    text.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')
            continue;
        // Checks output, not text, because the carriage return before this line feed was left out
        // of text. "a\r\nb" becomes "a\nb", while "a\nb" is returned whole behind the marker.
        if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r'))
            return "<a line feed without its carriage return in a Windows transcript>" + output;
        text += output[i];
    }
    return text;
}

std::string bannerOf(const std::string& toolName)
{
    return "\n" + toolName + " Macro Builder                          Ver. 2.0"
           + "\nslim, a compactor for DCL and LISP sources, free software under the MIT License\n";
}
