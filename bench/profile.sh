#!/usr/bin/env bash
# Where the time goes: the cost per input byte of each tool on the 64 MiB LF
# input, and the functions that take it.
#
#   bench/profile.sh [--size 64M]
#
# callgrind counts the instructions (exact, the same on every run); perf
# samples the CPU clock, which is what a virtual machine without hardware
# counters offers, and reports CPU time. Build and inputs as in bench/run.sh
# (build-bench/, or $SLIM_BENCH_BUILD; bench/data/); callgrind runs on a
# build for x86-64-v3 beside it. Needs valgrind and perf.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${SLIM_BENCH_BUILD:-$repo/build-bench}
data=$here/data
size=64M

while [ $# -gt 0 ]; do
    case $1 in
    --size) size=$2; shift 2 ;;
    *) echo "usage: bench/profile.sh [--size N[K|M]]" >&2; exit 2 ;;
    esac
done

for program in valgrind callgrind_annotate perf; do
    command -v "$program" >/dev/null || { echo "bench/profile.sh needs $program" >&2; exit 2; }
done

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSLIM_TESTS=OFF -DSLIM_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
# Valgrind runs no 64-byte vectors: on x86-64 callgrind counts a build of
# the same code for the third level (perf samples the build above).
countedBuild=$build
if [ "$(uname -m)" = x86_64 ]; then
    countedBuild=$build-x86-64-v3
    cmake -S "$repo" -B "$countedBuild" -DCMAKE_BUILD_TYPE=Release -DSLIM_TESTS=OFF -DSLIM_BENCHMARKS=ON \
        -DSLIM_X86_64_LEVEL=x86-64-v3 >/dev/null
    cmake --build "$countedBuild" -j"$(nproc)" >/dev/null
fi
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for pair in "slimdlg dcl dcl dcx" "slimexpr lisp lsp lsx"; do
    read -r tool language extension outExtension <<<"$pair"
    input=$data/$language-lf-$size.$extension
    [ -f "$input" ] && [ ! "$build/bench/slim_generate" -nt "$input" ] ||
        "$build/bench/slim_generate" "$language" lf "$size" "$input"
    bytes=$(stat -c %s "$input")
    output=${input%.*}.$outExtension
    cat "$input" >/dev/null

    echo "== $tool on $(basename "$input") ($bytes bytes)"
    rm -f "$output"
    valgrind --tool=callgrind --callgrind-out-file="$work/$tool.callgrind" \
        "$countedBuild/$tool" "$input" "$outExtension" >/dev/null 2>"$work/$tool.valgrind"
    total=$(callgrind_annotate "$work/$tool.callgrind" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    awk "BEGIN { printf \"instructions: %.0f, %.1f per input byte\\n\", $total, $total / $bytes }"
    echo "top functions by instructions (self):"
    callgrind_annotate "$work/$tool.callgrind" |
        awk -v bytes="$bytes" '/file:function/ { on = 1; next }
            on && /^ *[0-9,]+ / { n = $1; gsub(",", "", n); line = $0
                match(line, /\( *[0-9.]+%\)/); share = substr(line, RSTART, RLENGTH)
                sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", line); sub(/^[^:]*:/, "", line)
                gsub(/\(anonymous namespace\)::/, "", line); sub(/[( ].*/, "", line)
                printf "  %6.2f per byte %-9s %s\n", n / bytes, share, line; if (++shown == 8) on = 0 }'

    # Each run writes a new output: truncating an old one costs a flush.
    perf stat -r 5 -x, -e task-clock -o "$work/$tool.stat" --pre "rm -f $output" \
        "$build/$tool" "$input" "$outExtension" >/dev/null
    # Cycles can't be counted without hardware counters: they are estimated
    # from the CPU time at the clock rate the kernel reports.
    megahertz=$(awk -F': *' '/^cpu MHz/ { print $2; exit }' /proc/cpuinfo)
    awk -F, -v bytes="$bytes" -v mhz="${megahertz:-0}" '$3 == "task-clock" {
        printf "CPU time: %.1f ms (mean of 5 runs), %.2f ns per input byte", $1, $1 * 1e6 / bytes
        if (mhz > 0) printf ", about %.1f cycles per byte at %.0f MHz", $1 * 1e3 * mhz / bytes, mhz
        printf "\n" }' "$work/$tool.stat"

    rm -f "$output"
    perf record -q -F 4999 -e cpu-clock -o "$work/$tool.perf" \
        "$build/$tool" "$input" "$outExtension" >/dev/null 2>&1
    echo "top symbols by CPU-clock samples (perf, kernel included):"
    perf report -q -i "$work/$tool.perf" --no-children --sort symbol --stdio 2>/dev/null |
        awk 'NF && $1 ~ /%$/ && shown < 8 { sub(/( +-)+ *$/, ""); print "  " $0; ++shown }'
    rm -f "$output"
    echo
done
