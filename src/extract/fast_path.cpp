#include "extract/fast_path.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TBL_AVX2_PATH 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TBL_ALWAYS_INLINE inline __attribute__((always_inline))
#define TBL_PREFETCH(address) __builtin_prefetch(address)
#else
#define TBL_ALWAYS_INLINE inline
#define TBL_PREFETCH(address) ((void)(address))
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
    uint64_t depends;               // bit i: in[i] depends on the next byte
    uint64_t next_pairs;            // 1 when in[64] is a short single or plain
};

using FindClasses = ClassMasks (*)(const StepTable& steps, const WindowTables& tables, const uint8_t* in);
// Fills translation[i] with what in[i] decodes to if it is plain, for the window's 64 bytes.
using Translate = void (*)(const StepTable& steps, const WindowTables& tables, const uint8_t* in,
                           uint8_t* translation);

TBL_ALWAYS_INLINE ClassMasks find_portable(const StepTable& steps, const WindowTables&, const uint8_t* in) {
    ClassMasks masks{0, 0, 0, 0, 0};
    for (unsigned i = 0; i < WINDOW; ++i) {
        uint8_t byte_class = steps.classes[in[i]];
        masks.usually_takes |= (uint64_t)((byte_class & BYTE_USUALLY_TAKES) != 0) << i;
        masks.short_singles |= (uint64_t)((byte_class & BYTE_SHORT_SINGLE) != 0) << i;
        masks.plain |= (uint64_t)((byte_class & BYTE_PLAIN) != 0) << i;
        masks.depends |= (uint64_t)((byte_class & BYTE_DEPENDS) != 0) << i;
    }
    masks.next_pairs = (steps.classes[in[WINDOW]] & (BYTE_SHORT_SINGLE | BYTE_PLAIN)) != 0;
    return masks;
}

