// A small reader of the editable script, apart from the program's own, for checking what the
// dump writes: its texts, and the bytes a text reads back as through a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table/editable_form.h"
#include "table/table_prep.h"

// A block or a string of the script: where its bytes are, and its text, lines joined.
struct ScriptPiece {
    bool is_string = false;
    int64_t offset = 0;
    int64_t length = 0;
    std::string refs;   // a string's pointers as written after its length
    std::string text;
};

struct ReadScript {
    std::string error;  // empty when the script could be read
    std::vector<std::string> directives;  // every directive line, in order
    std::vector<ScriptPiece> pieces;
};

ReadScript read_script(const std::string& script);

// The texts that the editable form takes for codes, by their first byte, longest first: made
// once for the many texts of one table.
struct TableTexts {
    explicit TableTexts(const PreparedTable& editable_table);
    const PreparedTable& table;
    std::vector<std::pair<std::string, Code>> by_first_byte[256];
};

// The bytes that text reads back as, as the encoder takes them: tokens for their bytes and
// codes, markers and line ends for nothing, and each stretch between tokens as table texts in
// the fewest bytes.
// Result: nothing when some text has no code.
// markers: when given, each marker's "T:I" and the offset in the bytes where it stands.
using MarkerPlaces = std::vector<std::pair<std::string, size_t>>;
std::optional<std::string> bytes_of(const TableTexts& texts, const std::string& text, MarkerPlaces* markers = nullptr);
// What a text shows a player: each table text as it stands, each control token, and every
// run of <$XX> bytes as the positions they decode to (texts, tokens, and <$XX> for a byte
// that nothing decodes); markers and line ends are nothing. Two texts that show the same
// mean the same, however the dump or a translator spelt them. Result: nothing when some
// text has no code.
// markers: when given, each marker's "T:I" and the offset in the shown text where it stands.
std::optional<std::string> shown_text(const TableTexts& texts, const std::string& text, MarkerPlaces* markers = nullptr);

// What length bytes of image from offset show, as shown_text shows a text: the positions they
// decode to, read alone.
std::string shown_image(const PreparedTable& table, const std::string& image, size_t offset, size_t length);

inline std::optional<std::string> bytes_of(const PreparedTable& editable_table, const std::string& text) {
    return bytes_of(TableTexts(editable_table), text);
}
