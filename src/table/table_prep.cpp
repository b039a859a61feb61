#include "table/table_prep.h"

#include <algorithm>
#include <cstring>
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

// A text that opens with one of these bytes counts one character less.
uint8_t adjustment_of(const std::string& text) {
    uint8_t first = (uint8_t)text[0];
    return first == 0xA1 || first == 0xA4 || first == 0xA5;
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

ShortText short_text_of(const std::string& text) {
    ShortText short_text = {};
    short_text.chars = (uint32_t)text.size() - adjustment_of(text);
    if (text.size() > SHORT_TEXT_MAX) return short_text;
    std::memcpy(short_text.text, text.data(), text.size());
    short_text.length = (uint32_t)text.size();
    return short_text;
}

void build_entry_decodes(PreparedTable& table) {
    table.index.entry_decodes.reserve(table.entries.size());
    for (const TableEntry& entry : table.entries)
        table.index.entry_decodes.push_back({short_text_of(entry.text), entry.kind, adjustment_of(entry.text)});
}

ShortText short_control_text(const char* text) {
    ShortText short_text = {};
    std::memcpy(short_text.text, text, std::strlen(text));
    short_text.length = (uint32_t)std::strlen(text);
    return short_text;
}

// A byte that starts control codes decodes the same way whatever follows it when none of
// those codes has a second byte: the last code's string, each code counted.
FixedDecode fixed_control_codes(const PreparedTable& table, uint8_t byte) {
    struct Code {
        uint8_t bit, pair_bit, code;
        const char* text;
        uint32_t sections, messages;
    };
    const ControlCodeSet& cc = table.control_codes;
    const ControlStrings& strings = table.control_strings;
    const Code codes[] = {{CC_LINE, CC_LINE_PAIR, cc.line_code, strings.line_text, 0, 0},
                          {CC_SECTION, CC_SECTION_PAIR, cc.section_code, strings.section_text, 1, 0},
                          {CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, strings.message_text, 1, 1}};
    FixedDecode fixed = {};
    for (const Code& code : codes) {
        if (!(cc.cc_flags & code.bit) || code.code != byte) continue;
        if (cc.cc_flags & code.pair_bit) return {};
        fixed.text = short_control_text(code.text);
        fixed.sections += code.sections;
        fixed.messages += code.messages;
    }
    return fixed;
}

void build_fixed_decodes(PreparedTable& table) {
    LookupIndex& index = table.index;
    const ControlCodeSet& cc = table.control_codes;
    std::fill(std::begin(index.starts_code), std::end(index.starts_code), false);
    if (cc.cc_flags & CC_LINE) index.starts_code[cc.line_code] = true;
    if (cc.cc_flags & CC_SECTION) index.starts_code[cc.section_code] = true;
    if (cc.cc_flags & CC_MESSAGE) index.starts_code[cc.message_code] = true;
    for (int b = 0; b < 256; ++b) {
        int32_t first = index.runs[b].first;
        if (index.starts_code[b])
            index.fixed[b] = fixed_control_codes(table, (uint8_t)b);
        else if (first >= 0 && table.entries[(size_t)first].kind == KIND_TEXT)
            index.fixed[b] = {index.entry_decodes[(size_t)first].text, 0, 0};
        else
            index.fixed[b] = {};
    }
}

}  // namespace

PreparedTable prepare_table(EntryTable table, const TableSettings& settings) {
    PreparedTable prepared;
    prepared.control_codes = settings.control_codes;
    prepared.control_strings = build_control_strings(settings.control_codes, settings.options.break_style);
    prepared.unmatched_mode = settings.options.unmatched_mode;
    prepared.entries = std::move(table.entries);
    sort_entries(prepared.entries);
    build_runs(prepared);
    build_pair_entries(prepared);
    build_entry_decodes(prepared);
    build_fixed_decodes(prepared);
    return prepared;
}
