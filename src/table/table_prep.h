// Readies a loaded table for the extraction: the control strings, the lookup order, and an
// index that lets the matcher find what a byte decodes to without a search.
#pragma once

#include <cstdint>
#include <vector>

#include "table/table_model.h"

// Where the entries of one code stand in lookup order: the two-byte entries first, by code2,
// then the others. Indexes are -1 where there is no such entry.
struct CodeRun {
    int32_t first;       // the run's first entry
    int32_t single;      // its first entry without a second byte
    int32_t pair_block;  // its 256 slots in LookupIndex.pair_entries, when it has two-byte entries
};

// An entry's text padded to a fixed size, so that writing it is a fixed-size copy.
constexpr uint32_t SHORT_TEXT_MAX = 8;

struct ShortText {
    char text[SHORT_TEXT_MAX];  // the text padded with NULs; unused when length is 0
    uint32_t length;            // 0 when the text is longer than SHORT_TEXT_MAX
    uint32_t chars;             // what the text adds to the character count: its length,
                                // one less when it opens with 0xA1, 0xA4 or 0xA5
};

// What the matcher needs of an entry, in one small record.
struct EntryDecode {
    ShortText text;
    uint8_t kind;
    uint8_t adjustment;  // 1 when the text opens with 0xA1, 0xA4 or 0xA5: a character less
};

// What a byte decodes to whatever follows it.
struct FixedDecode {
    ShortText text;     // text.length is 0 for a byte without a fixed decode
    uint32_t sections;  // what it adds to section_count
    uint32_t messages;  // and to message_count
};

struct LookupIndex {
    CodeRun runs[256];
    bool starts_code[256];  // a defined control code starts with the byte
    // The control string of a byte's one-byte control codes, or the short text of a one-byte
    // text entry that opens its run when no control code starts with the byte.
    FixedDecode fixed[256];
    // For each code with two-byte entries, slot code2 names the entry that the pair selects, or -1.
    std::vector<int32_t> pair_entries;
    std::vector<EntryDecode> entry_decodes;  // one per entry, in lookup order
};

// A table as the extraction reads it; nothing changes it after the preparation.
struct PreparedTable {
    std::vector<TableEntry> entries;  // in lookup order
    ControlCodeSet control_codes;
    ControlStrings control_strings;
    UnmatchedMode unmatched_mode = UnmatchedMode::Bracketed;
    LookupIndex index;
};

// Builds the control strings that the break style chooses for the defined codes, and puts
// the entries in lookup order: by code ascending; within a code two-byte entries, then
// parameter entries, then one-byte entries; two-byte entries of one code by code2; equal
// entries with the latest line first. Then indexes each code's entries for the matcher.
PreparedTable prepare_table(EntryTable table, const TableSettings& settings);
