#!/usr/bin/env bash
# The fuzz stage: a short fixed run of every fuzz target over the seed
# corpora, once for each vector width the tools are built with.
#
#   tests/fuzz/run_fuzz_stage.sh
#
# The fuzz preset builds for the first x86-64 level, where the block
# primitives take their portable forms (16-byte steps, no byte shuffle);
# build-fuzz-v3/ is the same build for x86-64-v3, with the 32-byte vectors
# and the shuffle, and build-fuzz-v3-avx512/ for x86-64-v3-avx512, with the
# 64-byte steps of AVX-512; each is made where this machine runs its level
# and skipped, with a line saying so, elsewhere. The segmenter alone runs far faster than the
# pass, which reads and writes a file for every limit it tries, hence the
# different run counts. The time cap only guards a slow machine; a finding
# fails the stage (exit 1). FUZZ_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${FUZZ_JOBS:-$(nproc)}

runTargets() { # build folder
    rm -rf "$1/runs"
    FUZZ_TARGETS=fuzz_segmenter tests/fuzz/run_fuzzers.sh "$1" "$1/runs" \
        -seed=1 -runs=200000 -max_total_time=120
    FUZZ_TARGETS="fuzz_pass_dcl fuzz_pass_lisp" tests/fuzz/run_fuzzers.sh "$1" "$1/runs" \
        -seed=1 -runs=25000 -max_total_time=120
}

# The instructions the third level adds that the compiler uses here.
runsX8664V3() {
    [ "$(uname -m)" = x86_64 ] || return 1
    local flag
    for flag in avx2 bmi2 fma movbe; do
        grep -qw "$flag" /proc/cpuinfo || return 1
    done
}

# And those of AVX-512 that x86-64-v3-avx512 adds.
runsX8664V3Avx512() {
    runsX8664V3 || return 1
    local flag
    for flag in avx512f avx512bw avx512_vbmi2; do
        grep -qw "$flag" /proc/cpuinfo || return 1
    done
}

echo "== fuzz targets at the first x86-64 level"
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" >/dev/null
runTargets build-fuzz

if runsX8664V3; then
    echo "== fuzz targets at x86-64-v3"
    cmake -S . -B build-fuzz-v3 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DSLIM_TESTS=OFF -DSLIM_FUZZERS=ON -DSLIM_X86_64_LEVEL=x86-64-v3 >/dev/null
    cmake --build build-fuzz-v3 -j "$jobs" >/dev/null
    runTargets build-fuzz-v3
else
    echo "== fuzz targets at x86-64-v3: skipped, this machine does not run that level"
fi

if runsX8664V3Avx512; then
    echo "== fuzz targets at x86-64-v3-avx512"
    cmake -S . -B build-fuzz-v3-avx512 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DSLIM_TESTS=OFF -DSLIM_FUZZERS=ON -DSLIM_X86_64_LEVEL=x86-64-v3-avx512 >/dev/null
    cmake --build build-fuzz-v3-avx512 -j "$jobs" >/dev/null
    runTargets build-fuzz-v3-avx512
else
    echo "== fuzz targets at x86-64-v3-avx512: skipped, this machine does not run that level"
fi