TBL_ALWAYS_INLINE void translate_portable(const StepTable& steps, const WindowTables&, const uint8_t* in,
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

TBL_ALWAYS_INLINE bool pair_takes(const StepTable& steps, uint32_t pair) { return steps.takes[pair >> 6] >> (pair & 63) & 1; }

// The same, exactly: the bytes that depend are looked up.
TBL_ALWAYS_INLINE uint64_t taking_positions(const StepTable& steps, const ClassMasks& masks, bool runs,
                                            const uint8_t* in) {
    uint64_t taking = doubles(masks, runs);
    for (uint64_t left = masks.depends; left != 0; left &= left - 1) {
        unsigned i = (unsigned)std::countr_zero(left);
        taking |= (uint64_t)pair_takes(steps, pair_at(in + i)) << i;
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
    size_t consumed;      // image bytes the window's steps took: 64 or 65, fewer when it stopped
    bool stopped;         // it stopped at a slow step whose text the room could not take
    uint32_t sums;        // the steps' words added up
    uint32_t slow_chars;  // what the slow steps add to char_count, modulo 2^32
    uint32_t escaped;     // bytes the slow steps wrote as tokens (the editable form)
};

// What the plain starts among the positions add to the words' sum: a character each.
TBL_ALWAYS_INLINE uint32_t plain_sums(uint64_t plain_starts) { return (uint32_t)std::popcount(plain_starts); }

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Writes a byte as the editable form's token.
TBL_ALWAYS_INLINE uint8_t* write_byte_token(uint8_t* to, uint8_t byte) {
    to[0] = '<';
    to[1] = '$';
    to[2] = (uint8_t)HEX_DIGITS[byte >> 4];
    to[3] = (uint8_t)HEX_DIGITS[byte & 15];
    to[4] = '>';
    return to + 5;
}

// Copies a slow step's text whole, SLOW_COPY bytes at a time. The room holds its length and
// SLOW_COPY more.
TBL_ALWAYS_INLINE uint8_t* copy_slow_text(uint8_t* to, const SlowStep& slow, const StepTable& steps) {
    const uint8_t* text = reinterpret_cast<const uint8_t*>(steps.slow_bytes.data()) + slow.offset;
    size_t length = slow.length_and_flags & SLOW_LENGTH_MASK;
    for (size_t at = 0; at < length; at += SLOW_COPY) std::memcpy(to + at, text + at, SLOW_COPY);
    return to + length;
}

// Writes a slow step: its text, as copy_slow_text, and for a parameter entry the
// next byte in hexadecimal and ">" after it. The room holds its length and SLOW_COPY more.
// At the start of a line, a step that must not begin one writes its bytes as tokens instead.
// escaped: counts the bytes written as tokens.
TBL_ALWAYS_INLINE uint8_t* write_slow_step(uint8_t* to, const SlowStep& slow, const StepTable& steps, const uint8_t* in,
                                           bool takes, bool line_start, uint32_t& escaped) {
    const uint32_t flags = slow.length_and_flags;
    if ((flags & SLOW_AT_LINE_START) && line_start) {
        to = write_byte_token(to, in[0]);
        if (takes) to = write_byte_token(to, in[1]);
        escaped += 1 + takes;
        return to;
    }
    if (flags & SLOW_ESCAPED) escaped += 1 + takes;
    to = copy_slow_text(to, slow, steps);
    if (!(flags & SLOW_HEX_AFTER)) return to;
    to[0] = (uint8_t)HEX_DIGITS[in[1] >> 4];
    to[1] = (uint8_t)HEX_DIGITS[in[1] & 15];
    to[2] = '>';
    return to + 3;
}

// The room a slow step's text takes, its copy's padding included (or its two tokens).
TBL_ALWAYS_INLINE size_t slow_room(const SlowStep& slow) {
    return (slow.length_and_flags & SLOW_LENGTH_MASK) + 10 + SLOW_COPY;
}

// A pool of slow texts this small stays near the processor: its texts need not be fetched ahead.
constexpr size_t SLOW_POOL_CACHED = 64 * 1024;

// Decodes the window at in into out, which has room up to limit (at least WINDOW_ROOM bytes),
// given the positions that take their next byte, and or's the steps' words into marks. With
// runs, plain bytes take no step: each run of them, up to the next step's start, is copied
// from the window's translation. The fast way (careful false) has no branch on the data: a
// slow step writes nothing, and its mark says the window must be decoded again. The careful
// way writes the slow steps' texts whole, and stops before one that the room cannot take.
template <bool careful, bool runs>
TBL_ALWAYS_INLINE WindowEnd decode_steps(const StepTable& table, uint64_t taking, const ClassMasks& masks,
                                         const uint8_t* translation, const uint8_t* in, size_t positions,
                                         uint8_t*& out, const uint8_t* limit, bool line_start, uint32_t& marks) {
    const Step* steps = table.steps.get();
    // A position's start depends only on the positions before it: the first ones of a window
    // are decoded alone as they would be in the whole window.
    uint64_t starts = ~taken_positions(taking);
    if (positions < WINDOW) starts &= (uint64_t{1} << positions) - 1;
    uint64_t plain_starts = runs ? starts & masks.plain : 0;
    if (careful && table.slow_bytes.size() > SLOW_POOL_CACHED) {
        // Slow texts lie anywhere in their pool: their loads go out together, before the copies
        // wait for them one after another.
        for (uint64_t left = starts & ~plain_starts; left != 0; left &= left - 1) {
            const Step& step = steps[step_slot(pair_at(in + std::countr_zero(left)))];
            if (!(step.word & STEP_SLOW)) continue;
            SlowStep slow;
            std::memcpy(&slow, step.text, sizeof slow);
            TBL_PREFETCH(table.slow_bytes.data() + slow.offset);
        }
    }
    uint8_t* to = out;
    uint32_t sums = 0;
    uint32_t slow_chars = 0;
    uint32_t escaped = 0;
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
            SlowStep slow;
            std::memcpy(&slow, step.text, sizeof slow);
            if ((size_t)(limit - to) < slow_room(slow) + WINDOW_ROOM) {
                out = to;
                return {at, true, sums + plain_sums(plain_starts & ((uint64_t{1} << at) - 1)), slow_chars, escaped};
            }
            if ((slow.length_and_flags & ~SLOW_LENGTH_MASK) == 0) {
                // A long text and nothing more, the most common slow step: copied at once.
                to = copy_slow_text(to, slow, table);
            } else {
                bool at_line_start =
                    (slow.length_and_flags & SLOW_AT_LINE_START) && (to == out ? line_start : to[-1] == '\n');
                to = write_slow_step(to, slow, table, in + at, taking >> at & 1, at_line_start, escaped);
            }
            slow_chars += (uint32_t)slow.chars;
            // The word is STEP_SLOW and, where the guess of this pair was wrong, STEP_UNUSUAL.
            marks |= word;
        } else {
            std::memcpy(to, &step, sizeof step);
            to += word >> STEP_LENGTH_SHIFT;
            sums += word;
            marks |= word;
        }
        if (runs) run = at + 1 + (size_t)(taking >> at & 1);
    }
    // The last position takes the byte after it when it is a start that takes; the run after
    // the last step is then empty.
    size_t consumed = positions + (size_t)(starts >> (positions - 1) & taking >> (positions - 1) & 1);
    if (runs) {
        std::memcpy(to, translation + run, WINDOW);
        to += consumed - run;
    }
    out = to;
    return {consumed, false, sums + plain_sums(plain_starts), slow_chars, escaped};
}

