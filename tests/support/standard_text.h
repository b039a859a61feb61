// Standard tables and images shaped like the ones translators download and the games they
// read: letters, DTE and longer texts, codes of up to eight bytes that extend shorter ones,
// end tokens with and without texts, line breaks, linked entries with their parameter bytes,
// and a second table that switches lead to; for the tests and fuzz targets of the standard's
// reader and decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/game_text.h"
#include "table/standard_table.h"

struct StandardGame {
    std::vector<std::string> files;  // the table files, the one a dump starts with first
    // By table, each entry's code and the parameter bytes after it, for the images.
    std::vector<std::vector<std::string>> codes;
    std::vector<std::vector<uint32_t>> parameters;
    std::vector<std::vector<int>> switches_to;  // by table and entry: the table, or -1
};

StandardGame standard_game(Choices& choices);

// An image of about size bytes: runs of the first table's codes with their parameter bytes,
// a switched table's codes after a switch, and now and then bytes that no table decodes.
std::string standard_image(Choices& choices, const StandardGame& game, size_t size);

// True when a linked entry of the table shares its text in the editable script with another
// entry: a <$XX> after that text may then be taken for a parameter byte or a byte of its own.
bool linked_text_shared(const StandardTable& table);

// The editable script's text of bytes read through the set, its line ends left out as the
// insertion leaves them out.
struct StandardSet;
std::string standard_dumped_text(const StandardSet& set, const std::string& bytes);

// The straightforward decoder of standard tables: at each place every entry of the table in
// force is tried and the longest code that fits, with its parameter bytes, taken; the readable
// script, the characters of its texts and the end tokens read.
struct ReferenceStandard {
    std::string output;
    uint32_t chars = 0;
    uint32_t ends = 0;
};
ReferenceStandard reference_standard_decode(const std::vector<StandardTable>& tables, const std::string& bytes);
