#include "table/table_prep.h"

#include "table/editable_form.h"
#include "table/lookup.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

ControlStrings build_control_strings(const ControlCodeSet& cc, BreakStyle style) {
    ControlStrings strings;
    if (cc.cc_flags & CC_LINE) std::strcpy(strings.line_text, style == BreakStyle::Lines ? "\r\n" : " ");
    if (cc.cc_flags & CC_SECTION) std::strcpy(strings.section_text, style != BreakStyle::Compact ? "\r\n\\\r\n" : "\\");
    if (cc.cc_flags & CC_MESSAGE) std::strcpy(strings.message_text, style != BreakStyle::Compact ? "\r\n\r\n" : "\r\n");
    return strings;
}

// The lookup order as one number per entry: code up; within a code the kind down
// (two-byte, parameter, one-byte); two-byte entries of one code by code2 up. Entries with
// the same key are equal in the order.
uint32_t order_key(const TableEntry& entry) {
    uint32_t kind_rank = entry.kind & KIND_TWO_BYTE ? 0 : entry.kind & KIND_PARAM ? 1 : 2;
    uint32_t code2 = entry.kind & KIND_TWO_BYTE ? entry.code2 : 0;
    return (uint32_t)entry.code << 16 | kind_rank << 8 | code2;
}

bool precedes(const TableEntry& p, const TableEntry& k) { return order_key(p) < order_key(k); }

bool in_lookup_order(const std::vector<TableEntry>& entries) {
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (!precedes(entries[i], entries[i + 1])) return false;
    return true;
}

// Puts entry order[i] at position i, in place, one cycle of the permutation at a time; texts
// move by handle. order is used up: each position done is marked with its own index.
void apply_order(std::vector<TableEntry>& entries, std::vector<uint32_t>& order) {
    for (uint32_t start = 0; start < (uint32_t)entries.size(); ++start) {
        if (order[start] == start) continue;
        TableEntry held = std::move(entries[start]);
        uint32_t to = start;
        while (order[to] != start) {
            uint32_t from = order[to];
            entries[to] = std::move(entries[from]);
            order[to] = to;
            to = from;
        }
        entries[to] = std::move(held);
        order[to] = to;
    }
}

// A stable sort of the entries by their key, entries taken from the last line back, so that
// equal entries end with the latest line first: counting passes over the key's three bytes,
// lowest first, each skipped when all keys agree in that byte. Linear in the entries.
void sort_entries(std::vector<TableEntry>& entries) {
    if (in_lookup_order(entries)) return;
    size_t n = entries.size();
    std::vector<uint32_t> keys(n);
    std::vector<uint32_t> order(n);
    std::vector<uint32_t> sorted(n);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = order_key(entries[i]);
        order[i] = (uint32_t)(n - 1 - i);
    }
    for (int shift = 0; shift < 24; shift += 8) {
        size_t starts[256] = {};
        for (uint32_t key : keys) ++starts[key >> shift & 0xFF];
        if (starts[keys[0] >> shift & 0xFF] == n) continue;
        size_t total = 0;
        for (size_t& start : starts) total += std::exchange(start, total);
        for (uint32_t i : order) sorted[starts[keys[i] >> shift & 0xFF]++] = i;
        order.swap(sorted);
    }
    apply_order(entries, order);
}

void build_runs(PreparedTable& table) {
    for (CodeRun& run : table.index.runs) run = {-1, -1, -1};
    for (int32_t i = (int32_t)table.entries.size() - 1; i >= 0; --i) {
        const TableEntry& entry = table.entries[(size_t)i];
        CodeRun& run = table.index.runs[entry.code];
        run.first = i;
        // Walking down, the last entry without a second byte seen is the run's first one.
        if (!(entry.kind & KIND_TWO_BYTE)) run.single = i;
    }
}

