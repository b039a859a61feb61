#include "extract/fast_path.h"

#include <bit>
#include <cstring>
#include <optional>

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
// whole Step. A run of plain bytes is copied whole from the window's translation, 64 bytes
// at a time: the translation is read up to 64 bytes past the byte after the window.
constexpr size_t WINDOW = 64;
constexpr size_t WINDOW_BYTES = WINDOW + 1;
constexpr size_t WINDOW_ROOM = (WINDOW + 1) * sizeof(Step);
constexpr size_t TRANSLATION_SIZE = 2 * WINDOW + 32;

struct ClassMasks {
    uint64_t usually_takes;         // bit i: in[i] depends on the next byte and usually takes it
    uint64_t short_singles;         // bit i: in[i] is a short single
    uint64_t plain;                 // bit i: in[i] is a plain byte
    uint64_t next_pairs;            // 1 when in[64] is a short single or plain
};

using FindClasses = ClassMasks (*)(const StepTable& steps, const FastWindows::SimdTables& tables, const uint8_t* in);
// Fills translation[i] with what in[i] decodes to if it is plain, for the window's 64 bytes.
using Translate = void (*)(const StepTable& steps, const FastWindows::SimdTables& tables, const uint8_t* in,
                           uint8_t* translation);

TBL_ALWAYS_INLINE ClassMasks find_portable(const StepTable& steps, const FastWindows::SimdTables&, const uint8_t* in) {
    ClassMasks masks{0, 0, 0, 0};
    for (unsigned i = 0; i < WINDOW; ++i) {
        uint8_t byte_class = steps.classes[in[i]];
        masks.usually_takes |= (uint64_t)((byte_class & BYTE_USUALLY_TAKES) != 0) << i;
        masks.short_singles |= (uint64_t)((byte_class & BYTE_SHORT_SINGLE) != 0) << i;
        masks.plain |= (uint64_t)((byte_class & BYTE_PLAIN) != 0) << i;
    }
    masks.next_pairs = (steps.classes[in[WINDOW]] & (BYTE_SHORT_SINGLE | BYTE_PLAIN)) != 0;
    return masks;
}

TBL_ALWAYS_INLINE void translate_portable(const StepTable& steps, const FastWindows::SimdTables&, const uint8_t* in,
                                          uint8_t* translation) {
    for (unsigned i = 0; i < WINDOW; ++i) translation[i] = steps.plain_text[in[i]];
}

TBL_ALWAYS_INLINE uint32_t pair_at(const uint8_t* at) { return byte_pair(at[0], at[1]); }

// Bit i is set when in[i] is one of fronts and in[i + 1] a short single or plain, so that a
// step from in[i] decodes both. Copying runs of plain bytes, only short singles are fronts;
// stepping through every byte, plain bytes are too.
TBL_ALWAYS_INLINE uint64_t doubles(const ClassMasks& masks, bool runs) {
    uint64_t pairs = masks.short_singles | masks.plain;
    uint64_t fronts = runs ? masks.short_singles : pairs;
    return fronts & (pairs >> 1 | masks.next_pairs << 63);
}

// Bit i is set when a step that starts at in[i] takes in[i + 1] too: a double, or a byte
// that depends on the next and usually takes it.
TBL_ALWAYS_INLINE uint64_t usually_taking_positions(const ClassMasks& masks, bool runs) {
    return doubles(masks, runs) | masks.usually_takes;
}

