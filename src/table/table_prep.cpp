#include "table/table_prep.h"

#include <algorithm>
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

// Entry p comes before entry k in lookup order: code up; within a code the kind down
// (two-byte, parameter, one-byte); two-byte entries of one code by code2 up.
bool precedes(int32_t p, int32_t k) {
    uint8_t p_code = entry_table.codes[p];
    uint8_t k_code = entry_table.codes[k];
    if (p_code != k_code) return p_code < k_code;
    uint8_t p_kind = entry_table.kinds[p];
    uint8_t k_kind = entry_table.kinds[k];
    if (p_kind != k_kind) return p_kind > k_kind;
    return (p_kind & KIND_TWO_BYTE) && entry_table.code2s[p] < entry_table.code2s[k];
}

bool in_lookup_order() {
    for (int32_t i = 0; i + 1 < entry_table.count; ++i)
        if (!precedes(i, i + 1)) return false;
    return true;
}

// Puts entry order[i] at position i; texts move by handle. The open slot stays last.
void apply_order(const std::vector<int32_t>& order) {
    size_t slots = (size_t)entry_table.count + 1;
    std::vector<uint8_t> codes(slots), code2s(slots), kinds(slots);
    std::vector<std::string> texts(slots);
    for (size_t i = 0; i < order.size(); ++i) {
        int32_t from = order[i];
        codes[i] = entry_table.codes[from];
        code2s[i] = entry_table.code2s[from];
        kinds[i] = entry_table.kinds[from];
        texts[i] = std::move(entry_table.texts[from]);
    }
    texts[slots - 1] = std::move(entry_table.texts[slots - 1]);
    entry_table.codes.swap(codes);
    entry_table.code2s.swap(code2s);
    entry_table.kinds.swap(kinds);
    entry_table.texts.swap(texts);
}

// Equal entries must end up with the latest line first: a stable sort of the entries taken
// from the last line back gives exactly that.
void sort_entries() {
    if (in_lookup_order()) return;
    std::vector<int32_t> order((size_t)entry_table.count);
    for (int32_t i = 0; i < entry_table.count; ++i) order[(size_t)i] = entry_table.count - 1 - i;
    std::stable_sort(order.begin(), order.end(), precedes);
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

void build_byte_classes() {
    std::memset(lookup_index.starts_code, 0, sizeof lookup_index.starts_code);
    if (control_codes.cc_flags & CC_LINE) lookup_index.starts_code[control_codes.line_code] = 1;
    if (control_codes.cc_flags & CC_SECTION) lookup_index.starts_code[control_codes.section_code] = 1;
    if (control_codes.cc_flags & CC_MESSAGE) lookup_index.starts_code[control_codes.message_code] = 1;
    for (int b = 0; b < 256; ++b) {
        int32_t first = lookup_index.runs[b].first;
        bool plain = !lookup_index.starts_code[b] && first >= 0 && entry_table.kinds[first] == KIND_TEXT;
        lookup_index.plain[b] = plain ? lookup_index.short_texts[(size_t)first] : ShortText{};
    }
}

}  // namespace

void prepare_table() {
    build_control_strings();
    sort_entries();
    build_runs();
    build_pair_entries();
    build_short_texts();
    build_byte_classes();
}
