// Edits of an editable script as translators and careless users make them, and the check
// that a new image's dump shows what the script it was made from says: for the tests and the
// fuzz target that insert edited scripts.
#pragma once

#include <string>
#include <vector>

#include "support/game_text.h"
#include "support/script_reader.h"
#include "table/table_prep.h"

// The script with one to three edits: texts translated, longer and shorter; end codes deleted
// or doubled, text after the end, texts emptied; a directive's number changed; a line deleted,
// doubled or swapped with the next; a marker moved; a token misspelt; now and then CR LF line
// ends or a byte-order mark. editable_table: the script's table, in the editable form.
std::string edited_script(Choices& choices, const std::string& script, const PreparedTable& editable_table);

// A text as a translator writes it through a table: the table's texts, now and then spelt
// letter by letter where a longer text would do, tokens, <$XX> bytes, markers of table 0, and
// once in a while a character that the table lacks, a token of a code it does not define or a
// lone "<".
std::string translated_text(Choices& choices, const TableTexts& texts);

// A script's pointer tables and blocks, as the command line takes them, in order.
std::vector<std::string> items_of(const ReadScript& script);

// Where the dump of a new image through the script's own tables and blocks (again) does not
// show what the script it was made from (wanted) says: each part shows the same texts and
// tokens, however spelt, with the same markers at the same places; a block's, a fixed string's
// or an until=next string's room may be filled after its text with 00. Result: empty when it
// shows it all.
std::string difference(const TableTexts& texts, const ReadScript& wanted, const ReadScript& again);
