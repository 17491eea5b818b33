// The compaction pass alone, per rule set and line end, in bytes of input
// per second: no process start, no file search, no banner. The inputs are
// generated once into a temporary folder (16 MiB each, or --corpus_mib=N).
//
// The pass prints its progress figure to standard output once per piece
// read, as the tools do with standard output sent to a file; that output is
// sent to /dev/null while a benchmark runs, so the report stays readable and
// the cost of formatting the figures is still counted.

#include "bench/corpus.h"
#include "compact/compaction_pass.h"
#include "compact/dcl_rules.h"
#include "compact/lisp_rules.h"
#include "platform/output_file.h"
#include "platform/standard_output.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::uint64_t corpusBytes = std::uint64_t{16} << 20;
std::string scratchFolder;

struct Corpus {
    CorpusLanguage language;
    CorpusLineEnd lineEnd;
    std::string path;
    bool written;
};

Corpus corpora[] = {
    {CorpusLanguage::dcl, CorpusLineEnd::lf, "", false},
    {CorpusLanguage::dcl, CorpusLineEnd::crlf, "", false},
    {CorpusLanguage::lisp, CorpusLineEnd::lf, "", false},
    {CorpusLanguage::lisp, CorpusLineEnd::crlf, "", false},
};

// The input for one case, written on first use so that a filtered run only
// generates what it needs.
const Corpus* corpusFor(CorpusLanguage language, CorpusLineEnd lineEnd)
{
    for (Corpus& corpus : corpora) {
        if (corpus.language != language || corpus.lineEnd != lineEnd)
            continue;
        if (!corpus.written) {
            bool dcl = language == CorpusLanguage::dcl;
            corpus.path = scratchFolder + "/input-" + (lineEnd == CorpusLineEnd::lf ? "lf" : "crlf") +
                          (dcl ? ".dcl" : ".lsp");
            CorpusRequest request{language, lineEnd, corpusBytes, standardCorpusSeed};
            if (!writeCorpusFile(corpus.path.c_str(), request))
                return nullptr;
            corpus.written = true;
        }
        return &corpus;
    }
    return nullptr;
}

// Standard output goes to /dev/null between quiet and loud; what the pass
// buffered is flushed there too, not into the report.
int quiet()
{
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
    return saved;
}

void loud(int saved)
{
    flushStandardOutput();
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
}

void compactionPass(benchmark::State& state, CorpusLanguage language, CorpusLineEnd lineEnd)
{
    const Corpus* corpus = corpusFor(language, lineEnd);
    if (corpus == nullptr) {
        state.SkipWithError("can't write the input");
        return;
    }
    const CompactionRules& rules = language == CorpusLanguage::dcl ? dclRules : lispRules;
    std::string outputPath = scratchFolder + "/output";
    std::int64_t outputBytes = 0;
    int saved = quiet();
    for (auto _ : state) {
        // As in bench/run.sh: a fresh file each time, since emptying one whose
        // bytes are still unwritten makes the file system write them first.
        state.PauseTiming();
        unlink(outputPath.c_str());
        state.ResumeTiming();
        OutputFile output;
        if (!createOutputFile(output, outputPath.c_str())) {
            loud(saved);
            state.SkipWithError("can't create the output");
            return;
        }
        runCompaction(corpus->path.c_str(), output, rules);
        outputBytes = outputLength(output);
        if (!closeOutputFile(output)) {
            loud(saved);
            state.SkipWithError("can't write the output");
            return;
        }
    }
    loud(saved);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(corpusBytes));
    state.counters["MB"] = benchmark::Counter(static_cast<double>(corpusBytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kept%"] = 100.0 * static_cast<double>(outputBytes) / static_cast<double>(corpusBytes);
}

// Rates are per second of wall time: the pass reads and writes files.
BENCHMARK_CAPTURE(compactionPass, dcl_lf, CorpusLanguage::dcl, CorpusLineEnd::lf)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(compactionPass, dcl_crlf, CorpusLanguage::dcl, CorpusLineEnd::crlf)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(compactionPass, lisp_lf, CorpusLanguage::lisp, CorpusLineEnd::lf)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(compactionPass, lisp_crlf, CorpusLanguage::lisp, CorpusLineEnd::crlf)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes --corpus_mib=N out of the arguments before the library sees them.
void takeOwnArguments(int& argc, char** argv)
{
    constexpr char flag[] = "--corpus_mib=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0) {
            unsigned long long mib = std::strtoull(argv[i] + sizeof flag - 1, nullptr, 10);
            if (mib > 0)
                corpusBytes = mib << 20;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
}

void removeScratch()
{
    for (const Corpus& corpus : corpora)
        if (corpus.written)
            unlink(corpus.path.c_str());
    unlink((scratchFolder + "/output").c_str());
    rmdir(scratchFolder.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    takeOwnArguments(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/slim-pass-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("pass_benchmark: mkdtemp");
        return 1;
    }
    scratchFolder = folder.data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeScratch();
    return 0;
}
