#include "support/table_fixture.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "dialogue/keyboard.h"
#include "dialogue/run_state.h"
#include "platform/files.h"
#include "support/fake_console.h"
#include "support/scratch.h"
#include "table/table_model.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

namespace {

std::string hex(unsigned value) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value & 0xFF);
    return digits;
}

}  // namespace

void reset_program_state() {
    entry_table = EntryTable{};
    control_codes = ControlCodeSet{};
    table_options = TableOptions{};
    control_strings = ControlStrings{};
    run_state = RunState{{}, {}, {}, -1, -1, -1, 0, 0, 0, 0, 0, 0};
    keyboard_state = KeyboardState{0};
    reset_fake_console();
}

void load_table_bytes(const std::string& bytes) {
    std::string dir = make_scratch_dir();
    std::string path = dir + "/table.tbl";
    write_file(path, bytes);
    run_state.tbl_file = file_open_existing(path.c_str(), 0);
    ASSERT_GE(run_state.tbl_file, 0);
    load_table();
    file_close(run_state.tbl_file);
    run_state.tbl_file = -1;
    remove_scratch_dir(dir);
}

void prepare_table_lines(const std::string& lines_joined_by_crlf) {
    reset_program_state();
    load_table_bytes(lines_joined_by_crlf + "\r\n");
    ASSERT_GT(entry_table.count, 0) << fake_screen;
    prepare_table();
}

std::string describe_entries() {
    size_t slots = (size_t)entry_table.count + 1;
    EXPECT_EQ(entry_table.codes.size(), slots);
    EXPECT_EQ(entry_table.code2s.size(), slots);
    EXPECT_EQ(entry_table.kinds.size(), slots);
    EXPECT_EQ(entry_table.texts.size(), slots);
    EXPECT_EQ(entry_table.kinds.back(), 0);
    EXPECT_EQ(entry_table.texts.back(), "");
    std::string out;
    for (int32_t i = 0; i < entry_table.count; ++i) {
        if (!out.empty()) out += " | ";
        out += hex(entry_table.kinds[i]) + " " + hex(entry_table.codes[i]);
        if (entry_table.kinds[i] & KIND_TWO_BYTE) out += " " + hex(entry_table.code2s[i]);
        out += "=" + entry_table.texts[i];
    }
    return out;
}

std::string describe_codes() {
    struct Code {
        uint8_t bit, pair_bit, code, code2;
        const char* name;
    };
    const ControlCodeSet& cc = control_codes;
    const Code codes[] = {{CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2, "L"},
                          {CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2, "S"},
                          {CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2, "M"}};
    std::string out;
    for (const Code& c : codes) {
        EXPECT_FALSE((cc.cc_flags & c.pair_bit) && !(cc.cc_flags & c.bit)) << "pair bit without its code";
        if (!(cc.cc_flags & c.bit)) continue;
        if (!out.empty()) out += " ";
        out += c.name + hex(c.code);
        if (cc.cc_flags & c.pair_bit) out += "+" + hex(c.code2);
    }
    return out;
}
