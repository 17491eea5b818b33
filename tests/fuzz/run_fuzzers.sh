#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build over their seed corpora.
#
#   tests/fuzz/run_fuzzers.sh BUILD_DIR WORK_DIR [libFuzzer options...]
#
# Each target gets WORK_DIR/TARGET/ with a corpus (the seeds under
# tests/fuzz/corpus/ and the examples/ of its language, copied, so that the
# inputs libFuzzer adds stay out of the source tree), its log and an
# artifacts/ folder where a crashing, leaking or hanging input is saved.
# The options go to every target, for example -seed=1 -runs=100000 for a
# short fixed run, or -max_total_time=600 -fork=4 -ignore_crashes=1 for a
# long one. FUZZ_TARGETS names the targets to run (all three by default);
# FUZZ_PARALLEL=1 runs them at the same time. Exits 1 when any target
# reports a finding.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR WORK_DIR [libFuzzer options...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
targets=${FUZZ_TARGETS:-fuzz_segmenter fuzz_pass_dcl fuzz_pass_lisp}

# Seeds and dictionary of a target: its own seeds, then the examples of its
# language; the segmenter takes lines of both languages.
seed_globs() {
  case "$1" in
    fuzz_segmenter) echo "$here/corpus/segmenter/* $source_root/examples/*.dcl $source_root/examples/*.lsp" ;;
    fuzz_pass_dcl) echo "$here/corpus/dcl/* $source_root/examples/*.dcl" ;;
    fuzz_pass_lisp) echo "$here/corpus/lisp/* $source_root/examples/*.lsp" ;;
  esac
}
dictionary_of() {
  case "$1" in
    fuzz_segmenter) echo "$here/segmenter.dict" ;;
    fuzz_pass_dcl) echo "$here/dcl.dict" ;;
    fuzz_pass_lisp) echo "$here/lisp.dict" ;;
  esac
}

run_target() {
  local target=$1
  shift
  local binary="$build/tests/fuzz/$target"
  local folder="$work/$target"
  if [ ! -x "$binary" ]; then
    echo "$target: no binary at $binary" >&2
    return 1
  fi
  mkdir -p "$folder/corpus" "$folder/artifacts"
  local seed
  for seed in $(seed_globs "$target"); do
    [ -f "$seed" ] && cp "$seed" "$folder/corpus/"
  done
  local started=$SECONDS
  # libFuzzer writes the fork-mode job logs into the working directory.
  (cd "$folder" && "$binary" -dict="$(dictionary_of "$target")" -artifact_prefix="$folder/artifacts/" \
     -timeout=10 -print_final_stats=1 "$@" "$folder/corpus" >"$folder/log" 2>&1)
  local status=$?
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$folder/log" | grep -Eo '[0-9]+$' | tail -1)
  [ -n "$runs" ] || runs=$(grep -Eo '^#[0-9]+' "$folder/log" | tail -1 | tr -d '#')
  local findings
  findings=$(find "$folder/artifacts" -type f | wc -l)
  echo "$target: exit $status, ${runs:-?} runs in $((SECONDS - started)) s," \
       "corpus $(find "$folder/corpus" -type f | wc -l) inputs, $findings saved findings"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 40 "$folder/log"
    find "$folder/artifacts" -type f -print
    return 1
  fi
}

failed=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for target in $targets; do
    run_target "$target" "$@" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
else
  for target in $targets; do
    run_target "$target" "$@" || failed=1
  done
fi
exit $failed
