// The in-memory table: entries, control codes, options, and the strings written for the codes.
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

// One entry: a byte, or a pair of bytes, and the text it stands for. kind is KIND_TEXT (one
// byte), KIND_TEXT | KIND_TWO_BYTE (code, then code2) or KIND_PARAM; code2 means something
// only for a two-byte entry. text holds at least one byte and neither NUL nor CR.
struct TableEntry {
    uint8_t code = 0;
    uint8_t code2 = 0;
    uint8_t kind = 0;
    std::string text;
};

// The entries of one TBL file, in the order of its lines until the preparation orders them.
struct EntryTable {
    std::vector<TableEntry> entries;
};

// The three break codes; a code's bytes mean something only while its bits are set.
struct ControlCodeSet {
    uint8_t line_code = 0;
    uint8_t section_code = 0;
    uint8_t message_code = 0;
    uint8_t line_code2 = 0;
    uint8_t section_code2 = 0;
    uint8_t message_code2 = 0;
    uint8_t cc_flags = 0;  // CC_ bits: which codes are defined, which have a second byte
};

// What is written for a byte that no code or entry decodes.
enum class UnmatchedMode : uint8_t {
    Dropped,    // nothing (?0)
    Bracketed,  // "<", two hexadecimal digits, ">" (?1)
    Copied,     // the byte itself (?2)
};

// What the three control codes write.
enum class BreakStyle : uint8_t {
    Lines,       // line CR LF, section CR LF \ CR LF, message CR LF CR LF (?B:0)
    Paragraphs,  // the line code a blank, the others as above (?B:1)
    Compact,     // line a blank, section a bare \, message one CR LF (?B:2)
};

struct TableOptions {
    UnmatchedMode unmatched_mode = UnmatchedMode::Bracketed;
    bool append_output = false;  // add to the output file instead of emptying it; never unset
    BreakStyle break_style = BreakStyle::Lines;
};

// What the control-code and option lines of TBL files set. A file that gives no entries
// still sets them, and they stay in force for the next file the user names: a code stays
// defined (so the next file cannot define it again), an option stays set.
struct TableSettings {
    ControlCodeSet control_codes;
    TableOptions options;
};

// What each control code writes; empty for a code that is not defined.
struct ControlStrings {
    char line_text[3] = {};
    char section_text[6] = {};
    char message_text[5] = {};
};