// Of two-byte entries with the same bytes the first in lookup order wins, so each code's
// slots are filled from its last two-byte entry back to its first.
void build_pair_entries(PreparedTable& table) {
    std::vector<int32_t>& slots = table.index.pair_entries;
    for (int32_t i = (int32_t)table.entries.size() - 1; i >= 0; --i) {
        const TableEntry& entry = table.entries[(size_t)i];
        if (!(entry.kind & KIND_TWO_BYTE)) continue;
        CodeRun& run = table.index.runs[entry.code];
        if (run.pair_block < 0) {
            run.pair_block = (int32_t)(slots.size() / 256);
            slots.resize(slots.size() + 256, -1);
        }
        slots[(size_t)run.pair_block * 256 + entry.code2] = i;
    }
}

void mark_control_codes(PreparedTable& table) {
    LookupIndex& index = table.index;
    const ControlCodeSet& cc = table.control_codes;
    std::fill(std::begin(index.starts_code), std::end(index.starts_code), false);
    if (cc.cc_flags & CC_LINE) index.starts_code[cc.line_code] = true;
    if (cc.cc_flags & CC_SECTION) index.starts_code[cc.section_code] = true;
    if (cc.cc_flags & CC_MESSAGE) index.starts_code[cc.message_code] = true;
}

// One position as the table's rules decode it when it is not the block's last, in the
// table's form.
struct Decoded {
    std::string output;
    WindowMatch match;
    bool escaped = false;        // the editable form wrote its bytes as tokens
    bool at_line_start = false;  // the editable form writes it otherwise at a line's start
};

Decoded decode_pair(const PreparedTable& table, uint8_t front, uint8_t ahead) {
    Decoded decoded{{}, match_window(table, front, ahead, false)};
    if (table.form == ScriptForm::Editable) {
        EditablePosition position = editable_position(table, decoded.match, front, ahead);
        decoded.output = std::move(position.text);
        decoded.escaped = position.escaped;
        decoded.at_line_start = position.at_line_start;
        return decoded;
    }
    StringSink sink;
    write_match(sink, decoded.match, table.unmatched_mode, front, ahead);
    decoded.output = std::move(sink.bytes);
    return decoded;
}

uint32_t field(uint32_t value, unsigned shift) { return value << shift; }

// The texts of slow steps, each kept once however many steps write it.
struct SlowTexts {
    std::string& bytes;
    std::unordered_map<std::string, uint32_t> offsets;

    uint32_t add(const std::string& text) {
        auto [at, added] = offsets.try_emplace(text, (uint32_t)bytes.size());
        if (added) bytes += text;
        return at->second;
    }
};

// The step that writes what the position decoded to and counts it; slow when a copy cannot
// write it. Only an entry's text is ever too long or counts down: control strings and the
// unmatched output have a few bytes. A parameter entry's slow step keeps its text once for
// every next byte.
Step step_of(const Decoded& decoded, SlowTexts& slow_texts) {
    const WindowMatch& match = decoded.match;
    Step step = {};
    if (decoded.output.size() > STEP_TEXT_MAX || match.chars < 0 || decoded.escaped || decoded.at_line_start) {
        // A parameter entry's form is kept once for every next byte, which is written after it.
        bool hex_after = match.parameter && !decoded.escaped;
        std::string text = decoded.output;
        if (hex_after) {
            text.assign(1, '<');
            text.append(match.text);
            text += ' ';
        }
        uint32_t flags = (hex_after ? SLOW_HEX_AFTER : 0) | (decoded.escaped ? SLOW_ESCAPED : 0) |
                         (decoded.at_line_start ? SLOW_AT_LINE_START : 0);
        SlowStep slow{slow_texts.add(text), (uint32_t)text.size() | flags, match.chars};
        static_assert(sizeof slow <= STEP_TEXT_MAX);
        std::memcpy(step.text, &slow, sizeof slow);
        step.word = STEP_SLOW;
        return step;
    }
    std::copy_n(decoded.output.data(), decoded.output.size(), step.text);
    step.word = field((uint32_t)decoded.output.size(), STEP_LENGTH_SHIFT) |
                field((uint32_t)match.chars, STEP_CHARS_SHIFT) | field(match.sections, STEP_SECTIONS_SHIFT) |
                field(match.messages, STEP_MESSAGES_SHIFT);
    return step;
}