// The same, exactly: the bytes that depend are looked up.
uint64_t taking_positions(const StepTable& steps, const ClassMasks& masks, bool runs, const uint8_t* in) {
    uint64_t taking = doubles(masks, runs);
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

// What the plain starts among the positions add to the words' sum: a character each.
TBL_ALWAYS_INLINE uint32_t plain_sums(uint64_t plain_starts) { return (uint32_t)std::popcount(plain_starts); }

// Decodes the window at in into out, which has WINDOW_ROOM bytes of room, given the
// positions that take their next byte, and or's the steps' words into marks. With runs,
// plain bytes take no step: each run of them, up to the next step's start, is copied from
// the window's translation. The fast way (careful false) has no branch on the data: a slow
// step writes nothing, and its mark says the window must be decoded again. The careful way
// stops before a slow step.
template <bool careful, bool runs>
TBL_ALWAYS_INLINE WindowEnd decode_steps(const Step* steps, uint64_t taking, const ClassMasks& masks,
                                         const uint8_t* translation, const uint8_t* in, uint8_t*& out,
                                         uint32_t& marks) {
    uint64_t starts = ~taken_positions(taking);
    uint64_t plain_starts = runs ? starts & masks.plain : 0;
    uint8_t* to = out;
    uint32_t sums = 0;
    size_t run = 0;  // where the run of plain starts before the next step begins
    for (uint64_t left = starts & ~plain_starts; left != 0; left &= left - 1) {
        size_t at = (size_t)std::countr_zero(left);
        if (runs) {
            std::memcpy(to, translation + run, WINDOW);
            to += at - run;
        }
        const Step& step = steps[step_slot(pair_at(in + at))];
        uint32_t word = step.word;
        if (careful && (word & STEP_SLOW)) {
            out = to;
            return {at, true, sums + plain_sums(plain_starts & ((uint64_t{1} << at) - 1))};
        }
        std::memcpy(to, &step, sizeof step);
        to += word >> STEP_LENGTH_SHIFT;
        sums += word;
        marks |= word;
        if (runs) run = at + 1 + (size_t)(taking >> at & 1);
    }
    // The last position takes the byte after the window when it is a start that takes; the
    // run after the last step is then empty.
    size_t consumed = WINDOW + (size_t)(starts >> 63 & taking >> 63);
    if (runs) {
        std::memcpy(to, translation + run, WINDOW);
        to += consumed - run;
    }
    out = to;
    return {consumed, false, sums + plain_sums(plain_starts)};
}

// A window's steps on the assumption that every byte that depends does what it usually does
// and no step is slow; again the careful way, and exactly, when a step says otherwise.
template <bool runs>
TBL_ALWAYS_INLINE WindowEnd decode_window_steps(const StepTable& steps, const ClassMasks& masks,
                                                const uint8_t* translation, const uint8_t* in, uint8_t*& out) {
    uint8_t* first = out;
    uint32_t marks = 0;
    uint64_t usually = usually_taking_positions(masks, runs);
    WindowEnd end = decode_steps<false, runs>(steps.steps.get(), usually, masks, translation, in, out, marks);
    if (!(marks & (STEP_UNUSUAL | STEP_SLOW))) return end;
    out = first;
    uint64_t exactly = taking_positions(steps, masks, runs, in);
    return decode_steps<true, runs>(steps.steps.get(), exactly, masks, translation, in, out, marks);
}

// A window of mostly plain bytes goes faster by runs; one with few goes faster by steps,
// with two bytes in most of them. The plain bytes that count are those that no lead byte
// before them takes.
constexpr int RUNS_FROM_PLAIN_BYTES = 32;

TBL_ALWAYS_INLINE WindowEnd decode_whole_window(const StepTable& steps, const FastWindows::SimdTables& tables,
                                                Translate translate, const ClassMasks& masks, const uint8_t* in,
                                                uint8_t*& out) {
    if (std::popcount(masks.plain & ~(masks.usually_takes << 1)) >= RUNS_FROM_PLAIN_BYTES) {
        alignas(32) uint8_t translation[TRANSLATION_SIZE];
        translate(steps, tables, in, translation);
        return decode_window_steps<true>(steps, masks, translation, in, out);
    }
    return decode_window_steps<false>(steps, masks, nullptr, in, out);
}

TBL_ALWAYS_INLINE void add_sums(ScriptCounts& counts, uint32_t sums) {
    counts.char_count += sums >> STEP_CHARS_SHIFT & STEP_CHARS_MASK;
    add_to_count(counts.section_count, sums >> STEP_SECTIONS_SHIFT & STEP_SECTIONS_MASK);
    add_to_count(counts.message_count, sums >> STEP_MESSAGES_SHIFT & STEP_MESSAGES_MASK);
}

TBL_ALWAYS_INLINE void decode_windows(Decoder& decoder, const FastWindows::SimdTables& tables, FindClasses find,
                                      Translate translate) {
    const StepTable& steps = decoder.table.steps;
    std::span<const uint8_t> buffered = decoder.image.buffered();
    const uint8_t* from = buffered.data();
    const uint8_t* end = from + buffered.size();
    while ((size_t)(end - from) >= WINDOW_BYTES && decoder.bytes_left >= (int32_t)WINDOW_BYTES) {
        decoder.output.make_room(WINDOW_ROOM);
        std::span<uint8_t> room = decoder.output.room();
        if (room.size() < WINDOW_ROOM) break;  // a writer with a buffer too small for a window
        uint8_t* to = room.data();
        ClassMasks masks = find(steps, tables, from);
        WindowEnd window = decode_whole_window(steps, tables, translate, masks, from, to);
        decoder.output.commit((size_t)(to - room.data()));
        from += window.consumed;
        decoder.bytes_left -= (int32_t)window.consumed;
        add_sums(decoder.counts, window.sums);
        if (window.stopped) break;
    }
    decoder.image.consume((size_t)(from - buffered.data()));
}

void decode_windows_portable(Decoder& decoder, const FastWindows::SimdTables& tables) {
    decode_windows(decoder, tables, find_portable, translate_portable);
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

TBL_AVX2 TBL_ALWAYS_INLINE __m256i load_row(const uint8_t* row) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
}

// The plain bytes' translation: each byte plus its group's offset, then the groups whose plain
// bytes differ in their offsets by lookup.
TBL_AVX2 TBL_ALWAYS_INLINE __m256i translate_bytes(const FastWindows::SimdTables& tables, __m256i bytes,
                                                   __m256i low_nibbles, __m256i high_nibbles) {
    __m256i text = _mm256_add_epi8(bytes, _mm256_shuffle_epi8(load_row(tables.offsets), high_nibbles));
    for (unsigned group = 0; group < tables.group_count; ++group) {
        __m256i in_group = _mm256_cmpeq_epi8(high_nibbles, _mm256_set1_epi8((char)tables.groups[group]));
        __m256i looked_up = _mm256_shuffle_epi8(load_row(tables.group_texts[group]), low_nibbles);
        text = _mm256_blendv_epi8(text, looked_up, in_group);
    }
    return text;
}

TBL_AVX2 TBL_ALWAYS_INLINE __m256i load_bytes(const uint8_t* in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

TBL_AVX2 TBL_ALWAYS_INLINE __m256i low_nibbles_of(__m256i bytes) {
    return _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F));
}

