// slim_generate: writes a benchmark input.
//
//   slim_generate dcl|lisp lf|crlf SIZE OUTPUT [SEED]
//
// SIZE is a byte count, or a count of KiB or MiB with a K or M after it
// (64M is 67,108,864 bytes). The same arguments give the same bytes.

#include "bench/corpus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    std::fputs("usage: slim_generate dcl|lisp lf|crlf SIZE[K|M] OUTPUT [SEED]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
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
