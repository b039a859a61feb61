#!/usr/bin/env bash
# Whole-process speed and memory of tblextract against cp, run through a pipe as a script
# would run it: the typical script block and the dense two-byte one, each timed right after a
# cp of the same size, then a pointer dump and the insertions of unchanged dumps. With the set
# "worst", the inputs on which the decoder has the most to do instead (bench/bench_data.h), each also decoded by the careful decoder alone and by the
# best one through bench/decode_with, and 10,000 one-byte blocks in one run.
# With the set "editable", the editable dumps and the insertions through tables of single
# letters, DTE pairs, texts of 2 to 8 letters and two-byte characters (bench_data.h).
# Usage: bench/compare.sh [MIB] [RUNS] [typical|worst|editable]   (defaults: 64 MiB, 7 runs, typical)
# Needs GNU time (/usr/bin/time, Debian package "time") for the peak memory.
set -euo pipefail
mib=${1:-64}
runs=${2:-7}
set_name=${3:-typical}
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF -DTBLEXTRACT_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
tool="$build/tblextract"

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/tblextract-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
bytes=$((mib << 20))

# Seconds of one command, as a decimal number.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A figure: the median, and the fastest and slowest run, to judge how noisy the machine was.
figure() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.0f ms (%.0f to %.0f)", 1000 * v[int((NR + 1) / 2)], 1000 * v[1], 1000 * v[NR] }'; }
ratio_of_medians() { awk -v a="$(median <"$1")" -v b="$(median <"$2")" 'BEGIN { printf "%.2f", a / b }'; }
machine() {
    printf 'machine: %s, %s cores\n' "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" "$(nproc)"
}

if [ "$set_name" = editable ]; then
    # Each table of the editable set on a text bank of MIB MiB with 100,000 pointers: the
    # readable and the editable dump of the whole bank, its pointer dump, the insertion of the
    # unchanged pointer script and of one with nearly every string edited (b and d, f and h
    # swapped, which leaves tokens and parameter names alone).
    machine
    printf 'medians of %d alternating runs, %d MiB text banks, 100,000 pointers:\n' "$runs" "$mib"
    space="--space $((bytes - bytes / 8))-$bytes"
    for name in letters dte mte pairs; do
        "$build/bench/make_bench_data" "$work" "$mib" "set-$name"
        table="$work/set-$name.tbl" image="$work/set-$name.nes"
        spaced=$space
        [ "$name" = pairs ] && spaced=""
        readable() { "$tool" -q -t "$table" -o "$work/readable.txt" "$image" "0:$bytes"; }
        editable() { "$tool" -q -e -t "$table" -o "$work/editable.txt" "$image" "0:$bytes"; }
        pointers() { "$tool" -q -t "$table" -o "$work/pointers.txt" "$image" 'ptr:0:100000,size=3'; }
        unchanged() { "$tool" -q --insert "$work/pointers.txt" -t "$table" -o "$work/new.nes" "$image"; }
        # shellcheck disable=SC2086
        edited() { "$tool" -q --insert "$work/edited.txt" -t "$table" -o "$work/new.nes" $spaced "$image"; }
        pointers
        sed '/^#/!y/bdfh/dbhf/' "$work/pointers.txt" >"$work/edited.txt"
        unchanged
        cmp -s "$work/new.nes" "$image" || { echo "an unchanged insertion did not give back its image" >&2; exit 1; }
        edited || { echo "the edited insertion failed" >&2; exit 1; }
        for measure in readable editable pointers unchanged edited; do : >"$work/times.$measure"; done
        for _ in $(seq "$runs"); do
            for measure in readable editable pointers unchanged edited; do seconds "$measure" >>"$work/times.$measure"; done
        done
        peak=$( /usr/bin/time -f '%M' "$tool" -q -e -t "$table" -o "$work/editable.txt" "$image" "0:$bytes" 2>&1 | tail -n 1)
        printf '  %-8s readable %s, editable %s x, pointer dump %s x; insertion unchanged %s x, edited %s x the pointer dump (%s, %s); editable peak %s KiB\n' \
            "$name" "$(figure "$work/times.readable")" \
            "$(ratio_of_medians "$work/times.editable" "$work/times.readable")" \
            "$(ratio_of_medians "$work/times.pointers" "$work/times.readable")" \
            "$(ratio_of_medians "$work/times.unchanged" "$work/times.pointers")" \
            "$(ratio_of_medians "$work/times.edited" "$work/times.pointers")" \
            "$(figure "$work/times.unchanged")" "$(figure "$work/times.edited")" "$peak"
    done
    exit 0
