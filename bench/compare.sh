#!/usr/bin/env bash
# Whole-process speed and memory of tblextract against cp, run through a pipe as a script
# would run it: the typical script block and the dense two-byte one, each timed right after a
# cp of the same size. Usage: bench/compare.sh [MIB] [RUNS]   (defaults: 64 MiB, 7 runs)
# Needs GNU time (/usr/bin/time, Debian package "time") for the peak memory.
set -euo pipefail
mib=${1:-64}
runs=${2:-7}
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF -DTBLEXTRACT_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
tool="$build/tblextract"

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/tblextract-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_data" "$work" "$mib"
bytes=$((mib << 20))

# Seconds of one command, as a decimal number.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The typical script block, and the same block in mostly two-byte characters.
extract() { printf 'script\n\n\n0\n%d\n' "$bytes" | (cd "$work" && "$tool" >/dev/null); }
extract_dense() { printf 'script\ndense\n\n0\n%d\n' "$bytes" | (cd "$work" && "$tool" >/dev/null); }
copy() { cp "$work/script.nes" "$work/copy.nes"; }
# Ten whole runs that load the table and decode nothing: one run alone is too short to time.
load() {
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        printf '%s\nscript\n\n0\n0\n' "$1" | (cd "$work" && "$tool" >/dev/null)
    done
}

extract
extract_dense
copy
: >"$work/ratios.extract"
: >"$work/ratios.dense"
: >"$work/ratios.load"
for _ in $(seq "$runs"); do
    t_copy=$(seconds copy)
    t_extract=$(seconds extract)
    ratio "$t_extract" "$t_copy" >>"$work/ratios.extract"
    t_copy=$(seconds copy)
    t_dense=$(seconds extract_dense)
    ratio "$t_dense" "$t_copy" >>"$work/ratios.dense"
    t_reverse=$(seconds load reverse)
    t_sorted=$(seconds load sorted)
    ratio "$t_reverse" "$t_sorted" >>"$work/ratios.load"
done
# The spread of the ratios, to judge how noisy the machine was.
spread() { sort -g | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f to %.2f", low, high }'; }

peak_kib() {
    local size=$1
    "$build/bench/make_bench_data" "$work" "$size" >/dev/null
    printf 'script\n\n\n0\n%d\n' $((size << 20)) |
        (cd "$work" && /usr/bin/time -f '%M' "$tool" 2>&1 >/dev/null | tail -n 1)
}

printf 'machine: %s, %s cores\n' "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" "$(nproc)"
printf 'extraction of %d MiB / cp of the same file (median of %d): %.2f (%s)\n' "$mib" "$runs" \
    "$(median <"$work/ratios.extract")" "$(spread <"$work/ratios.extract")"
printf 'the same block, mostly two-byte characters / cp: %.2f (%s)\n' "$(median <"$work/ratios.dense")" \
    "$(spread <"$work/ratios.dense")"
printf 'load of 65536 pairs, reverse / lookup order (median of %d): %.2f (%s)\n' "$runs" \
    "$(median <"$work/ratios.load")" "$(spread <"$work/ratios.load")"
if [ -x /usr/bin/time ]; then
    printf 'peak memory, %d MiB: %s KiB\n' "$mib" "$(peak_kib "$mib")"
    printf 'peak memory, 256 MiB: %s KiB\n' "$(peak_kib 256)"
fi
