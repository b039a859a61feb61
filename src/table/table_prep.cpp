#include "table/table_prep.h"

#include <cstring>
#include <utility>

#include "table/table_model.h"

namespace {

void build_control_strings() {
    int style = table_options.break_style;
    if (control_codes.cc_flags & CC_LINE) std::strcpy(control_strings.line_text, style == 0 ? "\r\n" : " ");
    if (control_codes.cc_flags & CC_SECTION) std::strcpy(control_strings.section_text, style < 2 ? "\r\n\\\r\n" : "\\");
    if (control_codes.cc_flags & CC_MESSAGE) std::strcpy(control_strings.message_text, style < 2 ? "\r\n\r\n" : "\r\n");
}

struct HeldEntry {
    uint8_t code;
    uint8_t code2;
    uint8_t kind;
    std::string text;
};

// Entry at index p precedes the held entry k.
int precedes(int32_t p, const HeldEntry& k) {
    uint8_t code = entry_table.codes[p];
    uint8_t kind = entry_table.kinds[p];
    if (code != k.code) return code < k.code;
    if (kind != k.kind) return kind > k.kind;
    return (kind & KIND_TWO_BYTE) && (k.kind & KIND_TWO_BYTE) && entry_table.code2s[p] < k.code2;
}

void move_entry(int32_t from, int32_t to) {
    entry_table.codes[to] = entry_table.codes[from];
    entry_table.code2s[to] = entry_table.code2s[from];
    entry_table.kinds[to] = entry_table.kinds[from];
    entry_table.texts[to] = std::move(entry_table.texts[from]);
}

// Straight insertion: an entry passes every equal entry already in place, so entries that
// agree in code, kind and code2 end up in reverse file order.
void sort_entries() {
    for (int32_t i = 0; i + 1 < entry_table.count; ++i) {
        HeldEntry k = {entry_table.codes[i + 1], entry_table.code2s[i + 1], entry_table.kinds[i + 1], {}};
        if (precedes(i, k)) continue;
        k.text = std::move(entry_table.texts[i + 1]);
        int32_t j = i + 1;
        while (j > 0 && !precedes(j - 1, k)) {
            move_entry(j - 1, j);
            --j;
        }
        entry_table.codes[j] = k.code;
        entry_table.code2s[j] = k.code2;
        entry_table.kinds[j] = k.kind;
        entry_table.texts[j] = std::move(k.text);
    }
}

}  // namespace

void prepare_table() {
    build_control_strings();
    sort_entries();
}
