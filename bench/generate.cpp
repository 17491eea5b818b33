// slim_generate: writes a benchmark input.
//
//   slim_generate dcl|lisp lf|crlf SIZE OUTPUT [SEED]
//   slim_generate FAMILY lf|crlf SIZE OUTPUT
//   slim_generate --families
//
// SIZE is a byte count, or a count of KiB or MiB with a K or M after it
// (64M is 67,108,864 bytes). The same arguments give the same bytes. dcl
// and lisp give exactly SIZE bytes of realistic text; a FAMILY (one that
// presses on one rule; --families lists them, one name and its language a
// line) gives whole units of it up to at least SIZE.

#include "bench/corpus.h"
#include "bench/families.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool parseSize(const char* text, std::uint64_t& bytes)
{
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text)
        return false;
    if (std::strcmp(end, "K") == 0)
        value <<= 10;
    else if (std::strcmp(end, "M") == 0)
        value <<= 20;
    else if (*end != '\0')
        return false;
    bytes = value;
    return true;
}

int usage()
{
    std::fputs("usage: slim_generate dcl|lisp|FAMILY lf|crlf SIZE[K|M] OUTPUT [SEED]\n"
               "       slim_generate --families\n",
               stderr);
    return 2;
}

} // namespace

int writeFamily(const Family& family, const char* lineEnd, const char* size, const char* path)
{
    std::uint64_t bytes = 0;
    bool crLf = std::strcmp(lineEnd, "crlf") == 0;
    if ((!crLf && std::strcmp(lineEnd, "lf") != 0) || !parseSize(size, bytes))
        return usage();
    std::string text;
    makeFamilyText(family, crLf, static_cast<std::size_t>(bytes), text);
    std::FILE* file = std::fopen(path, "wb");
    bool good = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0)
        good = false;
    if (!good) {
        std::fprintf(stderr, "slim_generate: can't write %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--families") == 0) {
        for (std::size_t k = 0; k < familyCount; ++k)
            std::printf("%s %s\n", families[k].name, families[k].language == FamilyLanguage::dcl ? "dcl" : "lisp");
        return 0;
    }
    if (argc == 5 && findFamily(argv[1]) != nullptr)
        return writeFamily(*findFamily(argv[1]), argv[2], argv[3], argv[4]);
    if (argc < 5 || argc > 6)
        return usage();
    CorpusRequest request{CorpusLanguage::dcl, CorpusLineEnd::lf, 0, standardCorpusSeed};
    if (std::strcmp(argv[1], "lisp") == 0)
        request.language = CorpusLanguage::lisp;
    else if (std::strcmp(argv[1], "dcl") != 0)
        return usage();
    if (std::strcmp(argv[2], "crlf") == 0)
        request.lineEnd = CorpusLineEnd::crlf;
    else if (std::strcmp(argv[2], "lf") != 0)
        return usage();
    if (!parseSize(argv[3], request.bytes))
        return usage();
    if (argc == 6) {
        char* end = nullptr;
        request.seed = std::strtoull(argv[5], &end, 0);
        if (end == argv[5] || *end != '\0')
            return usage();
    }
    if (!writeCorpusFile(argv[4], request)) {
        std::fprintf(stderr, "slim_generate: can't write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