TBL_AVX2 TBL_ALWAYS_INLINE __m256i high_nibbles_of(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

TBL_AVX2 TBL_ALWAYS_INLINE ClassMasks find_avx2(const StepTable& steps, const FastWindows::SimdTables& tables,
                                                const uint8_t* in) {
    const __m256i takes_low = load_row(tables.rows[0]);
    const __m256i takes_high = load_row(tables.rows[1]);
    const __m256i singles_low = load_row(tables.rows[2]);
    const __m256i singles_high = load_row(tables.rows[3]);
    const __m256i plain_low = load_row(tables.rows[4]);
    const __m256i plain_high = load_row(tables.rows[5]);
    ClassMasks masks{0, 0, 0, 0};
    for (unsigned shift = 0; shift < WINDOW; shift += 32) {
        __m256i bytes = load_bytes(in + shift);
        __m256i low_nibbles = low_nibbles_of(bytes);
        __m256i high_nibbles = high_nibbles_of(bytes);
        masks.usually_takes |= (uint64_t)members(bytes, low_nibbles, high_nibbles, takes_low, takes_high) << shift;
        masks.short_singles |= (uint64_t)members(bytes, low_nibbles, high_nibbles, singles_low, singles_high) << shift;
        masks.plain |= (uint64_t)members(bytes, low_nibbles, high_nibbles, plain_low, plain_high) << shift;
    }
    masks.next_pairs = (steps.classes[in[WINDOW]] & (BYTE_SHORT_SINGLE | BYTE_PLAIN)) != 0;
    return masks;
}

TBL_AVX2 TBL_ALWAYS_INLINE void translate_avx2(const StepTable&, const FastWindows::SimdTables& tables,
                                               const uint8_t* in, uint8_t* translation) {
    for (unsigned at = 0; at < WINDOW; at += 32) {
        __m256i bytes = load_bytes(in + at);
        __m256i text = translate_bytes(tables, bytes, low_nibbles_of(bytes), high_nibbles_of(bytes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(translation + at), text);
    }
}

// The same windows, built for processors with AVX2 and BMI: the masks in vector registers,
// the bit loops in BMI's shift and bit instructions.
TBL_AVX2 void decode_windows_avx2(Decoder& decoder, const FastWindows::SimdTables& tables) {
    decode_windows(decoder, tables, find_avx2, translate_avx2);
}

ProcessorFeatures this_processor() {
    return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("bmi") != 0, __builtin_cpu_supports("bmi2") != 0};
}

#else

ProcessorFeatures this_processor() { return {}; }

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

// The translation of plain bytes by groups of one high nibble: an offset for each group whose
// plain bytes all decode to themselves plus the same number (a run of letters in order, as
// tables most often have), and the texts of the other groups, to look up.
void fill_translation(const StepTable& steps, FastWindows::SimdTables& tables) {
    tables.group_count = 0;
    for (unsigned high = 0; high < 16; ++high) {
        std::optional<uint8_t> offset;
        bool same_offset = true;
        for (unsigned low = 0; low < 16; ++low) {
            unsigned byte = high << 4 | low;
            if (!(steps.classes[byte] & BYTE_PLAIN)) continue;
            uint8_t this_offset = (uint8_t)(steps.plain_text[byte] - byte);
            same_offset = same_offset && (!offset || *offset == this_offset);
            offset = this_offset;
        }
        tables.offsets[high] = tables.offsets[high + 16] = same_offset ? offset.value_or(0) : 0;
        if (same_offset) continue;
        uint8_t* texts = tables.group_texts[tables.group_count];
        for (unsigned low = 0; low < 16; ++low) texts[low] = texts[low + 16] = steps.plain_text[high << 4 | low];
        tables.groups[tables.group_count++] = (uint8_t)high;
    }
}

}  // namespace

bool uses_avx2_windows(DecodeMethod method, const ProcessorFeatures& features) {
#ifdef TBL_AVX2_PATH
    return method == DecodeMethod::Best && features.avx2 && features.bmi1 && features.bmi2;
#else
    (void)method;
    (void)features;
    return false;
#endif
}

FastWindows::FastWindows(const StepTable& steps, DecodeMethod method) : tables_{} {
    fill_rows(steps.classes, BYTE_USUALLY_TAKES, tables_.rows[0], tables_.rows[1]);
    fill_rows(steps.classes, BYTE_SHORT_SINGLE, tables_.rows[2], tables_.rows[3]);
    fill_rows(steps.classes, BYTE_PLAIN, tables_.rows[4], tables_.rows[5]);
    fill_translation(steps, tables_);
    use_simd_ = uses_avx2_windows(method, this_processor());
}

void FastWindows::decode(Decoder& decoder) const {
#ifdef TBL_AVX2_PATH
    if (use_simd_) return decode_windows_avx2(decoder, tables_);
#endif
    decode_windows_portable(decoder, tables_);
}
