// Built with -municode: the C runtime splits the command line as it does
// for every program and hands over the arguments in UTF-16, so that a name
// outside the system's code page arrives whole.
#include "platform/program_entry.h"

#include "platform/windows_text.h"

#include <cstdlib>
#include <cwchar>

// The C runtime must not expand wildcards in the arguments: the tool
// expands the file spec itself, with its own matcher.
extern "C" {
int _dowildcard = 0;
}

extern "C" int wmain(int argc, wchar_t** argv)
{
    char** arguments = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    if (arguments == nullptr)
        return 1;
    for (int i = 0; i < argc; ++i) {
        std::size_t length = std::wcslen(argv[i]);
        // Three bytes at most for each unit.
        std::size_t room = 3 * length + 1;
        arguments[i] = static_cast<char*>(std::malloc(room));
        if (arguments[i] == nullptr || !utf8FromWide(argv[i], length, arguments[i], room))
            return 1;
    }
    return runTool(argc, arguments);
}
