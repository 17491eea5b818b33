#!/usr/bin/env bash
# Runs both tools on the files in examples/ and shows every source beside its
# compacted copy, with both sizes.
#
# The tools are taken from build/ (where `cmake --preset default` puts them);
# set SLIMDLG and SLIMEXPR to use others.
set -euo pipefail
cd "$(dirname "$0")/.."

slimdlg=${SLIMDLG:-build/slimdlg}
slimexpr=${SLIMEXPR:-build/slimexpr}
for tool in "$slimdlg" "$slimexpr"; do
    if [ ! -x "$tool" ]; then
        echo "demo.sh: $tool not found; build first: cmake --preset default && cmake --build --preset default" >&2
        exit 1
    fi
done

# Compacted copies from an earlier run would be left as they are, so start
# from the sources alone.
rm -f examples/*.dcx examples/*.lsx

# The file specifications are quoted: the tools expand the wildcards
# themselves, in directory order.
"$slimdlg" 'examples/*.dcl' dcx
"$slimexpr" 'examples/*.lsp' lsx

show() {
    local source=$1 compacted=$2
    printf '\n==== %s (%d bytes)\n' "$source" "$(wc -c < "$source")"
    cat "$source"
    printf -- '---- %s (%d bytes)\n' "$compacted" "$(wc -c < "$compacted")"
    # A compacted copy is one line without a line end (a string that spans
    # lines keeps its line break); end it here so the next heading starts on
    # a line of its own.
    cat "$compacted"
    printf '\n'
}

for source in examples/*.dcl; do
    show "$source" "${source%.dcl}.dcx"
done
for source in examples/*.lsp; do
    show "$source" "${source%.lsp}.lsx"
done
