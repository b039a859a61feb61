// The in-memory table: entries, control codes, options and the strings written for the codes.
// One instance of each record, shared by the reader, the preparation and the extraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t {
    KIND_TEXT = 0x01,      // the entry stands for its text
    KIND_PARAM = 0x02,     // the entry's text is written with the byte that follows its code
    KIND_TWO_BYTE = 0x80,  // the entry matches code followed by code2
};

enum : uint8_t {
    CC_LINE = 0x01,
    CC_SECTION = 0x02,
    CC_MESSAGE = 0x04,
    CC_LINE_PAIR = 0x08,
    CC_SECTION_PAIR = 0x10,
    CC_MESSAGE_PAIR = 0x20,
};

// Entries column by column. Each array holds count + 1 elements: the committed entries and,
// at index count, the open slot that the reader fills from the current line.
struct EntryTable {
    std::vector<uint8_t> codes;
    std::vector<uint8_t> code2s;
    std::vector<uint8_t> kinds;
    std::vector<std::string> texts;
    int32_t count = 0;
};

struct ControlCodeSet {
    uint8_t line_code = 0;
    uint8_t section_code = 0;
    uint8_t message_code = 0;
    uint8_t line_code2 = 0;
    uint8_t section_code2 = 0;
    uint8_t message_code2 = 0;
    uint8_t cc_flags = 0;
};

struct TableOptions {
    int32_t unmatched_mode = 1;  // 0 nothing, 1 <HH>, 2 the byte itself
    int32_t append_output = 0;
    int32_t break_style = 0;
};

struct ControlStrings {
    char line_text[3] = {};
    char section_text[6] = {};
    char message_text[5] = {};
};

// What the preparation derives from the ordered table so that the matcher looks nothing up
// by searching. Everything here is rebuilt by each preparation.

// Where the entries of one code stand in lookup order: the two-byte entries first, by code2,
// then the others. Indexes are -1 where there is no such entry.
struct CodeRun {
    int32_t first;       // the run's first entry
    int32_t single;      // its first entry without a second byte
    int32_t pair_block;  // its 256 slots in LookupIndex.pair_entries, when it has two-byte entries
};

// An entry's text padded to a fixed size, so that writing it is a fixed-size copy (the file
// layer's FILE_PAD).
constexpr uint32_t SHORT_TEXT_MAX = 8;

struct ShortText {
    char text[SHORT_TEXT_MAX];  // the text padded with NULs; unused when length is 0
    uint32_t length;            // 0 when the text is longer than SHORT_TEXT_MAX
    uint32_t chars;             // what the text adds to the character count: its length,
                                // one less when it opens with 0xA1, 0xA4 or 0xA5
};

struct FixedDecode {
    ShortText text;
    uint32_t sections;  // what it adds to section_count
    uint32_t messages;  // and to message_count
};

struct LookupIndex {
    CodeRun runs[256];
    uint8_t starts_code[256];   // 1 when a defined control code starts with the byte
    // What a byte decodes to whatever follows it: the control string of its one-byte control
    // codes, or the short text of a one-byte text entry that opens its run when no control
    // code starts with it. text.length is 0 for every other byte.
    FixedDecode fixed[256];
    // For each code with two-byte entries, slot c2 names the entry that the pair selects, or -1.
    std::vector<int32_t> pair_entries;
    std::vector<ShortText> short_texts;  // one per entry
};

extern EntryTable entry_table;
extern LookupIndex lookup_index;
extern ControlCodeSet control_codes;
extern TableOptions table_options;
extern ControlStrings control_strings;

// Starts a new, empty table: count 0 and only the open slot.
void begin_table();

// Turns the open slot into entry number count and opens a new slot after it.
void commit_entry(uint8_t kind, uint8_t code, uint8_t code2, const char* text);
