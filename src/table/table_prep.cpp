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

void build_run_index() {
    std::fill(std::begin(entry_table.run_start), std::end(entry_table.run_start), -1);
    for (int32_t i = entry_table.count - 1; i >= 0; --i) entry_table.run_start[entry_table.codes[i]] = i;
}

}  // namespace

void prepare_table() {
    build_control_strings();
    sort_entries();
    build_run_index();
}
