#!/usr/bin/env bash
# Speed and memory of slimdlg and slimexpr, side by side with a plain copy
# (dd bs=1M and cp) and a one-pass byte filter (tr -s ' ') on the same 64 MiB
# file; the time of each input family that presses on one rule, next to cp
# of it; and the cost per file on a folder of 500 small files, next to
# cp -t, with the system calls of each.
#
#   bench/run.sh [--runs N] [--cpu N] [--pass] [--baseline DIR | --verify] [--files]
#
#   --runs N        paired runs per input (default 11; at least 11 for the
#                   figures in the README)
#   --cpu N         pin every timed command to CPU N (steadier on a busy
#                   machine)
#   --pass          also run the Google Benchmark of the compaction pass alone
#   --baseline DIR  instead of the targets, time this build's tools against
#                   the slimdlg and slimexpr in DIR (an earlier build), in
#                   alternating runs on the same inputs (the 64 MiB ones and
#                   every family), and print per input the median of the
#                   per-pair ratios new time / old time and whether both
#                   builds wrote the same output and transcript; the folder
#                   of small files is measured for both builds
#   --files         only the cost per file (with --baseline, of both builds):
#                   no large input or family is generated or timed
#   --verify        instead of the targets, time this build's tools with
#                   --verify against the same tools without it, in
#                   alternating runs on the same inputs (the 64 MiB ones and
#                   every family), and print per input the median of the
#                   per-pair ratios verified time / plain time, next to its
#                   target (at most 2), and whether both wrote the same
#                   output
#
# Builds into build-bench/ (or $SLIM_BENCH_BUILD), writes the inputs into
# bench/data/ (or $SLIM_BENCH_DATA, say a folder on tmpfs; kept for the next
# run: the generator gives the same bytes every time) and prints a table with pass or fail per target. Exits 1 when a target
# is missed (or, with --baseline, when the builds' outputs differ), 2 when a
# run goes wrong.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${SLIM_BENCH_BUILD:-$repo/build-bench}
data=${SLIM_BENCH_DATA:-$here/data}
runs=11
cpu=
pass=0
baseline=
filesOnly=0
verify=0

while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --pass) pass=1; shift ;;
    --baseline) baseline=$2; shift 2 ;;
    --files) filesOnly=1; shift ;;
    --verify) verify=1; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--cpu N] [--pass] [--baseline DIR | --verify] [--files]" >&2; exit 2 ;;
    esac
done
if [ -n "$baseline" ] && ((verify)); then
    echo "--baseline and --verify are two runs of their own" >&2
    exit 2
fi
if ((filesOnly)) && ((verify)); then
    echo "--files and --verify are two runs of their own" >&2
    exit 2
fi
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
    ((filesOnly)) && break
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

# The families: data/family-NAME-lf.lsp and the like, 16 MiB each.
familySize=16M
familyFile() { # name language lineEnd
    local extension=dcl
    [ "$2" = lisp ] && extension=lsp
    echo "$data/family-$1-$3.$extension"
}
mapfile -t familyList < <("$generate" --families)
for entry in "${familyList[@]}"; do
    ((filesOnly)) && break
    read -r name language <<<"$entry"
    for lineEnd in lf crlf; do
        file=$(familyFile "$name" "$language" "$lineEnd")
        if [ ! -f "$file" ] || [ "$generate" -nt "$file" ]; then
            echo "Generating $file ..."
            "$generate" "$name" "$lineEnd" "$familySize" "$file"
        fi
    done
done

# Folders of small files for the cost per file: data/files-dcl/ with 500
# files of 600 bytes, data/files-dcl-1/ with one, and a folder for cp -t to
# copy each into.
smallFiles=500
smallBytes=600
filesFolder() { # language count
    if [ "$2" = 1 ]; then echo "$data/files-$1-1"; else echo "$data/files-$1"; fi
}
for language in dcl lisp; do
    extension=dcl
    [ "$language" = lisp ] && extension=lsp
    for count in 1 "$smallFiles"; do
        folder=$(filesFolder "$language" "$count")
        if [ ! -f "$folder/f$count.$extension" ] || [ "$generate" -nt "$folder/f$count.$extension" ]; then
            echo "Generating $count files into $folder ..."
            rm -rf "$folder" "$folder-copies"
            mkdir -p "$folder" "$folder-copies"
            for ((i = 1; i <= count; ++i)); do
                "$generate" "$language" lf "$smallBytes" "$folder/f$i.$extension" "$i"
            done
        fi
    done