fi

if [ "$set_name" = worst ]; then
    machine
    printf 'medians of %d alternating runs, %d MiB images; x cp, best / careful decoder, peak memory:\n' "$runs" "$mib"
    "$build/bench/make_bench_data" "$work" "$mib"
    step=$((bytes / 10000))
    small_blocks=()
    for i in $(seq 0 9999); do small_blocks+=("$((i * step)):1"); done
    for name in script dense letters12 letters13 pairs13 long_parameter counting_down lead_never_takes \
        lead_with_pairs small_blocks; do
        table=$name image=$name blocks=("0:$bytes")
        case $name in
        script | small_blocks) table=script image=script ;;
        dense) table=script ;;
        *) "$build/bench/make_bench_data" "$work" "$mib" "$name" ;;
        esac
        [ "$name" = small_blocks ] && blocks=("${small_blocks[@]}")
        : >"$work/out.txt"
        run_tool() { "$tool" -q -t "$work/$table.tbl" -o "$work/out.txt" "$work/$image.nes" "${blocks[@]}"; }
        run_with() { "$build/bench/decode_with" "$1" "$work/$table.tbl" "$work/$image.nes" "$work/out.txt" "${blocks[@]}" >/dev/null; }
        copy_image() { cp "$work/$image.nes" "$work/copy.nes"; }
        run_tool
        : >"$work/t.copy"; : >"$work/t.tool"; : >"$work/t.careful"; : >"$work/t.best"
        for _ in $(seq "$runs"); do
            seconds copy_image >>"$work/t.copy"
            seconds run_tool >>"$work/t.tool"
            seconds run_with careful >>"$work/t.careful"
            seconds run_with best >>"$work/t.best"
        done
        peak=""
        [ -x /usr/bin/time ] && peak=$(/usr/bin/time -f '%M' "$tool" -q -t "$work/$table.tbl" -o "$work/out.txt" \
            "$work/$image.nes" "${blocks[@]}" 2>&1 | tail -n 1)
        printf '  %-17s %s, %5s x cp, %s / careful, %s KiB, script %s MiB\n' "$name" "$(figure "$work/t.tool")" \
            "$(ratio_of_medians "$work/t.tool" "$work/t.copy")" "$(ratio_of_medians "$work/t.best" "$work/t.careful")" \
            "$peak" "$(( $(stat -c %s "$work/out.txt") >> 20 ))"
        [ "$table" = script ] || rm -f "$work/$name.tbl" "$work/$name.nes"
        rm -f "$work/copy.nes" "$work/out.txt"
    done
    exit 0
fi

"$build/bench/make_bench_data" "$work" "$mib"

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

# A pointer dump of a text bank of 16 MiB with 100,000 pointers, and the plain dump of it.
"$build/bench/make_bench_data" "$work" 16 pointers
pointer_dump() { "$tool" -q -t "$work/script.tbl" -o "$work/pointers.txt" "$work/pointers.nes" 'ptr:0:100000,size=3'; }
plain_dump() { "$tool" -q -t "$work/script.tbl" -o "$work/plain.txt" "$work/pointers.nes" "0:$((16 << 20))"; }
editable_dump() { "$tool" -q -e -t "$work/script.tbl" -o "$work/editable.txt" "$work/pointers.nes" "0:$((16 << 20))"; }
# Their insertion, unchanged; and the insertion of the typical block's unchanged editable dump.
pointer_insert() { "$tool" -q --insert "$work/pointers.txt" -t "$work/script.tbl" -o "$work/pointers-new.nes" "$work/pointers.nes"; }
block_insert() { "$tool" -q --insert "$work/block.txt" -t "$work/script.tbl" -o "$work/script-new.nes" "$work/script.nes"; }
"$tool" -q -e -t "$work/script.tbl" -o "$work/block.txt" "$work/script.nes" "0:$bytes"

