// What the tests of the Windows tools ask of Windows itself, run under Wine
// beside the tools:
//   slim_file_helper short PATH       prints the short (8.3) name of PATH's
//                                     file, as the system made it
//   slim_file_helper hold PATH MS     opens PATH sharing nothing and prints
//                                     "held"; once a tool's temporary file
//                                     (".NAME.*") appears beside it, lets go
//                                     MS milliseconds later (after 20 s at
//                                     the latest)
// Paths and names are UTF-8 both ways.
#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

std::string utf8Of(const std::wstring& wide)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1));
    return text;
}

int printShortName(const wchar_t* path)
{
    wchar_t shortPath[MAX_PATH + 1];
    DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return 1;
    std::wstring whole(shortPath, length);
    std::size_t slash = whole.find_last_of(L"\\/");
    std::printf("%s\n", utf8Of(slash == std::wstring::npos ? whole : whole.substr(slash + 1)).c_str());
    return 0;
}

int holdUntilRenamed(const wchar_t* path, DWORD pause)
{
    std::wstring wide = path;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    std::size_t slash = wide.find_last_of(L"\\/");
    std::wstring directory = slash == std::wstring::npos ? L"" : wide.substr(0, slash + 1);
    std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    std::wstring temporaries = directory + L"." + name + L".*";
    for (int waited = 0; waited < 20000; waited += 5) {
        WIN32_FIND_DATAW item;
        HANDLE search = FindFirstFileW(temporaries.c_str(), &item);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            break;
        }
        Sleep(5);
    }
    Sleep(pause);
    CloseHandle(file);
    return 0;
}

} // namespace

extern "C" int wmain(int argc, wchar_t** argv)
{
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"short" && argc == 3)
        return printShortName(argv[2]);
    if (command == L"hold" && argc == 4)
        return holdUntilRenamed(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    std::fprintf(stderr, "usage: slim_file_helper short PATH | hold PATH MS\n");
    return 2;
}
