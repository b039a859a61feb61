#include "extract/fast_path.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TBL_AVX2_PATH 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TBL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TBL_ALWAYS_INLINE inline
#endif

namespace {

// A window reads its 64 positions and the byte after the last one, and each step copies a
// whole Step.
constexpr size_t WINDOW = 64;
constexpr size_t WINDOW_BYTES = WINDOW + 1;
constexpr size_t WINDOW_ROOM = (WINDOW + 1) * sizeof(Step);

struct ClassMasks {
    uint64_t usually_takes;         // bit i: in[i] depends on the next byte and usually takes it
    uint64_t short_singles;         // bit i: in[i] is a short single
    uint64_t next_is_short_single;  // 1 when in[64] is a short single
};

using FindClasses = ClassMasks (*)(const uint8_t* classes, const FastWindows::NibbleRows& rows, const uint8_t* in);

TBL_ALWAYS_INLINE ClassMasks find_portable(const uint8_t* classes, const FastWindows::NibbleRows&, const uint8_t* in) {
    ClassMasks masks{0, 0, 0};
    for (unsigned i = 0; i < WINDOW; ++i) {
        uint8_t byte_class = classes[in[i]];
        masks.usually_takes |= (uint64_t)((byte_class & BYTE_USUALLY_TAKES) != 0) << i;
        masks.short_singles |= (uint64_t)((byte_class & BYTE_SHORT_SINGLE) != 0) << i;
    }
    masks.next_is_short_single = (classes[in[WINDOW]] & BYTE_SHORT_SINGLE) != 0;
    return masks;
}

TBL_ALWAYS_INLINE uint32_t pair_at(const uint8_t* at) { return byte_pair(at[0], at[1]); }

// Bit i is set when a step that starts at in[i] takes in[i + 1] too: a short single followed
// by another, or a byte that depends on the next and usually takes it.
TBL_ALWAYS_INLINE uint64_t usually_taking_positions(const ClassMasks& masks) {
    uint64_t doubles = masks.short_singles & (masks.short_singles >> 1 | masks.next_is_short_single << 63);
    return doubles | masks.usually_takes;
}

// The same, exactly: the bytes that depend are looked up.
uint64_t taking_positions(const StepTable& steps, const ClassMasks& masks, const uint8_t* in) {
    uint64_t taking = masks.short_singles & (masks.short_singles >> 1 | masks.next_is_short_single << 63);
    for (unsigned i = 0; i < WINDOW; ++i) {
        if (!(steps.classes[in[i]] & BYTE_DEPENDS)) continue;
        uint32_t pair = pair_at(in + i);
        taking |= (steps.takes[pair >> 6] >> (pair & 63) & 1) << i;
    }
    return taking;
}

// The positions that a step before them takes, from the positions that take their next byte.
// Position 0 is a step's start. Along a run of taking positions that begins at a start, the
// starts and the taken positions alternate, so the taken ones are the run's positions (and
// the one after it) at an odd distance from the run's first. Adding a run's first bit to the
// mask clears the run by carrying through it; that singles out the runs that begin on an
// even position.
TBL_ALWAYS_INLINE uint64_t taken_positions(uint64_t taking) {
    constexpr uint64_t EVEN = 0x5555555555555555;
    uint64_t run_firsts = taking & ~(taking << 1);
    uint64_t even_runs = taking & ~(taking + (run_firsts & EVEN));
    uint64_t odd_runs = taking ^ even_runs;
    return (even_runs << 1 & ~EVEN) | (odd_runs << 1 & EVEN);
}

struct WindowEnd {
    size_t consumed;  // image bytes the window's steps took: 64 or 65, fewer when it stopped
    bool stopped;     // it stopped at a step that the table's rules must decode
    uint32_t sums;    // the steps' words added up
};

// Decodes the steps of the window at in into out, which has WINDOW_ROOM bytes of room, given
// the positions that take their next byte, and or's their words into marks. The fast way
// (careful false) has no branch on the data: a slow step writes nothing, and its mark says
// the window must be decoded again. The careful way stops before a slow step.
template <bool careful>
TBL_ALWAYS_INLINE WindowEnd decode_steps(const Step* steps, uint64_t taking, const uint8_t* in, uint8_t*& out,
                                         uint32_t& marks) {
    uint64_t starts = ~taken_positions(taking);
    uint8_t* to = out;
    uint32_t sums = 0;
    for (uint64_t left = starts; left != 0; left &= left - 1) {
        size_t at = (size_t)std::countr_zero(left);
        const Step& step = steps[step_slot(pair_at(in + at))];
        uint32_t word = step.word;
        if (careful && (word & STEP_SLOW)) {
            out = to;
            return {at, true, sums};
        }
        std::memcpy(to, &step, sizeof step);
        to += word >> STEP_LENGTH_SHIFT;
        sums += word;
        marks |= word;
    }
    out = to;
    // The last position takes the byte after the window when it is a start that takes.
    return {WINDOW + (size_t)(starts >> 63 & taking >> 63), false, sums};
}

// A window's steps on the assumption that every byte that depends does what it usually does
// and no step is slow; again the careful way, and exactly, when a step says otherwise.
TBL_ALWAYS_INLINE WindowEnd decode_window_steps(const StepTable& steps, const ClassMasks& masks, const uint8_t* in,
                                                uint8_t*& out) {
    uint8_t* first = out;
    uint32_t marks = 0;
    WindowEnd window = decode_steps<false>(steps.steps.get(), usually_taking_positions(masks), in, out, marks);
    if (!(marks & (STEP_UNUSUAL | STEP_SLOW))) return window;
    out = first;
    return decode_steps<true>(steps.steps.get(), taking_positions(steps, masks, in), in, out, marks);
}

TBL_ALWAYS_INLINE void add_sums(ScriptCounts& counts, uint32_t sums) {
    counts.char_count += sums >> STEP_CHARS_SHIFT & STEP_CHARS_MASK;
    add_to_count(counts.section_count, sums >> STEP_SECTIONS_SHIFT & STEP_SECTIONS_MASK);
    add_to_count(counts.message_count, sums >> STEP_MESSAGES_SHIFT & STEP_MESSAGES_MASK);
}

TBL_ALWAYS_INLINE void decode_windows(Decoder& decoder, const FastWindows::NibbleRows& rows, FindClasses find) {
    const StepTable& steps = decoder.table.steps;
    std::span<const uint8_t> buffered = decoder.image.buffered();
    const uint8_t* from = buffered.data();
    const uint8_t* end = from + buffered.size();
    while ((size_t)(end - from) >= WINDOW_BYTES && decoder.bytes_left >= (int32_t)WINDOW_BYTES) {
        decoder.output.make_room(WINDOW_ROOM);
        std::span<uint8_t> room = decoder.output.room();
        if (room.size() < WINDOW_ROOM) break;  // a writer with a buffer too small for a window
        uint8_t* to = room.data();
        WindowEnd window = decode_window_steps(steps, find(steps.classes, rows, from), from, to);
        decoder.output.commit((size_t)(to - room.data()));
        from += window.consumed;
        decoder.bytes_left -= (int32_t)window.consumed;
        add_sums(decoder.counts, window.sums);
        if (window.stopped) break;
    }
    decoder.image.consume((size_t)(from - buffered.data()));
}

void decode_windows_portable(Decoder& decoder, const FastWindows::NibbleRows& rows) {
    decode_windows(decoder, rows, find_portable);
}

#ifdef TBL_AVX2_PATH

#define TBL_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// Bit i of the result: byte i of bytes belongs to the set whose matrix rows are low and high.
TBL_AVX2 TBL_ALWAYS_INLINE uint32_t members(__m256i bytes, __m256i low_nibbles, __m256i high_nibbles, __m256i low,
                                            __m256i high) {
    const __m256i bit_of_high_nibble = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                                        1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    // A byte's row from the table for its high nibble's half: its top bit chooses.
    __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, low_nibbles), _mm256_shuffle_epi8(high, low_nibbles), bytes);
    __m256i hit = _mm256_and_si256(row, _mm256_shuffle_epi8(bit_of_high_nibble, high_nibbles));
    return ~(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256()));
}