extract
extract_dense
copy
pointer_dump
plain_dump
pointer_insert
block_insert
cmp -s "$work/pointers-new.nes" "$work/pointers.nes" && cmp -s "$work/script-new.nes" "$work/script.nes" ||
    { echo "an unchanged insertion did not give back its image" >&2; exit 1; }
: >"$work/times.copy"
: >"$work/times.extract"
: >"$work/times.dense"
: >"$work/times.reverse"
: >"$work/times.sorted"
: >"$work/times.pointers"
: >"$work/times.plain"
: >"$work/times.editable"
: >"$work/times.pointer_insert"
: >"$work/times.block_insert"
for _ in $(seq "$runs"); do
    seconds pointer_dump >>"$work/times.pointers"
    seconds plain_dump >>"$work/times.plain"
    seconds editable_dump >>"$work/times.editable"
    seconds pointer_insert >>"$work/times.pointer_insert"
    seconds block_insert >>"$work/times.block_insert"
    seconds copy >>"$work/times.copy"
    seconds extract >>"$work/times.extract"
    seconds extract_dense >>"$work/times.dense"
    seconds load reverse >>"$work/times.reverse"
    seconds load sorted >>"$work/times.sorted"
done

peak_kib() {
    local size=$1
    "$build/bench/make_bench_data" "$work" "$size" >/dev/null
    printf 'script\n\n\n0\n%d\n' $((size << 20)) |
        (cd "$work" && /usr/bin/time -f '%M' "$tool" 2>&1 >/dev/null | tail -n 1)
}

machine
printf 'medians of %d alternating runs, %d MiB blocks:\n' "$runs" "$mib"
printf '  cp of the image: %s\n' "$(figure "$work/times.copy")"
printf '  typical script block: %s, %s x cp\n' "$(figure "$work/times.extract")" \
    "$(ratio_of_medians "$work/times.extract" "$work/times.copy")"
printf '  mostly two-byte characters: %s, %s x cp\n' "$(figure "$work/times.dense")" \
    "$(ratio_of_medians "$work/times.dense" "$work/times.copy")"
printf '  pointer dump of 16 MiB, 100,000 pointers: %s, %s x the plain dump of it (%s)\n' "$(figure "$work/times.pointers")" \
    "$(ratio_of_medians "$work/times.pointers" "$work/times.plain")" "$(figure "$work/times.plain")"
printf '    and %s x the editable dump of it (%s)\n' "$(ratio_of_medians "$work/times.pointers" "$work/times.editable")" \
    "$(figure "$work/times.editable")"
printf '  its unchanged insertion: %s, %s x the pointer dump\n' "$(figure "$work/times.pointer_insert")" \
    "$(ratio_of_medians "$work/times.pointer_insert" "$work/times.pointers")"
printf '  unchanged insertion of the typical block: %s, %s x cp\n' "$(figure "$work/times.block_insert")" \
    "$(ratio_of_medians "$work/times.block_insert" "$work/times.copy")"
printf '  ten loads of 65536 pairs, reverse / lookup order: %s\n' \
    "$(ratio_of_medians "$work/times.reverse" "$work/times.sorted")"
if [ -x /usr/bin/time ]; then
    printf 'peak memory, its insertion (16 MiB image): %s KiB\n' "$(/usr/bin/time -f '%M' "$tool" -q --insert \
        "$work/pointers.txt" -t "$work/script.tbl" -o "$work/pointers-new.nes" "$work/pointers.nes" 2>&1 | tail -n 1)"
    printf 'peak memory, insertion of the %d MiB block: %s KiB\n' "$mib" "$(/usr/bin/time -f '%M' "$tool" -q --insert \
        "$work/block.txt" -t "$work/script.tbl" -o "$work/script-new.nes" "$work/script.nes" 2>&1 | tail -n 1)"
    printf 'peak memory, %d MiB: %s KiB\n' "$mib" "$(peak_kib "$mib")"
    printf 'peak memory, 256 MiB: %s KiB\n' "$(peak_kib 256)"
    printf 'peak memory, pointer dump: %s KiB\n' "$(/usr/bin/time -f '%M' "$tool" -q -t "$work/script.tbl" \
        -o "$work/pointers.txt" "$work/pointers.nes" 'ptr:0:100000,size=3' 2>&1 | tail -n 1)"
fi