constexpr int WINDOWS_TO_RELAX = 8;

// Room for the texts of a window's slow steps, when there are some.
constexpr size_t SLOW_WINDOW_ROOM = 16 * 1024;

// A window's steps, the pace telling how; when the pace was too quick for the window (a guess
// was wrong, or a step was slow for the fast way), the window is decoded again, and the pace
// changes.
template <bool runs>
TBL_ALWAYS_INLINE WindowEnd decode_window_steps(const StepTable& steps, const ClassMasks& masks,
                                                const uint8_t* translation, const uint8_t* in, size_t positions,
                                                uint8_t*& out, const uint8_t* limit, bool line_start, WindowPace& pace) {
    uint8_t* first = out;
    uint64_t usually = usually_taking_positions(masks, runs);
    std::optional<uint64_t> exactly;
    for (;;) {
        if (pace.looking_up && !exactly) exactly = taking_positions(steps, masks, runs, in);
        uint64_t taking = pace.looking_up ? *exactly : usually;
        uint32_t marks = 0;
        out = first;
        WindowEnd end =
            pace.careful
                ? decode_steps<true, runs>(steps, taking, masks, translation, in, positions, out, limit, line_start, marks)
                : decode_steps<false, runs>(steps, taking, masks, translation, in, positions, out, limit, line_start, marks);
        bool wrong_guess = !pace.looking_up && (marks & STEP_UNUSUAL);
        bool too_fast = !pace.careful && (marks & STEP_SLOW);
        if (wrong_guess) {
            pace.looking_up = true;
            pace.looked_up_for_nothing = 0;
        }
        if (too_fast) {
            pace.careful = true;
            pace.careful_for_nothing = 0;
        }
        if (wrong_guess || too_fast) continue;
        if (pace.looking_up) {
            pace.looked_up_for_nothing = *exactly == usually ? pace.looked_up_for_nothing + 1 : 0;
            if (pace.looked_up_for_nothing >= WINDOWS_TO_RELAX) pace.looking_up = false;
        }
        if (pace.careful) {
            pace.careful_for_nothing = marks & STEP_SLOW ? 0 : pace.careful_for_nothing + 1;
            if (pace.careful_for_nothing >= WINDOWS_TO_RELAX) pace.careful = false;
        }
        return end;
    }
}

// A window of mostly plain bytes goes faster by runs; one with few goes faster by steps,
// with two bytes in most of them. The plain bytes that count are those that no lead byte
// before them takes.
constexpr int RUNS_FROM_PLAIN_BYTES = 32;