TBL_AVX2 TBL_ALWAYS_INLINE ClassMasks find_avx2(const uint8_t* classes, const FastWindows::NibbleRows& rows,
                                                const uint8_t* in) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i takes_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.rows[0]));
    const __m256i takes_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.rows[1]));
    const __m256i singles_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.rows[2]));
    const __m256i singles_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.rows[3]));
    ClassMasks masks{0, 0, 0};
    for (unsigned half = 0; half < 2; ++half) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * half));
        __m256i low_nibbles = _mm256_and_si256(bytes, nibble);
        __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        masks.usually_takes |= (uint64_t)members(bytes, low_nibbles, high_nibbles, takes_low, takes_high) << (32 * half);
        masks.short_singles |= (uint64_t)members(bytes, low_nibbles, high_nibbles, singles_low, singles_high)
                               << (32 * half);
    }
    masks.next_is_short_single = (classes[in[WINDOW]] & BYTE_SHORT_SINGLE) != 0;
    return masks;
}

// The same windows, built for processors with AVX2 and BMI: the masks in vector registers,
// the bit loops in BMI's shift and bit instructions.
TBL_AVX2 void decode_windows_avx2(Decoder& decoder, const FastWindows::NibbleRows& rows) {
    decode_windows(decoder, rows, find_avx2);
}

bool processor_has_avx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

#endif

// The matrix rows of one class, as find_avx2 reads them.
void fill_rows(const uint8_t* classes, uint8_t bit, uint8_t* low, uint8_t* high) {
    for (unsigned low_nibble = 0; low_nibble < 16; ++low_nibble) {
        uint8_t low_row = 0;
        uint8_t high_row = 0;
        for (unsigned high_nibble = 0; high_nibble < 8; ++high_nibble) {
            low_row |= (uint8_t)(((classes[high_nibble << 4 | low_nibble] & bit) != 0) << high_nibble);
            high_row |= (uint8_t)(((classes[(high_nibble + 8) << 4 | low_nibble] & bit) != 0) << high_nibble);
        }
        low[low_nibble] = low[low_nibble + 16] = low_row;
        high[low_nibble] = high[low_nibble + 16] = high_row;
    }
}

}  // namespace

FastWindows::FastWindows(const StepTable& steps, DecodeMethod method) : rows_{} {
    fill_rows(steps.classes, BYTE_USUALLY_TAKES, rows_.rows[0], rows_.rows[1]);
    fill_rows(steps.classes, BYTE_SHORT_SINGLE, rows_.rows[2], rows_.rows[3]);
#ifdef TBL_AVX2_PATH
    use_simd_ = method == DecodeMethod::Best && processor_has_avx2();
#else
    (void)method;
#endif
}

void FastWindows::decode(Decoder& decoder) const {
#ifdef TBL_AVX2_PATH
    if (use_simd_) return decode_windows_avx2(decoder, rows_);
#endif
    decode_windows_portable(decoder, rows_);
}
