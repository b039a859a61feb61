// What both fuzz targets share: a fresh start for every input, and checks that abort.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "dialogue/run_state.h"
#include "fuzz/memory_files.h"
#include "table/table_model.h"

#define FUZZ_CHECK(condition)                                                      \
    do {                                                                           \
        if (!(condition)) {                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

inline void reset_run() {
    entry_table = EntryTable{};
    control_codes = ControlCodeSet{};
    table_options = TableOptions{};
    control_strings = ControlStrings{};
    run_state = RunState{{}, {}, {}, -1, -1, -1, 0, 0, 0, 0, 0, 0};
    reset_memory_files();
}

// The table model's invariants after a load.
inline void check_table_model() {
    size_t slots = (size_t)entry_table.count + 1;
    FUZZ_CHECK(entry_table.count >= 0);
    FUZZ_CHECK(entry_table.codes.size() == slots && entry_table.code2s.size() == slots);
    FUZZ_CHECK(entry_table.kinds.size() == slots && entry_table.texts.size() == slots);
    FUZZ_CHECK(entry_table.kinds.back() == 0 && entry_table.texts.back().empty());
    for (int32_t i = 0; i < entry_table.count; ++i) {
        uint8_t kind = entry_table.kinds[i];
        FUZZ_CHECK(kind == KIND_TEXT || kind == (KIND_TEXT | KIND_TWO_BYTE) || kind == KIND_PARAM);
        const std::string& text = entry_table.texts[i];
        FUZZ_CHECK(!text.empty());
        FUZZ_CHECK(text.find('\0') == std::string::npos && text.find('\r') == std::string::npos);
    }
    uint8_t flags = control_codes.cc_flags;
    FUZZ_CHECK((flags & 0xC0) == 0);
    FUZZ_CHECK(!(flags & CC_LINE_PAIR) || (flags & CC_LINE));
    FUZZ_CHECK(!(flags & CC_SECTION_PAIR) || (flags & CC_SECTION));
    FUZZ_CHECK(!(flags & CC_MESSAGE_PAIR) || (flags & CC_MESSAGE));
    FUZZ_CHECK(table_options.unmatched_mode >= 0 && table_options.unmatched_mode <= 2);
    FUZZ_CHECK(table_options.break_style >= 0 && table_options.break_style <= 2);
    FUZZ_CHECK(table_options.append_output == 0 || table_options.append_output == 1);
}
