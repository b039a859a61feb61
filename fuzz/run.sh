#!/usr/bin/env bash
# Runs every fuzz target in BUILD for SECONDS seconds on its seed corpus (fuzz/corpus/NAME),
# collecting new inputs in BUILD/corpus-NAME. A finding fails the run; its input is left in
# BUILD/artifacts and printed here with the report.
set -u
build=${1:?usage: fuzz/run.sh BUILD SECONDS}
seconds=${2:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/artifacts"
status=0
for target in fuzz_table_reader fuzz_decode fuzz_editable fuzz_insert fuzz_games fuzz_encode fuzz_standard; do
    name=${target#fuzz_}
    corpus="$build/corpus-$name"
    mkdir -p "$corpus"
    echo "== $target, $seconds s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -artifact_prefix="$build/artifacts/$name-" "$corpus" "$top/fuzz/corpus/$name" 2>"$build/$name.log"; then
        status=1
        tail -n 60 "$build/$name.log"
        for input in "$build/artifacts/$name-"*; do
            [ -f "$input" ] || continue
            echo "-- input $input:"
            od -A x -t x1z "$input" | head -n 64
        done
    fi
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$name.log"
done
exit $status
