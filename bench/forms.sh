#!/usr/bin/env bash
# What the command line's other forms cost next to the file form on the same
# 64 MiB input: the copy into an output folder (-o), the filter with standard
# input redirected from the file (-), and the filter fed through a pipe by
# cat (cat's own time included: that is what a pipe costs its user). Each
# round runs every form once, in an order that turns from round to round;
# the table gives per form the median of the per-round ratios to the file
# form, and whether every form wrote the same bytes.
#
#   bench/forms.sh [--runs N] [--cpu N]
#
# Uses the build of bench/run.sh (build-bench/, or $SLIM_BENCH_BUILD) and
# its inputs (bench/data/, or $SLIM_BENCH_DATA): run that first. Exits 1
# when a form wrote other bytes than the file form, 2 when a run goes wrong.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=${SLIM_BENCH_BUILD:-$repo/build-bench}
data=${SLIM_BENCH_DATA:-$here/data}
runs=21
pinned=()

while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --cpu) pinned=(taskset -c "$2"); shift 2 ;;
    *) echo "usage: bench/forms.sh [--runs N] [--cpu N]" >&2; exit 2 ;;
    esac
done
case $runs in
'' | *[!0-9]*) echo "--runs takes a number" >&2; exit 2 ;;
esac
measure=$build/bench/slim_measure
[ -x "$measure" ] || { echo "no build in $build: run bench/run.sh first" >&2; exit 2; }

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

forms=(file output-folder redirect pipe)
work=$(mktemp -d "$data/forms.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One form on one input: sets seconds, and leaves its copy at $work/FORM.out.
runForm() { # form tool input extension
    local form=$1 tool=$build/$2 input=$3 extension=$4 name status peak
    name=$(basename "${input%.*}").$extension
    case $form in
    file)
        rm -f "${input%.*}.$extension"
        read -r seconds peak status < <("${pinned[@]}" "$measure" -o /dev/null -- "$tool" "$input" "$extension")
        mv "${input%.*}.$extension" "$work/$form.out" ;;
    output-folder)
        rm -rf "$work/dist"
        read -r seconds peak status < <("${pinned[@]}" "$measure" -o /dev/null -- \
            "$tool" -o "$work/dist" "$input" "$extension")
        mv "$work/dist/$name" "$work/$form.out" ;;
    redirect)
        read -r seconds peak status < <("${pinned[@]}" "$measure" -i "$input" -o "$work/$form.out" -- "$tool" -) ;;
    pipe)
        read -r seconds peak status < <("${pinned[@]}" "$measure" -o "$work/$form.out" -- \
            sh -c 'cat "$1" | "$2" -' sh "$input" "$tool") ;;
    esac
    [ "$status" = 0 ] || { echo "$form of $2 failed on $input (exit status $status)" >&2; exit 2; }
}

rows=()
differ=0
for entry in "slimdlg dcl dcx" "slimexpr lisp lsx"; do
    read -r tool language extension <<<"$entry"
    suffix=dcl
    [ "$language" = lisp ] && suffix=lsp
    for lineEnd in lf crlf; do
        input=$data/$language-$lineEnd-64M.$suffix
        [ -f "$input" ] || { echo "no $input: run bench/run.sh first" >&2; exit 2; }
        echo "Timing $tool on $(basename "$input"): $runs rounds of ${#forms[@]} forms ..."
        declare -A times=() ratios=()
        same=yes
        for ((round = 0; round < runs; ++round)); do
            for ((k = 0; k < ${#forms[@]}; ++k)); do
                form=${forms[(k + round) % ${#forms[@]}]}
                runForm "$form" "$tool" "$input" "$extension"
                times[$form]+="$seconds "
            done
            for form in "${forms[@]}"; do
                cmp -s "$work/file.out" "$work/$form.out" || same=no
            done
        done
        [ "$same" = yes ] || differ=1
        row=$(printf '%-9s %-16s' "$tool" "$(basename "$input")")
        read -r -a fileTimes <<<"${times[file]}"
        for form in "${forms[@]}"; do
            read -r -a formTimes <<<"${times[$form]}"
            perRound=()
            for ((round = 0; round < runs; ++round)); do
                perRound+=("$(awk "BEGIN { print ${formTimes[round]} / ${fileTimes[round]} }")")
            done
            if [ "$form" = file ]; then
                row+=$(printf ' %9.4f' "$(printf '%s\n' "${formTimes[@]}" | median)")
            else
                row+=$(printf ' %9.3f' "$(printf '%s\n' "${perRound[@]}" | median)")
            fi
        done
        rows+=("$row $same")
        unset times ratios
    done
done

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), $runs rounds${pinned:+, pinned}"
echo "file: seconds, median; the other forms: median of the per-round ratios to the file form"
echo
printf '%-9s %-16s %9s %9s %9s %9s %s\n' tool input file -o redirect pipe "same bytes"
printf '%s\n' "${rows[@]}"
exit "$differ"
