#include "table/table_prep.h"

#include <cstring>
#include <utility>
#include <vector>

#include "table/table_model.h"

namespace {

void build_control_strings() {
    int style = table_options.break_style;
    if (control_codes.cc_flags & CC_LINE) std::strcpy(control_strings.line_text, style == 0 ? "\r\n" : " ");
    if (control_codes.cc_flags & CC_SECTION) std::strcpy(control_strings.section_text, style < 2 ? "\r\n\\\r\n" : "\\");
    if (control_codes.cc_flags & CC_MESSAGE) std::strcpy(control_strings.message_text, style < 2 ? "\r\n\r\n" : "\r\n");
}

// The lookup order as one number per entry: code up; within a code the kind down
// (two-byte, parameter, one-byte); two-byte entries of one code by code2 up. Entries with
// the same key are equal in the order.
uint32_t order_key(int32_t i) {
    uint8_t kind = entry_table.kinds[i];
    uint32_t kind_rank = kind & KIND_TWO_BYTE ? 0 : kind & KIND_PARAM ? 1 : 2;
    uint32_t code2 = kind & KIND_TWO_BYTE ? entry_table.code2s[i] : 0;
    return (uint32_t)entry_table.codes[i] << 16 | kind_rank << 8 | code2;
}

bool precedes(int32_t p, int32_t k) { return order_key(p) < order_key(k); }

bool in_lookup_order() {
    for (int32_t i = 0; i + 1 < entry_table.count; ++i)
        if (!precedes(i, i + 1)) return false;
    return true;
}

void move_entry(int32_t from, int32_t to) {
    entry_table.codes[to] = entry_table.codes[from];
    entry_table.code2s[to] = entry_table.code2s[from];
    entry_table.kinds[to] = entry_table.kinds[from];
    entry_table.texts[to] = std::move(entry_table.texts[from]);
}

// Puts entry order[i] at position i, in place, one cycle of the permutation at a time; texts
// move by handle. order is used up: each position done is marked with its own index.
void apply_order(std::vector<int32_t>& order) {
    for (int32_t start = 0; start < entry_table.count; ++start) {
        if (order[(size_t)start] == start) continue;
        // The open slot, one past the entries, holds the cycle's first entry meanwhile.
        int32_t held = entry_table.count;
        std::string open_text = std::move(entry_table.texts[(size_t)held]);
        uint8_t open_kind = entry_table.kinds[(size_t)held];
        move_entry(start, held);
        int32_t to = start;
        while (order[(size_t)to] != start) {
            int32_t from = order[(size_t)to];
            move_entry(from, to);
            order[(size_t)to] = to;
            to = from;
        }
        move_entry(held, to);
        order[(size_t)to] = to;
        entry_table.texts[(size_t)held] = std::move(open_text);
        entry_table.kinds[(size_t)held] = open_kind;
    }
}

// A stable sort of the entries by their key, entries taken from the last line back, so that
// equal entries end with the latest line first: stable counting passes over the key's three
// bytes, lowest first, each skipped when all keys agree in that byte. Linear in the entries.
void sort_entries() {
    if (in_lookup_order()) return;
    size_t n = (size_t)entry_table.count;
    std::vector<uint32_t> keys(n);
    std::vector<int32_t> order(n), sorted(n);
    size_t counts[3][256] = {};
    for (size_t i = 0; i < n; ++i) {
        order[i] = (int32_t)(n - 1 - i);
        uint32_t key = order_key(order[i]);
        keys[(size_t)order[i]] = key;
        for (int pass = 0; pass < 3; ++pass) ++counts[pass][key >> (8 * pass) & 0xFF];
    }
    for (int pass = 0; pass < 3; ++pass) {
        int shift = 8 * pass;
        if (counts[pass][keys[0] >> shift & 0xFF] == n) continue;
        size_t starts[256];
        size_t total = 0;
        for (int b = 0; b < 256; ++b) {
            starts[b] = total;
            total += counts[pass][b];
        }
        for (int32_t i : order) sorted[starts[keys[(size_t)i] >> shift & 0xFF]++] = i;
        order.swap(sorted);
    }
    apply_order(order);
}

uint32_t chars_of(const std::string& text) {
    uint8_t first = (uint8_t)text[0];
    uint32_t adjustment = first == 0xA1 || first == 0xA4 || first == 0xA5;
    return (uint32_t)text.size() - adjustment;
}

void build_runs() {
    for (CodeRun& run : lookup_index.runs) run = {-1, -1, -1};
    for (int32_t i = entry_table.count - 1; i >= 0; --i) {
        CodeRun& run = lookup_index.runs[entry_table.codes[i]];
        run.first = i;
        // Walking down, the last entry without a second byte seen is the run's first one.
        if (!(entry_table.kinds[i] & KIND_TWO_BYTE)) run.single = i;
    }
}

// Of two-byte entries with the same bytes the first in lookup order wins, so each code's
// slots are filled from its last two-byte entry back to its first.
void build_pair_entries() {
    lookup_index.pair_entries.clear();
    for (int32_t i = entry_table.count - 1; i >= 0; --i) {
        if (!(entry_table.kinds[i] & KIND_TWO_BYTE)) continue;
        CodeRun& run = lookup_index.runs[entry_table.codes[i]];
        if (run.pair_block < 0) {
            run.pair_block = (int32_t)(lookup_index.pair_entries.size() / 256);
            lookup_index.pair_entries.resize(lookup_index.pair_entries.size() + 256, -1);
        }
        lookup_index.pair_entries[(size_t)run.pair_block * 256 + entry_table.code2s[i]] = i;
    }
}

void build_short_texts() {
    lookup_index.short_texts.assign((size_t)entry_table.count, ShortText{});
    for (int32_t i = 0; i < entry_table.count; ++i) {
        const std::string& text = entry_table.texts[i];
        ShortText& short_text = lookup_index.short_texts[(size_t)i];
        short_text.chars = chars_of(text);
        if (text.size() > SHORT_TEXT_MAX) continue;
        std::memcpy(short_text.text, text.data(), text.size());
        short_text.length = (uint32_t)text.size();
    }
}

ShortText short_text_of(const char* text) {
    ShortText short_text = {};
    std::memcpy(short_text.text, text, std::strlen(text));
    short_text.length = (uint32_t)std::strlen(text);
    return short_text;
}

// A byte that starts control codes decodes the same way whatever follows it when none of
// those codes has a second byte: the last code's string, each code counted.
FixedDecode fixed_control_codes(uint8_t byte) {
    struct Code {
        uint8_t bit, pair_bit, code;
        const char* text;
        uint32_t sections, messages;
    };
    const ControlCodeSet& cc = control_codes;
    const Code codes[] = {{CC_LINE, CC_LINE_PAIR, cc.line_code, control_strings.line_text, 0, 0},
                          {CC_SECTION, CC_SECTION_PAIR, cc.section_code, control_strings.section_text, 1, 0},
                          {CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, control_strings.message_text, 1, 1}};
    FixedDecode fixed = {};
    for (const Code& code : codes) {
        if (!(cc.cc_flags & code.bit) || code.code != byte) continue;
        if (cc.cc_flags & code.pair_bit) return {};
        fixed.text = short_text_of(code.text);
        fixed.sections += code.sections;
        fixed.messages += code.messages;
    }
    return fixed;
}

void build_fixed_decodes() {
    std::memset(lookup_index.starts_code, 0, sizeof lookup_index.starts_code);
    if (control_codes.cc_flags & CC_LINE) lookup_index.starts_code[control_codes.line_code] = 1;
    if (control_codes.cc_flags & CC_SECTION) lookup_index.starts_code[control_codes.section_code] = 1;
    if (control_codes.cc_flags & CC_MESSAGE) lookup_index.starts_code[control_codes.message_code] = 1;
    for (int b = 0; b < 256; ++b) {
        FixedDecode& fixed = lookup_index.fixed[b];
        int32_t first = lookup_index.runs[b].first;
        if (lookup_index.starts_code[b])
            fixed = fixed_control_codes((uint8_t)b);
        else if (first >= 0 && entry_table.kinds[first] == KIND_TEXT)
            fixed = {lookup_index.short_texts[(size_t)first], 0, 0};
        else
            fixed = {};
    }
}

}  // namespace

void prepare_table() {
    build_control_strings();
    sort_entries();
    build_runs();
    build_pair_entries();
    build_short_texts();
    build_fixed_decodes();
}