// positions: how many of the window's positions to decode, from its first; WINDOW for all.
TBL_ALWAYS_INLINE WindowEnd decode_whole_window(const StepTable& steps, const WindowTables& tables,
                                                Translate translate, const ClassMasks& masks, const uint8_t* in,
                                                size_t positions, uint8_t*& out, const uint8_t* limit, bool line_start,
                                                WindowPace& pace) {
    if (std::popcount(masks.plain & ~(masks.usually_takes << 1)) >= RUNS_FROM_PLAIN_BYTES) {
        alignas(32) uint8_t translation[TRANSLATION_SIZE];
        translate(steps, tables, in, translation);
        return decode_window_steps<true>(steps, masks, translation, in, positions, out, limit, line_start, pace);
    }
    return decode_window_steps<false>(steps, masks, nullptr, in, positions, out, limit, line_start, pace);
}

// The fewest positions at the block's end worth a window of their own; fewer go one by one.
constexpr size_t TAIL_POSITIONS_MIN = 16;

// Positions in a row without a slow step before windows take over again.
constexpr size_t QUIET_POSITIONS = 256;

enum class StepsEnd {
    Quiet,    // no slow step for QUIET_POSITIONS positions: windows may go on
    Ended,    // the buffer or the budget holds no more positions with their next byte
    Blocked,  // the output cannot take the next step's bytes at once
};

// Decodes position by position through the steps, exactly, from from on: each position that
// is not the block's last and has its next byte buffered, and the block's last where its byte
// decodes the same whatever follows it. Slow steps write their entry's text whole. quiet:
// return once that many positions in a row had no slow step (0: never).
TBL_ALWAYS_INLINE StepsEnd decode_by_positions(Decoder& decoder, const uint8_t*& from, const uint8_t* end,
                                               size_t quiet) {
    const StepTable& steps = decoder.table.steps;
    const Step* slots = steps.steps.get();
    FileWriter& output = decoder.output;
    output.make_room(WINDOW_ROOM);
    std::span<uint8_t> room = output.room();
    uint8_t* start = room.data();
    uint8_t* to = start;
    uint8_t* limit = start + room.size();
    ScriptCounts& counts = decoder.counts;
    StepsEnd result = StepsEnd::Ended;
    size_t calm = 0;  // positions since the last slow step
    for (;;) {
        const Step* position_step;
        size_t taken;
        if (end - from >= 2 && decoder.bytes_left >= 2) {
            uint8_t front = from[0];
            uint8_t ahead = from[1];
            uint32_t pair = byte_pair(front, ahead);
            position_step = &slots[step_slot(pair)];
            uint8_t front_class = steps.classes[front];
            // A byte that depends takes the next one as its pair says; two short bytes go in one step.
            constexpr uint8_t SHORT = BYTE_SHORT_SINGLE | BYTE_PLAIN;
            taken = front_class & BYTE_DEPENDS ? 1 + pair_takes(steps, pair)
                                               : 1 + ((front_class & SHORT) && (steps.classes[ahead] & SHORT));
        } else if (end - from >= 1 && decoder.bytes_left == 1 && !(steps.classes[from[0]] & BYTE_DEPENDS)) {
            position_step = &steps.singles[from[0]];
            taken = 1;
        } else {
            break;
        }
        const Step& step = *position_step;
        uint32_t word = step.word;
        SlowStep slow{};
        size_t need = sizeof(Step);
        if (word & STEP_SLOW) {
            std::memcpy(&slow, step.text, sizeof slow);
            need = slow_room(slow);
        }
        if ((size_t)(limit - to) < need) {
            if (to != start) decoder.line_start = to[-1] == '\n';
            output.commit((size_t)(to - start));
            output.make_room(need);
            room = output.room();
            start = to = room.data();
            limit = start + room.size();
            if ((size_t)(limit - to) < need) {
                // A writer with a buffer too small for the step: the table's rules write it.
                result = StepsEnd::Blocked;
                break;
            }
        }
        if (word & STEP_SLOW) {
            bool at_line_start = to == start ? decoder.line_start : to[-1] == '\n';
            to = write_slow_step(to, slow, steps, from, taken == 2, at_line_start, counts.escaped_bytes);
            counts.char_count += (uint32_t)slow.chars;
            calm = 0;
        } else {
            std::memcpy(to, &step, sizeof step);
            to += word >> STEP_LENGTH_SHIFT;
            counts.char_count += word >> STEP_CHARS_SHIFT & STEP_CHARS_MASK;
            add_to_count(counts.section_count, word >> STEP_SECTIONS_SHIFT & STEP_SECTIONS_MASK);
            add_to_count(counts.message_count, word >> STEP_MESSAGES_SHIFT & STEP_MESSAGES_MASK);
            calm += taken;
        }
        from += taken;
        decoder.bytes_left -= (int32_t)taken;
        if (quiet > 0 && calm >= quiet) {
            result = StepsEnd::Quiet;
            break;
        }
    }
    if (to != start) decoder.line_start = to[-1] == '\n';
    output.commit((size_t)(to - start));
    return result;
}