done

toolOf() { # language
    if [ "$1" = lisp ]; then echo slimexpr; else echo slimdlg; fi
}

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

# One run of the tool with --verify, as runTool: the report line must end
# ", verified.".
runVerified() { # tool input
    local output
    output=$(toolOutput "$1" "$2")
    rm -f "$output"
    timed "" "$data/stdout.txt" "" "$build/$1" --verify "$2" "${output##*.}"
    if [ "$status" != 0 ] || [ ! -s "$output" ] || ! grep -q ", verified\.$" "$data/stdout.txt"; then
        echo "$1 --verify failed on $2 (exit status $status)" >&2
        exit 2
    fi
}

runCopy() { # input
    rm -f "$data/dd.out"
    timed "" "" /dev/null dd if="$1" of="$data/dd.out" bs=1M
    [ "$status" = 0 ] || { echo "dd failed on $1" >&2; exit 2; }
}

# cp to a name that does not exist, as the tool's output is removed first.
runCp() { # input
    rm -f "$data/cp.out"
    timed "" "" "" cp "$1" "$data/cp.out"
    [ "$status" = 0 ] || { echo "cp failed on $1" >&2; exit 2; }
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

medianOf() { # values...
    printf '%s\n' "$@" | median
}

# Every input this run times beyond the 64 MiB ones, as "tool file label".
familyInputs=()
for entry in "${familyList[@]}"; do
    read -r name language <<<"$entry"
    for lineEnd in lf crlf; do
        familyInputs+=("$(toolOf "$language") $(familyFile "$name" "$language" "$lineEnd") $name-$lineEnd")
    done
done

# This build against the one in $baseline: paired runs, new then old, then
# old then new, on the 64 MiB inputs and every family; cp of the same file
# runs in each round too.
compareBuilds() {
    local inputs=()
    compareRows=()
    for pair in "slimdlg dcl" "slimexpr lisp"; do
        read -r tool language <<<"$pair"
        for lineEnd in lf crlf; do
            inputs+=("$tool $(inputFile "$language" "$lineEnd" 64M) $language-$lineEnd-64M")
        done
    done
    inputs+=("${familyInputs[@]}")
    for entry in "${inputs[@]}"; do
        local tool big label output same ratios=() newCopy=() oldCopy=() newTimes=() oldTimes=() copyTimes=() n o c
        read -r tool big label <<<"$entry"
        output=$(toolOutput "$tool" "$big")
        echo "Timing $tool on $(basename "$big") against $baseline: $runs paired runs ..."
        cat "$big" >/dev/null
        runTool "$tool" "$big" "$baseline" "$data/old.txt"; mv "$output" "$data/old.out"
        runTool "$tool" "$big" "$build" "$data/new.txt"
        same=yes
        cmp -s "$output" "$data/old.out" || same=NO
        cmp -s "$data/new.txt" "$data/old.txt" || same=NO
        runCp "$big"
        for ((round = 1; round <= runs; ++round)); do
            if ((round % 2)); then
                runTool "$tool" "$big"; n=$seconds
                runTool "$tool" "$big" "$baseline"; o=$seconds
                runCp "$big"; c=$seconds
            else
                runCp "$big"; c=$seconds
                runTool "$tool" "$big" "$baseline"; o=$seconds
                runTool "$tool" "$big"; n=$seconds
            fi
            newTimes+=("$n") oldTimes+=("$o") copyTimes+=("$c")
            ratios+=("$(awk "BEGIN { print $n / $o }")")
            newCopy+=("$(awk "BEGIN { print $n / $c }")")
            oldCopy+=("$(awk "BEGIN { print $o / $c }")")
        done
        compareRows+=("$(printf '%-9s %-26s %9.4f %9.4f %9.4f %9.3f %7.2f %7.2f %s' "$tool" "$label" \
            "$(medianOf "${newTimes[@]}")" "$(medianOf "${oldTimes[@]}")" "$(medianOf "${copyTimes[@]}")" \
            "$(medianOf "${ratios[@]}")" "$(medianOf "${newCopy[@]}")" "$(medianOf "${oldCopy[@]}")" "$same")")
        rm -f "$output" "$data/old.out" "$data/old.txt" "$data/new.txt"
    done
    rm -f "$data/stdout.txt" "$data/cp.out"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs paired runs${cpu:+, pinned to CPU $cpu}"
    echo "this build ($build) against $baseline; times in seconds, medians"
    echo
    printf '%-9s %-26s %9s %9s %9s %9s %7s %7s %s\n' tool input new old cp new/old new/cp old/cp \
        "same output and transcript"
    printf '%s\n' "${compareRows[@]}"
}

# The tools with --verify against the same tools without it: paired runs,
# plain then verified, then verified then plain, on the 64 MiB inputs and
# every family.
compareVerified() {
    local inputs=()
    verifyRows=()
    for pair in "slimdlg dcl" "slimexpr lisp"; do
        read -r tool language <<<"$pair"
        for lineEnd in lf crlf; do
            inputs+=("$tool $(inputFile "$language" "$lineEnd" 64M) $language-$lineEnd-64M")
        done
    done
    inputs+=("${familyInputs[@]}")
    for entry in "${inputs[@]}"; do
        local tool big label output same ratios=() plainTimes=() verifiedTimes=() p v ratio
        read -r tool big label <<<"$entry"
        output=$(toolOutput "$tool" "$big")
        echo "Timing $tool --verify on $(basename "$big"): $runs paired runs ..."
        cat "$big" >/dev/null
        runTool "$tool" "$big"; mv "$output" "$data/plain.out"
        # An input that meets a limit of the rules (README Limits) is no
        # copy to verify: its row says so, untimed.
        timed "" "$data/stdout.txt" "" "$build/$tool" --verify "$big" "${output##*.}"
        if [ "$status" = 1 ] && grep -q "does not read as its source" "$data/stdout.txt"; then
            verifyRows+=("$(printf '%-9s %-26s %s' "$tool" "$label" "does not verify: $(grep -o "line [0-9]*, .*" "$data/stdout.txt")")")
            rm -f "$output" "$data/plain.out"
            continue
        fi
        runVerified "$tool" "$big"
        same=yes
        cmp -s "$output" "$data/plain.out" || same=NO
        for ((round = 1; round <= runs; ++round)); do
            if ((round % 2)); then
                runTool "$tool" "$big"; p=$seconds
                runVerified "$tool" "$big"; v=$seconds
            else
                runVerified "$tool" "$big"; v=$seconds
                runTool "$tool" "$big"; p=$seconds
            fi
            plainTimes+=("$p") verifiedTimes+=("$v")
            ratios+=("$(awk "BEGIN { print $v / $p }")")
        done
        ratio=$(medianOf "${ratios[@]}")
        verifyRows+=("$(printf '%-9s %-26s %9.4f %9.4f %9.3f %-9s %s' "$tool" "$label" \
            "$(medianOf "${plainTimes[@]}")" "$(medianOf "${verifiedTimes[@]}")" "$ratio" \
            "<=2 $(verdict "$ratio <= 2")" "$same")")
        rm -f "$output" "$data/plain.out"
    done
    rm -f "$data/stdout.txt"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs paired runs${cpu:+, pinned to CPU $cpu}"
    echo "this build ($build) with --verify and without; times in seconds, medians"
    echo
    printf '%-9s %-26s %9s %9s %9s %-9s %s\n' tool input plain verified ratio target "same output"
    printf '%s\n' "${verifyRows[@]}"
}

# System calls of one command over the whole run (strace -c -f).
callsOf() { # command...
    strace -c -f -o "$data/strace.txt" "$@" >/dev/null 2>&1 || true
    awk '$NF == "total" { print $4 }' "$data/strace.txt"
}

# The cost per file: the tool on the folder of small files whose outputs
# exist already (transcript to /dev/null), side by side with cp -t of the
# same files into a folder where their copies exist, in turn (with
# --baseline, both builds and cp); time per file from the median of the
# rounds, system calls per file as the calls on 500 files less those on
# one, over 499, so that what a run or a folder costs once is left out.
perFileRows=()
runFolder() { # tools tool folder extension outExtension
    timed "" /dev/null "" "$1/$2" "$3/*.$4" "$5"
    [ "$status" = 0 ] || { echo "$2 failed on $3" >&2; exit 2; }
}
perFile() { # label:folder-of-tools...
    local builds=("$@")
    for language in dcl lisp; do
        local tool extension outExtension folder single files=() copyTimes=() t c k entry
        tool=$(toolOf "$language")
        extension=dcl outExtension=dcx
        [ "$language" = lisp ] && extension=lsp outExtension=lsx
        folder=$(filesFolder "$language" "$smallFiles")
        single=$(filesFolder "$language" 1)
        files=("$folder"/*."$extension")
        echo "Timing $tool on $smallFiles files of $smallBytes bytes: $runs paired runs ..."
        for where in "$folder" "$single"; do
            for entry in "${builds[@]}"; do
                "${entry#*:}/$tool" "$where/*.$extension" "$outExtension" >/dev/null
            done
            cp -t "$where-copies" "$where"/*."$extension"
        done
        local -A times=() ratios=()
        for ((round = 1; round <= runs; ++round)); do
            local order=("${builds[@]}") roundTimes=()
            if ((round % 2 == 0)); then
                timed "" "" "" cp -t "$folder-copies" "${files[@]}"; c=$seconds
                order=()
                for ((k = ${#builds[@]} - 1; k >= 0; --k)); do order+=("${builds[k]}"); done
            fi
            for entry in "${order[@]}"; do
                runFolder "${entry#*:}" "$tool" "$folder" "$extension" "$outExtension"
                roundTimes+=("${entry%%:*}=$seconds")
            done
            if ((round % 2)); then
                timed "" "" "" cp -t "$folder-copies" "${files[@]}"; c=$seconds
            fi
            copyTimes+=("$c")
            for entry in "${roundTimes[@]}"; do
                t=${entry#*=}
                times[${entry%%=*}]+="$t "
                ratios[${entry%%=*}]+="$(awk "BEGIN { print $t / $c }") "
            done
        done
        local copyPerFile copyMany copyOne
        copyPerFile=$(awk "BEGIN { print $(medianOf "${copyTimes[@]}") * 1e6 / $smallFiles }")
        copyMany=$(callsOf cp -t "$folder-copies" "${files[@]}")
        copyOne=$(callsOf cp -t "$single-copies" "$single"/*."$extension")
        for entry in "${builds[@]}"; do
            local label=${entry%%:*} tools=${entry#*:} toolMany toolOne
            toolMany=$(callsOf "$tools/$tool" "$folder/*.$extension" "$outExtension")
            toolOne=$(callsOf "$tools/$tool" "$single/*.$extension" "$outExtension")
            local ratio calls
            # shellcheck disable=SC2086
            ratio=$(medianOf ${ratios[$label]})
            calls=$(awk "BEGIN { print ($toolMany - $toolOne) / ($smallFiles - 1) }")
            # shellcheck disable=SC2086
            perFileRows+=("$(printf '%-9s %-9s %10.1f %10.1f %9.2f %-11s %10.1f %10.1f %-9s' "$tool" "$label" \
                "$(awk "BEGIN { print $(medianOf ${times[$label]}) * 1e6 / $smallFiles }")" "$copyPerFile" \
                "$ratio" "<=1.25 $(verdict "$ratio <= 1.25")" "$calls" \
                "$(awk "BEGIN { print ($copyMany - $copyOne) / ($smallFiles - 1) }")" \
                "<=16 $(verdict "$calls <= 16")")")
        done
    done
    rm -f "$data/strace.txt"
}

printPerFile() {
    echo
    echo "$smallFiles files of $smallBytes bytes whose outputs exist, transcript to /dev/null; time per file from"
    echo "the median of $runs rounds; system calls per file: (calls on $smallFiles files - calls on 1) / $((smallFiles - 1))"
    printf '%-9s %-9s %10s %10s %9s %-11s %10s %10s %-9s\n' tool build "us/file" "cp us/file" tool/cp target \
        "calls/file" "cp calls" target
    printf '%s\n' "${perFileRows[@]}"
}

if ((filesOnly)); then
    if [ -n "$baseline" ]; then
        perFile "new:$build" "old:$baseline"
    else
        perFile "this:$build"
    fi
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs paired runs${cpu:+, pinned to CPU $cpu}"
    printPerFile
    exit 0
fi

if [ -n "$baseline" ]; then
    compareBuilds
    perFile "new:$build" "old:$baseline"
    printPerFile
    if printf '%s\n' "${compareRows[@]}" | grep -q ' NO$'; then
        echo "The two builds wrote different outputs or transcripts."
        exit 1
    fi
    exit 0
fi
if ((verify)); then
    compareVerified
    if printf '%s\n' "${verifyRows[@]}" | grep -q -e FAIL -e ' NO$'; then
        echo "A target was missed, or a verified run wrote another output."
        exit 1
    fi
    echo "All targets met."
    exit 0
fi
speedRows=()
memoryRows=()

# The targets: the tool at most this many times cp of the same file.
for pair in "slimdlg dcl 1.4" "slimexpr lisp 1.3"; do
    read -r tool language limit <<<"$pair"
    for lineEnd in lf crlf; do
        big=$(inputFile "$language" "$lineEnd" 64M)
        small=$(inputFile "$language" "$lineEnd" 1M)
        bytes=$(stat -c %s "$big")
        echo "Timing $tool on $(basename "$big"): $runs paired runs ..."

        # Warm the page cache and every binary before the first timed run.
        cat "$big" "$small" >/dev/null
        runTool "$tool" "$big"; runCopy "$big"; runCp "$big"; runFilter "$big"

        toolTimes=() copyTimes=() cpTimes=() filterTimes=() copyRatios=() cpRatios=() filterRatios=()
        bigPeaks=() smallPeaks=()
        for ((round = 1; round <= runs; ++round)); do
            # A B C D, then D C B A: neither side always runs first.
            if ((round % 2)); then
                runTool "$tool" "$big"; t=$seconds; p=$peak
                runCopy "$big"; c=$seconds
                runCp "$big"; k=$seconds
                runFilter "$big"; f=$seconds
            else
                runFilter "$big"; f=$seconds
                runCp "$big"; k=$seconds
                runCopy "$big"; c=$seconds
                runTool "$tool" "$big"; t=$seconds; p=$peak
            fi
            bigPeaks+=("$p")
            toolTimes+=("$t") copyTimes+=("$c") cpTimes+=("$k") filterTimes+=("$f")
            copyRatios+=("$(awk "BEGIN { print $t / $c }")")
            cpRatios+=("$(awk "BEGIN { print $t / $k }")")
            filterRatios+=("$(awk "BEGIN { print $t / $f }")")
        done
        toolTime=$(printf '%s\n' "${toolTimes[@]}" | median)
        copyTime=$(printf '%s\n' "${copyTimes[@]}" | median)
        cpTime=$(medianOf "${cpTimes[@]}")
        cpRatio=$(medianOf "${cpRatios[@]}")
        filterTime=$(printf '%s\n' "${filterTimes[@]}" | median)
        copyRatio=$(printf '%s\n' "${copyRatios[@]}" | median)
        filterRatio=$(printf '%s\n' "${filterRatios[@]}" | median)
        speedRows+=("$(printf '%-9s %-5s %9s %9s %9s %9s %8.2f %8.2f %-9s %8.2f %-9s' \
            "$tool" "$lineEnd" "$(rate "$bytes" "$toolTime")" "$(rate "$bytes" "$copyTime")" \
            "$(rate "$bytes" "$cpTime")" "$(rate "$bytes" "$filterTime")" "$copyRatio" \
            "$cpRatio" "<=$limit $(verdict "$cpRatio <= $limit")" "$filterRatio" "<1 $(verdict "$filterRatio < 1")")")

        # The same number of runs on the small input; the medians are compared,
        # since the peak of one run wanders by a few pages.
        for ((round = 1; round <= runs; ++round)); do
            runTool "$tool" "$small"
            smallPeaks+=("$peak")
        done
        bigPeak=$(printf '%s\n' "${bigPeaks[@]}" | median)
        smallPeak=$(printf '%s\n' "${smallPeaks[@]}" | median)
        change=$(awk "BEGIN { printf \"%+.1f\", ($bigPeak - $smallPeak) * 100 / $smallPeak }")
        memoryRows+=("$(printf '%-9s %-5s %12s %12s %8s%% %-9s %-9s' "$tool" "$lineEnd" "$smallPeak" "$bigPeak" \
            "$change" "10% $(verdict "$change <= 10 && $change >= -10")" \
            "4MiB $(verdict "$smallPeak <= 4096 && $bigPeak <= 4096")")")
        rm -f "$(toolOutput "$tool" "$big")" "$(toolOutput "$tool" "$small")"
    done
done

# Every family, the tool and cp of the same file in turn.
familyRows=()
for entry in "${familyInputs[@]}"; do
    read -r tool file label <<<"$entry"
    bytes=$(stat -c %s "$file")
    echo "Timing $tool on $(basename "$file"): $runs paired runs ..."
    cat "$file" >/dev/null
    runTool "$tool" "$file"; runCp "$file"
    toolTimes=() cpTimes=() cpRatios=()
    for ((round = 1; round <= runs; ++round)); do
        if ((round % 2)); then
            runTool "$tool" "$file"; t=$seconds
            runCp "$file"; k=$seconds
        else
            runCp "$file"; k=$seconds
            runTool "$tool" "$file"; t=$seconds
        fi
        toolTimes+=("$t") cpTimes+=("$k")
        cpRatios+=("$(awk "BEGIN { print $t / $k }")")
    done
    familyRows+=("$(printf '%-9s %-26s %9.4f %9s %9.4f %8.2f' "$tool" "$label" "$(medianOf "${toolTimes[@]}")" \
        "$(rate "$bytes" "$(medianOf "${toolTimes[@]}")")" "$(medianOf "${cpTimes[@]}")" "$(medianOf "${cpRatios[@]}")")")
    rm -f "$(toolOutput "$tool" "$file")"
done
rm -f "$data/dd.out" "$data/cp.out" "$data/tr.out" "$data/stdout.txt"

perFile "this:$build"

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs paired runs${cpu:+, pinned to CPU $cpu}"
echo "64 MiB inputs ($(stat -c %s "$(inputFile dcl lf 64M)") bytes), standard output to a file; MB/s = 10^6 bytes/s of input, medians"
echo
printf '%-9s %-5s %9s %9s %9s %9s %8s %8s %-9s %8s %-9s\n' tool input "tool MB/s" "dd MB/s" "cp MB/s" "tr MB/s" \
    tool/dd tool/cp target tool/tr target
printf '%s\n' "${speedRows[@]}"
echo
echo "Families ($familySize each), the tool and cp of the same file; times in seconds, medians"
printf '%-9s %-26s %9s %9s %9s %8s\n' tool family tool "MB/s" cp tool/cp
printf '%s\n' "${familyRows[@]}"
printPerFile
echo
echo "Peak resident memory of the tool (max RSS in KiB, median of $runs runs each)"
printf '%-9s %-5s %12s %12s %9s %-9s %-9s\n' tool input "1 MiB" "64 MiB" change target target
printf '%s\n' "${memoryRows[@]}"

if ((pass)); then
    echo
    echo "The compaction pass alone (Google Benchmark):"
    "${pinned[@]}" "$build/bench/pass_benchmark" --benchmark_min_time=1
fi

echo
if printf '%s\n' "${speedRows[@]}" "${memoryRows[@]}" "${perFileRows[@]}" | grep -q FAIL; then
    echo "Some targets were missed."
    exit 1
fi
echo "All targets met."