// A step as two 64-bit halves, for building the steps of two short singles: the first's
// text, then the second's placed right after it, and both words added (counts and lengths).
struct StepHalves {
    uint64_t low;
    uint64_t high;  // the word in the upper 32 bits
};

StepHalves halves_of(const Step& step) {
    StepHalves halves;
    std::memcpy(&halves, &step, sizeof step);
    return halves;
}

// The second short single's step with its text moved offset bytes on, for double_step.
Step shifted_step(const Step& step, size_t offset) {
    Step shifted = {};
    std::copy_n(step.text, SHORT_SINGLE_MAX, shifted.text + offset);
    shifted.word = step.word;
    return shifted;
}

Step double_step(StepHalves first, StepHalves shifted_second) {
    constexpr uint64_t TEXT = 0xFFFFFFFF;
    uint64_t word = (first.high >> 32) + (shifted_second.high >> 32);
    StepHalves both = {first.low | shifted_second.low, ((first.high | shifted_second.high) & TEXT) | word << 32};
    Step step;
    std::memcpy(&step, &both, sizeof step);
    return step;
}

void set_takes(StepTable& steps, uint32_t pair) { steps.takes[pair >> 6] |= uint64_t{1} << (pair & 63); }

// The steps of a byte that depends on the next: the rules' answer for every next byte, and
// whether it usually takes that byte.
void build_depending_row(PreparedTable& table, uint8_t front, SlowTexts& slow_texts) {
    StepTable& steps = table.steps;
    bool takes[256];
    unsigned taking = 0;
    bool alone_unmatched = true;  // whenever it takes no byte, nothing fits it
    for (unsigned ahead = 0; ahead < 256; ++ahead) {
        Decoded decoded = decode_pair(table, front, (uint8_t)ahead);
        steps.steps[step_slot(byte_pair(front, (uint8_t)ahead))] = step_of(decoded, slow_texts);
        takes[ahead] = decoded.match.takes_ahead;
        taking += takes[ahead];
        alone_unmatched = alone_unmatched && (takes[ahead] || !decoded.match.handled);
        if (takes[ahead]) set_takes(steps, byte_pair(front, (uint8_t)ahead));
    }
    // A byte that means nothing alone (the first byte of two-byte characters) stands before
    // a byte it takes in any sound script, however few the pairs are.
    bool usually = taking > 128 || alone_unmatched;
    steps.classes[front] = BYTE_DEPENDS | (usually ? BYTE_USUALLY_TAKES : 0);
    for (unsigned ahead = 0; ahead < 256; ++ahead)
        if (takes[ahead] != usually) steps.steps[step_slot(byte_pair(front, (uint8_t)ahead))].word |= STEP_UNUSUAL;
}