TBL_ALWAYS_INLINE void add_sums(ScriptCounts& counts, uint32_t sums) {
    counts.char_count += sums >> STEP_CHARS_SHIFT & STEP_CHARS_MASK;
    add_to_count(counts.section_count, sums >> STEP_SECTIONS_SHIFT & STEP_SECTIONS_MASK);
    add_to_count(counts.message_count, sums >> STEP_MESSAGES_SHIFT & STEP_MESSAGES_MASK);
}

TBL_ALWAYS_INLINE void decode_windows(Decoder& decoder, FastWindows& windows, const WindowTables& tables,
                                      FindClasses find, Translate translate) {
    const StepTable& steps = decoder.table.steps;
    std::span<const uint8_t> buffered = decoder.image.buffered();
    const uint8_t* from = buffered.data();
    const uint8_t* end = from + buffered.size();
    WindowPace& pace = windows.pace();
    bool blocked = false;
    while ((size_t)(end - from) >= WINDOW_BYTES) {
        // The block's end within a window: its positions up to the one before the last, which
        // may take the last; the last goes by the table's rules.
        size_t positions = decoder.bytes_left >= (int32_t)WINDOW_BYTES ? WINDOW : (size_t)std::max(decoder.bytes_left - 1, 0);
        if (positions < TAIL_POSITIONS_MIN) break;
        decoder.output.make_room(pace.careful ? WINDOW_ROOM + SLOW_WINDOW_ROOM : WINDOW_ROOM);
        std::span<uint8_t> room = decoder.output.room();
        if (room.size() < WINDOW_ROOM) {
            blocked = true;  // a writer with a buffer too small for a window
            break;
        }
        uint8_t* to = room.data();
        ClassMasks masks = find(steps, tables, from);
        WindowEnd window = decode_whole_window(steps, tables, translate, masks, from, positions, to,
                                               room.data() + room.size(), decoder.line_start, pace);
        if (to != room.data()) decoder.line_start = to[-1] == '\n';
        decoder.output.commit((size_t)(to - room.data()));
        from += window.consumed;
        decoder.bytes_left -= (int32_t)window.consumed;
        add_sums(decoder.counts, window.sums);
        decoder.counts.char_count += window.slow_chars;
        decoder.counts.escaped_bytes += window.escaped;
        // A text too long for the room: the positions take it, with room of its own.
        if (window.stopped && decode_by_positions(decoder, from, end, QUIET_POSITIONS) == StepsEnd::Blocked) {
            blocked = true;
            break;
        }
    }
    // Fewer bytes than a window are left in the buffer, or a few in the block: the steps take them.
    if (!blocked) decode_by_positions(decoder, from, end, 0);
    decoder.image.consume((size_t)(from - buffered.data()));
}

void decode_windows_portable(Decoder& decoder, FastWindows& windows, const WindowTables& tables) {
    decode_windows(decoder, windows, tables, find_portable, translate_portable);
}

