#!/usr/bin/env bash
# Speed and memory of slimdlg and slimexpr, side by side with a plain copy
# (dd bs=1M) and a one-pass byte filter (tr -s ' ') on the same 64 MiB file.
#
#   bench/run.sh [--runs N] [--cpu N] [--pass] [--baseline DIR]
#
#   --runs N        paired runs per input (default 11; at least 11 for the
#                   figures in the README)
#   --cpu N         pin every timed command to CPU N (steadier on a busy
#                   machine)
#   --pass          also run the Google Benchmark of the compaction pass alone
#   --baseline DIR  instead of the targets, time this build's tools against
#                   the slimdlg and slimexpr in DIR (an earlier build), in
#                   alternating runs on the same inputs, and print per input
#                   the median of the per-pair ratios new time / old time and
#                   whether both builds wrote the same output and transcript
#
# Builds into build-bench/ (or $SLIM_BENCH_BUILD), writes the inputs into
# bench/data/ (kept for the next run: the generator gives the same bytes every
# time) and prints a table with pass or fail per target. Exits 1 when a target
# is missed, 2 when a run goes wrong.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${SLIM_BENCH_BUILD:-$repo/build-bench}
data=$here/data
runs=11
cpu=
pass=0
baseline=

while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --pass) pass=1; shift ;;
    --baseline) baseline=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--runs N] [--cpu N] [--pass] [--baseline DIR]" >&2; exit 2 ;;
    esac
done
if [ -n "$baseline" ]; then
    for tool in slimdlg slimexpr; do
        [ -x "$baseline/$tool" ] || { echo "--baseline: no $tool in $baseline" >&2; exit 2; }
    done
    baseline=$(cd "$baseline" && pwd)
fi

case $runs in
'' | *[!0-9]*) echo "--runs takes a number" >&2; exit 2 ;;
esac
if ((runs < 11)); then
    echo "Note: $runs paired runs; the targets are judged on at least 11."
fi

echo "Building into $build ..."
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSLIM_TESTS=OFF -DSLIM_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
generate=$build/bench/slim_generate
measure=$build/bench/slim_measure
pinned=()
if [ -n "$cpu" ]; then
    pinned=(taskset -c "$cpu")
fi

mkdir -p "$data"

# data/dcl-lf-64M.dcl and the like; written again only when missing, of the
# wrong size or older than the generator.
inputFile() { # language lineEnd size
    local extension=dcl
    [ "$1" = lisp ] && extension=lsp
    echo "$data/$1-$2-$3.$extension"
}

bytesOf() { # size with K or M
    case $1 in
    *M) echo $(( ${1%M} << 20 )) ;;
    *K) echo $(( ${1%K} << 10 )) ;;
    *) echo "$1" ;;
    esac
}

for language in dcl lisp; do
    for lineEnd in lf crlf; do
        for size in 1M 64M; do
            file=$(inputFile "$language" "$lineEnd" "$size")
            if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$(bytesOf "$size")" ] || [ "$generate" -nt "$file" ]; then
                echo "Generating $file ..."
                "$generate" "$language" "$lineEnd" "$size" "$file"
            fi
        done
    done
done

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs one command under the wrapper; sets seconds, peak (KiB) and status.
timed() { # stdin stdout stderr command...
    local input=$1 output=$2 errors=$3
    shift 3
    local options=()
    [ -n "$input" ] && options+=(-i "$input")
    [ -n "$output" ] && options+=(-o "$output")
    [ -n "$errors" ] && options+=(-e "$errors")
    read -r seconds peak status < <("${pinned[@]}" "$measure" "${options[@]}" -- "$@")
}

toolOutput() { # tool input
    local extension=dcx
    [ "$1" = slimexpr ] && extension=lsx
    echo "${2%.*}.$extension"
}

