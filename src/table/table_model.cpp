/*
 * Holds the table as globals whose entry arrays stay one slot longer than count: begin_table opens
 * the first spare slot, and each commit_entry fills it and opens the next, so begin_table must run
 * before the first commit.
 */
#include "table/table_model.h"

EntryTable entry_table;
LookupIndex lookup_index;
ControlCodeSet control_codes;
TableOptions table_options;
ControlStrings control_strings;

namespace {

void open_slot() {
    entry_table.codes.push_back(0);
    entry_table.code2s.push_back(0);
    entry_table.kinds.push_back(0);
    entry_table.texts.emplace_back();
}

}  // namespace

void begin_table() {
    entry_table.codes.clear();
    entry_table.code2s.clear();
    entry_table.kinds.clear();
    entry_table.texts.clear();
    entry_table.count = 0;
    // commit_entry writes by index, so the slot has to exist beforehand.
    open_slot();
}

void commit_entry(uint8_t kind, uint8_t code, uint8_t code2, const char* text) {
    size_t slot = (size_t)entry_table.count;
    entry_table.codes[slot] = code;
    entry_table.code2s[slot] = code2;
    entry_table.kinds[slot] = kind;
    entry_table.texts[slot] = text;
    entry_table.count += 1;
    open_slot();
}