// Bit i: window[i] is the message code (with its second byte after it, when it has one).
using FindCodes = uint64_t (*)(const uint8_t* window, uint8_t code, uint8_t code2, bool paired);

TBL_ALWAYS_INLINE uint64_t codes_portable(const uint8_t* window, uint8_t code, uint8_t code2, bool paired) {
    uint64_t codes = 0;
    for (unsigned i = 0; i < WINDOW; ++i) codes |= (uint64_t)(window[i] == code && (!paired || window[i + 1] == code2)) << i;
    return codes;
}

// Whole windows from in, while length holds one and the byte after it: where the positions
// start (exactly, the bytes that depend looked up), and among them the first that is the
// table's message code.
TBL_ALWAYS_INLINE MessageScan scan_windows(const PreparedTable& table, const WindowTables& tables, FindClasses find,
                                           FindCodes find_codes, const uint8_t* in, size_t length) {
    const StepTable& steps = table.steps;
    const ControlCodeSet& cc = table.control_codes;
    const uint8_t code = cc.message_code;
    const uint8_t code2 = cc.message_code2;
    const bool paired = cc.cc_flags & CC_MESSAGE_PAIR;
    size_t at = 0;
    while (length - at >= WINDOW_BYTES) {
        const uint8_t* window = in + at;
        ClassMasks masks = find(steps, tables, window);
        uint64_t taking = 0;
        for (uint64_t left = masks.depends; left != 0; left &= left - 1) {
            unsigned i = (unsigned)std::countr_zero(left);
            taking |= (uint64_t)pair_takes(steps, pair_at(window + i)) << i;
        }
        uint64_t starts = ~taken_positions(taking);
        uint64_t codes = find_codes(window, code, code2, paired);
        // The message's position takes the byte after it when its code has two bytes, or
        // when a line or section code of two bytes fits there too.
        if (uint64_t hits = starts & codes) {
            unsigned first = (unsigned)std::countr_zero(hits);
            return {at + first + 1 + (size_t)(taking >> first & 1), at};
        }
        at += WINDOW + (size_t)(starts >> 63 & taking >> 63);
    }
    return {std::nullopt, at};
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
TBL_AVX2 TBL_ALWAYS_INLINE __m256i translate_bytes(const WindowTables& tables, __m256i bytes,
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

TBL_AVX2 TBL_ALWAYS_INLINE ClassMasks find_avx2(const StepTable& steps, const WindowTables& tables,
                                                const uint8_t* in) {
    const __m256i takes_low = load_row(tables.rows[0]);
    const __m256i takes_high = load_row(tables.rows[1]);
    const __m256i singles_low = load_row(tables.rows[2]);
    const __m256i singles_high = load_row(tables.rows[3]);
    const __m256i plain_low = load_row(tables.rows[4]);
    const __m256i plain_high = load_row(tables.rows[5]);
    const __m256i depends_low = load_row(tables.rows[6]);
    const __m256i depends_high = load_row(tables.rows[7]);
    ClassMasks masks{0, 0, 0, 0, 0};
    for (unsigned shift = 0; shift < WINDOW; shift += 32) {
        __m256i bytes = load_bytes(in + shift);
        __m256i low_nibbles = low_nibbles_of(bytes);
        __m256i high_nibbles = high_nibbles_of(bytes);
        masks.usually_takes |= (uint64_t)members(bytes, low_nibbles, high_nibbles, takes_low, takes_high) << shift;
        masks.short_singles |= (uint64_t)members(bytes, low_nibbles, high_nibbles, singles_low, singles_high) << shift;
        masks.plain |= (uint64_t)members(bytes, low_nibbles, high_nibbles, plain_low, plain_high) << shift;
        masks.depends |= (uint64_t)members(bytes, low_nibbles, high_nibbles, depends_low, depends_high) << shift;
    }
    masks.next_pairs = (steps.classes[in[WINDOW]] & (BYTE_SHORT_SINGLE | BYTE_PLAIN)) != 0;
    return masks;
}

TBL_AVX2 TBL_ALWAYS_INLINE void translate_avx2(const StepTable&, const WindowTables& tables,
                                               const uint8_t* in, uint8_t* translation) {
    for (unsigned at = 0; at < WINDOW; at += 32) {
        __m256i bytes = load_bytes(in + at);
        __m256i text = translate_bytes(tables, bytes, low_nibbles_of(bytes), high_nibbles_of(bytes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(translation + at), text);
    }
}

// The same windows, built for processors with AVX2 and BMI: the masks in vector registers,
// the bit loops in BMI's shift and bit instructions.
TBL_AVX2 void decode_windows_avx2(Decoder& decoder, FastWindows& windows, const WindowTables& tables) {
    decode_windows(decoder, windows, tables, find_avx2, translate_avx2);
}

TBL_AVX2 TBL_ALWAYS_INLINE uint64_t equal_bytes(const uint8_t* in, uint8_t byte) {
    const __m256i wanted = _mm256_set1_epi8((char)byte);
    uint64_t low = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(load_bytes(in), wanted));
    uint64_t high = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(load_bytes(in + 32), wanted));
    return low | high << 32;
}

TBL_AVX2 TBL_ALWAYS_INLINE uint64_t codes_avx2(const uint8_t* window, uint8_t code, uint8_t code2, bool paired) {
    uint64_t codes = equal_bytes(window, code);
    return paired ? codes & equal_bytes(window + 1, code2) : codes;
}

TBL_AVX2 MessageScan scan_windows_avx2(const PreparedTable& table, const WindowTables& tables, const uint8_t* in,
                                       size_t length) {
    return scan_windows(table, tables, find_avx2, codes_avx2, in, length);
}

#endif

}  // namespace