# One run of the tool: its output removed first, standard output to a file
# (data/stdout.txt, or the file given).
runTool() { # tool input [folder of the tool] [standard output]
    local output folder=${3:-$build} transcript=${4:-$data/stdout.txt}
    output=$(toolOutput "$1" "$2")
    rm -f "$output"
    timed "" "$transcript" "" "$folder/$1" "$2" "${output##*.}"
    if [ "$status" != 0 ] || [ ! -s "$output" ] || ! grep -q "Compressing" "$transcript"; then
        echo "$1 failed on $2 (exit status $status)" >&2
        exit 2
    fi
}

# This build against the one in $baseline: paired runs, new then old, then
# old then new, on the 64 MiB inputs.
compareBuilds() {
    local rows=()
    for pair in "slimdlg dcl" "slimexpr lisp"; do
        read -r tool language <<<"$pair"
        for lineEnd in lf crlf; do
            local big output same ratios=() newTimes=() oldTimes=() n o
            big=$(inputFile "$language" "$lineEnd" 64M)
            output=$(toolOutput "$tool" "$big")
            echo "Timing $tool on $(basename "$big") against $baseline: $runs paired runs ..."
            cat "$big" >/dev/null
            runTool "$tool" "$big" "$baseline" "$data/old.txt"; mv "$output" "$data/old.out"
            runTool "$tool" "$big" "$build" "$data/new.txt"
            same=yes
            cmp -s "$output" "$data/old.out" || same=NO
            cmp -s "$data/new.txt" "$data/old.txt" || same=NO
            for ((round = 1; round <= runs; ++round)); do
                if ((round % 2)); then
                    runTool "$tool" "$big"; n=$seconds
                    runTool "$tool" "$big" "$baseline"; o=$seconds
                else
                    runTool "$tool" "$big" "$baseline"; o=$seconds
                    runTool "$tool" "$big"; n=$seconds
                fi
                newTimes+=("$n") oldTimes+=("$o")
                ratios+=("$(awk "BEGIN { print $n / $o }")")
            done
            rows+=("$(printf '%-9s %-5s %9.3f %9.3f %9.3f %s' "$tool" "$lineEnd" \
                "$(printf '%s\n' "${newTimes[@]}" | median)" "$(printf '%s\n' "${oldTimes[@]}" | median)" \
                "$(printf '%s\n' "${ratios[@]}" | median)" "$same")")
            rm -f "$output" "$data/old.out" "$data/old.txt" "$data/new.txt"
        done
    done
    rm -f "$data/stdout.txt"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs paired runs${cpu:+, pinned to CPU $cpu}"
    echo "this build ($build) against $baseline; times in seconds, medians"
    echo
    printf '%-9s %-5s %9s %9s %9s %s\n' tool input new old new/old "same output and transcript"
    printf '%s\n' "${rows[@]}"
    if printf '%s\n' "${rows[@]}" | grep -q ' NO$'; then
        echo "The two builds wrote different outputs or transcripts."
        exit 1
    fi
}

runCopy() { # input
    rm -f "$data/dd.out"
    timed "" "" /dev/null dd if="$1" of="$data/dd.out" bs=1M
    [ "$status" = 0 ] || { echo "dd failed on $1" >&2; exit 2; }
}

runFilter() { # input
    rm -f "$data/tr.out"
    timed "$1" "$data/tr.out" "" tr -s ' '
    [ "$status" = 0 ] || { echo "tr failed on $1" >&2; exit 2; }
}

verdict() { # condition as awk expression
    if awk "BEGIN { exit !($1) }"; then echo PASS; else echo FAIL; fi
}

rate() { # bytes seconds
    awk "BEGIN { printf \"%.0f\", $1 / 1e6 / $2 }"
}

if [ -n "$baseline" ]; then
    compareBuilds
    exit 0
fi

speedRows=()
memoryRows=()

