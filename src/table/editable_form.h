// The editable script's form of a position, beside the readable one: what a program reads back
// as the same texts and tokens. The control codes are tokens; every byte that nothing decodes
// is <$XX>; a table's text stands as it is where it reads back, alone, as the same code, and
// the bytes are written as <$XX> tokens where it would not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "table/lookup.h"
#include "table/table_prep.h"

// Each control token is followed by a line end, which is not part of the text.
constexpr std::string_view LINE_TOKEN = "<line>";
constexpr std::string_view SECTION_TOKEN = "<section>";
constexpr std::string_view MESSAGE_TOKEN = "<message>";

// "<$XX>": the byte itself, whatever the table makes of it.
std::string byte_token(uint8_t byte);

// The bytes of one position: a code of one byte, or of two.
struct Code {
    uint8_t bytes[2] = {0, 0};
    uint8_t length = 0;
};

// What the readable script writes for an entry's position: its text, or a parameter entry's
// bracketed form with the byte ahead.
std::string entry_text(const WindowMatch& match, uint8_t ahead);

// The order in which a reader prefers codes for the same text: fewer bytes first, then the
// lower bytes.
bool precedes(const Code& a, const Code& b);

// The texts that a position can write, and what reading them back takes for each.
struct EditableTexts {
    // Every text that a position of this table writes from a table entry and that can stand
    // as it is in a line, and the code that a reader takes for it: the one that precedes the
    // others with the same text.
    std::unordered_map<std::string, Code> best;
};

EditableTexts editable_texts(const PreparedTable& table);

// The bytes that a control token is read back as: its code, of one byte or two, or nothing
// when the table does not define it.
std::optional<Code> control_code(const ControlCodeSet& codes, ControlKind kind);

// True when the text may stand as it is in a line of the editable script: it holds no line
// end, and no "<" that could begin a token (<line>, <section>, <message>, <$XX>, <@...>),
// there or with what follows it.
bool can_stand_as_it_is(std::string_view text);

// How one position shows, as far as it alone decides.
struct EditablePosition {
    std::string text;
    bool escaped = false;         // its text would read back as other bytes: its bytes as tokens
    bool at_line_start = false;   // its text begins with # or /: at the start of a line, a
                                  // reader would take the line for a directive or a comment
};

// match: what match_window gave for the position; taken: its bytes (1 or 2 of front, ahead).
EditablePosition editable_position(const PreparedTable& table, const WindowMatch& match, uint8_t front,
                                   uint8_t ahead);

// The position's bytes as <$XX> tokens.
std::string escaped_bytes(const WindowMatch& match, uint8_t front, uint8_t ahead);