// The class of a byte that decodes the same whatever follows it.
uint8_t class_alone(const Decoded& alone) {
    const WindowMatch& match = alone.match;
    // A step that the editable form writes otherwise where it stands, or counts, is slow.
    if (alone.escaped || alone.at_line_start) return 0;
    if (alone.output.size() == 1 && match.chars == 1 && match.sections == 0 && match.messages == 0) return BYTE_PLAIN;
    return alone.output.size() <= SHORT_SINGLE_MAX && match.chars >= 0 ? BYTE_SHORT_SINGLE : 0;
}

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
void fill_translation(const StepTable& steps, WindowTables& tables) {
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

void build_window_tables(StepTable& steps) {
    steps.windows = {};
    fill_rows(steps.classes, BYTE_USUALLY_TAKES, steps.windows.rows[0], steps.windows.rows[1]);
    fill_rows(steps.classes, BYTE_SHORT_SINGLE, steps.windows.rows[2], steps.windows.rows[3]);
    fill_rows(steps.classes, BYTE_PLAIN, steps.windows.rows[4], steps.windows.rows[5]);
    fill_rows(steps.classes, BYTE_DEPENDS, steps.windows.rows[6], steps.windows.rows[7]);
    fill_translation(steps, steps.windows);
}

void build_steps(PreparedTable& table) {
    StepTable& steps = table.steps;
    steps.steps.reset(new Step[256 * STEP_ROW]);
    std::fill(std::begin(steps.takes), std::end(steps.takes), 0);
    std::fill(std::begin(steps.plain_text), std::end(steps.plain_text), 0);
    steps.slow_bytes.clear();
    SlowTexts slow_texts{steps.slow_bytes, {}};
    // What each byte that does not depend decodes to alone.
    std::vector<Decoded> alone(256);
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (depends_on_ahead(table, (uint8_t)byte)) {
            build_depending_row(table, (uint8_t)byte, slow_texts);
            continue;
        }
        alone[byte] = decode_pair(table, (uint8_t)byte, 0);
        steps.classes[byte] = class_alone(alone[byte]);
        steps.plain_text[byte] = steps.classes[byte] & BYTE_PLAIN ? (uint8_t)alone[byte].output[0] : 0;
    }
    Step* singles = steps.singles;
    for (unsigned byte = 0; byte < 256; ++byte)
        singles[byte] = steps.classes[byte] & BYTE_DEPENDS ? Step{} : step_of(alone[byte], slow_texts);
    // Each short single's step shifted by each length a first short single can have.
    std::vector<StepHalves> shifted((SHORT_SINGLE_MAX + 1) * 256);
    for (unsigned byte = 0; byte < 256; ++byte)
        if (steps.classes[byte] & (BYTE_SHORT_SINGLE | BYTE_PLAIN))
            for (size_t offset = 0; offset <= SHORT_SINGLE_MAX; ++offset)
                shifted[offset * 256 + byte] = halves_of(shifted_step(singles[byte], offset));
    Step* slots = steps.steps.get();
    for (unsigned front = 0; front < 256; ++front) {
        if (steps.classes[front] & BYTE_DEPENDS) continue;
        bool short_front = steps.classes[front] & (BYTE_SHORT_SINGLE | BYTE_PLAIN);
        StepHalves first = halves_of(singles[front]);
        // Only a short front pairs, and only its length has a row of shifted steps.
        const StepHalves* seconds = short_front ? &shifted[(singles[front].word >> STEP_LENGTH_SHIFT) * 256] : nullptr;
        for (unsigned ahead = 0; ahead < 256; ++ahead) {
            uint32_t pair = byte_pair((uint8_t)front, (uint8_t)ahead);
            bool pairs = short_front && steps.classes[ahead] & (BYTE_SHORT_SINGLE | BYTE_PLAIN);
            slots[step_slot(pair)] = pairs ? double_step(first, seconds[ahead]) : singles[front];
        }
    }
    steps.slow_bytes.append(SLOW_COPY, '\0');
    build_window_tables(steps);
}

}  // namespace

bool depends_on_ahead(const PreparedTable& table, uint8_t front) {
    const ControlCodeSet& cc = table.control_codes;
    bool pair_code = (cc.cc_flags & CC_LINE_PAIR && cc.line_code == front) ||
                     (cc.cc_flags & CC_SECTION_PAIR && cc.section_code == front) ||
                     (cc.cc_flags & CC_MESSAGE_PAIR && cc.message_code == front);
    const CodeRun& run = table.index.runs[front];
    return pair_code || run.pair_block >= 0 || (run.single >= 0 && table.entries[(size_t)run.single].kind & KIND_PARAM);
}

PreparedTable prepare_table(EntryTable table, const TableSettings& settings, ScriptForm form) {
    PreparedTable prepared;
    prepared.form = form;
    prepared.control_codes = settings.control_codes;
    prepared.control_strings = build_control_strings(settings.control_codes, settings.options.break_style);
    prepared.unmatched_mode = settings.options.unmatched_mode;
    prepared.entries = std::move(table.entries);
    sort_entries(prepared.entries);
    build_runs(prepared);
    build_pair_entries(prepared);
    mark_control_codes(prepared);
    if (form == ScriptForm::Editable) prepared.editable = std::make_shared<const EditableTexts>(editable_texts(prepared));
    build_steps(prepared);
    return prepared;
}
