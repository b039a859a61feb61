/*
 * Loads table bytes by way of a real file and the real reader, recording what the listener is
 * told, and renders entries and control codes as short strings for tests to compare. Loading fills
 * both the returned table and the caller's settings, so the prepare functions hand the same
 * settings on to prepare_table.
 */
#include "support/table_fixture.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/scratch.h"
#include "table/table_reader.h"

namespace {

// The mask keeps the value to two digits, which with the ending NUL fill the buffer exactly.
std::string hex(unsigned value) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value & 0xFF);
    return digits;
}

}  // namespace

LoadedTable load_table_bytes(const std::string& bytes, TableSettings& settings, TableLoadEnd end, int64_t size_max) {
    // Declared before the file and its reader, so the folder is removed only after both are
    // destroyed.
    ScratchDir dir;
    std::string path = dir.path + "/table.tbl";
    write_file(path, bytes);
    File file = open_for_reading(path).file;
    EXPECT_TRUE(file.is_open());
    FileReader reader(file);
    LoadedTable loaded;
    TableListener listener;
    listener.rejected = [&](const TableLine& line) {
        loaded.rejected.emplace_back(line.content);
        loaded.rejected_numbers.push_back(line.number);
    };
    listener.note = [&](const TableLine& line, TableNote note, std::string_view ignored) {
        loaded.notes.push_back(std::to_string(line.number) + ":" + std::to_string((int)note) + ":" + std::string(ignored));
    };
    TableLoad load = load_table(reader, settings, listener, size_max);
    EXPECT_EQ(load.end, end) << bytes.size() << " bytes";
    loaded.table = std::move(load.table);
    return loaded;
}

PreparedTable prepare_table_lines(const std::string& lines_joined_by_crlf) {
    TableSettings settings;
    // The added CR LF ends the last line, which the reader would ignore without a CR when earlier
    // lines have one.
    LoadedTable loaded = load_table_bytes(lines_joined_by_crlf + "\r\n", settings);
    EXPECT_FALSE(loaded.table.entries.empty()) << lines_joined_by_crlf;
    return prepare_table(std::move(loaded.table), settings);
}

// Unlike prepare_table_lines, this adds no line end, so the bytes must bring their own.
PreparedTable prepare_editable_table(const std::string& bytes) {
    TableSettings settings;
    LoadedTable loaded = load_table_bytes(bytes, settings);
    return prepare_table(std::move(loaded.table), settings, ScriptForm::Editable);
}

// A two-byte entry of kind 81 with codes 41 and 42 and text AB reads "81 41 42=AB"; without
// KIND_TWO_BYTE the second code is left out.
std::string describe_entries(const std::vector<TableEntry>& entries) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + string.
    std::string out;
    for (const TableEntry& entry : entries) {
        if (!out.empty()) out += " | ";
        out.append(hex(entry.kind)).append(" ").append(hex(entry.code));
        if (entry.kind & KIND_TWO_BYTE) out.append(" ").append(hex(entry.code2));
        out.append("=").append(entry.text);
    }
    return out;
}

// The order is line, section, message, whatever order the table defined them in.
std::string describe_codes(const ControlCodeSet& cc) {
    struct Code {
        uint8_t bit, pair_bit, code, code2;
        const char* name;
    };
    const Code codes[] = {{CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2, "L"},
                          {CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2, "S"},
                          {CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2, "M"}};
    std::string out;
    for (const Code& c : codes) {
        // Checked before the skip below, which would otherwise hide a pair bit that stands alone.
        EXPECT_FALSE((cc.cc_flags & c.pair_bit) && !(cc.cc_flags & c.bit)) << "pair bit without its code";
        if (!(cc.cc_flags & c.bit)) continue;
        if (!out.empty()) out += " ";
        out.append(c.name).append(hex(c.code));
        if (cc.cc_flags & c.pair_bit) out.append("+").append(hex(c.code2));
    }
    return out;
}