for pair in "slimdlg dcl 4" "slimexpr lisp 3"; do
    read -r tool language limit <<<"$pair"
    for lineEnd in lf crlf; do
        big=$(inputFile "$language" "$lineEnd" 64M)
        small=$(inputFile "$language" "$lineEnd" 1M)
        bytes=$(stat -c %s "$big")
        echo "Timing $tool on $(basename "$big"): $runs paired runs ..."

        # Warm the page cache and every binary before the first timed run.
        cat "$big" "$small" >/dev/null
        runTool "$tool" "$big"; runCopy "$big"; runFilter "$big"

        toolTimes=() copyTimes=() filterTimes=() copyRatios=() filterRatios=() bigPeaks=() smallPeaks=()
        for ((round = 1; round <= runs; ++round)); do
            # A B C, then C B A: neither side always runs first.
            if ((round % 2)); then
                runTool "$tool" "$big"; t=$seconds; p=$peak
                runCopy "$big"; c=$seconds
                runFilter "$big"; f=$seconds
            else
                runFilter "$big"; f=$seconds
                runCopy "$big"; c=$seconds
                runTool "$tool" "$big"; t=$seconds; p=$peak
            fi
            bigPeaks+=("$p")
            toolTimes+=("$t") copyTimes+=("$c") filterTimes+=("$f")
            copyRatios+=("$(awk "BEGIN { print $t / $c }")")
            filterRatios+=("$(awk "BEGIN { print $t / $f }")")
        done
        toolTime=$(printf '%s\n' "${toolTimes[@]}" | median)
        copyTime=$(printf '%s\n' "${copyTimes[@]}" | median)
        filterTime=$(printf '%s\n' "${filterTimes[@]}" | median)
        copyRatio=$(printf '%s\n' "${copyRatios[@]}" | median)
        filterRatio=$(printf '%s\n' "${filterRatios[@]}" | median)
        speedRows+=("$(printf '%-9s %-5s %9s %9s %9s %8.2f %-9s %8.2f %-9s' \
            "$tool" "$lineEnd" "$(rate "$bytes" "$toolTime")" "$(rate "$bytes" "$copyTime")" \
            "$(rate "$bytes" "$filterTime")" "$copyRatio" "<=$limit $(verdict "$copyRatio <= $limit")" \
            "$filterRatio" "<1 $(verdict "$filterRatio < 1")")")

        # The same number of runs on the small input; the medians are compared,
        # since the peak of one run wanders by a few pages.
        for ((round = 1; round <= runs; ++round)); do
            runTool "$tool" "$small"
            smallPeaks+=("$peak")
        done
        bigPeak=$(printf '%s\n' "${bigPeaks[@]}" | median)
        smallPeak=$(printf '%s\n' "${smallPeaks[@]}" | median)
        change=$(awk "BEGIN { printf \"%+.1f\", ($bigPeak - $smallPeak) * 100 / $smallPeak }")
        memoryRows+=("$(printf '%-9s %-5s %12s %12s %8s%% %-9s' "$tool" "$lineEnd" "$smallPeak" "$bigPeak" \
            "$change" "10% $(verdict "$change <= 10 && $change >= -10")")")
        rm -f "$(toolOutput "$tool" "$big")" "$(toolOutput "$tool" "$small")"
    done
done
rm -f "$data/dd.out" "$data/tr.out" "$data/stdout.txt"

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs paired runs${cpu:+, pinned to CPU $cpu}"
echo "64 MiB inputs ($(stat -c %s "$(inputFile dcl lf 64M)") bytes), standard output to a file; MB/s = 10^6 bytes/s of input, medians"
echo
printf '%-9s %-5s %9s %9s %9s %8s %-9s %8s %-9s\n' tool input "tool MB/s" "dd MB/s" "tr MB/s" tool/dd target tool/tr target
printf '%s\n' "${speedRows[@]}"
echo
echo "Peak resident memory of the tool (max RSS in KiB, median of $runs runs each)"
printf '%-9s %-5s %12s %12s %9s %-9s\n' tool input "1 MiB" "64 MiB" change target
printf '%s\n' "${memoryRows[@]}"

if ((pass)); then
    echo
    echo "The compaction pass alone (Google Benchmark):"
    "${pinned[@]}" "$build/bench/pass_benchmark" --benchmark_min_time=1
fi

echo
if printf '%s\n' "${speedRows[@]}" "${memoryRows[@]}" | grep -q FAIL; then
    echo "Some targets were missed."
    exit 1
fi
echo "All targets met."