#ifdef TBL_AVX2_PATH

ProcessorFeatures this_processor() {
    return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("bmi") != 0, __builtin_cpu_supports("bmi2") != 0};
}

#else

ProcessorFeatures this_processor() { return {}; }

#endif

bool uses_avx2_windows(DecodeMethod method, const ProcessorFeatures& features) {
#ifdef TBL_AVX2_PATH
    return method == DecodeMethod::Best && features.avx2 && features.bmi1 && features.bmi2;
#else
    (void)method;
    (void)features;
    return false;
#endif
}

FastWindows::FastWindows(const StepTable& steps, DecodeMethod method) : tables_(steps.windows) {
    use_simd_ = uses_avx2_windows(method, this_processor());
}

std::optional<std::bitset<256>> fronts_taking_message_code(const PreparedTable& table) {
    const ControlCodeSet& cc = table.control_codes;
    if (!(cc.cc_flags & CC_MESSAGE) || (cc.cc_flags & CC_MESSAGE_PAIR)) return std::nullopt;
    const StepTable& steps = table.steps;
    if (steps.classes[cc.message_code] & BYTE_DEPENDS) return std::nullopt;
    std::bitset<256> fronts;
    for (unsigned front = 0; front < 256; ++front)
        fronts[front] = (steps.classes[front] & BYTE_DEPENDS) && pair_takes(steps, byte_pair((uint8_t)front, cc.message_code));
    return fronts;
}

MessageScan FastWindows::scan_for_message(const PreparedTable& table, std::span<const uint8_t> bytes) const {
    if (!(table.control_codes.cc_flags & CC_MESSAGE)) return {std::nullopt, 0};
#ifdef TBL_AVX2_PATH
    if (use_simd_) return scan_windows_avx2(table, tables_, bytes.data(), bytes.size());
#endif
    return scan_windows(table, tables_, find_portable, codes_portable, bytes.data(), bytes.size());
}

void FastWindows::decode(Decoder& decoder) {
#ifdef TBL_AVX2_PATH
    if (use_simd_) return decode_windows_avx2(decoder, *this, tables_);
#endif
    decode_windows_portable(decoder, *this, tables_);
}
