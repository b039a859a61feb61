// The editable script's text of a stretch of the image, position by position: the form of
// each position (table/editable_form.h) and the checks that need what stands around it, and
// the markers of pointers that lead inside the stretch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_prep.h"

// A pointer, or several, that lead inside a string: their tokens stand in its text where
// they lead.
struct TextMarker {
    int64_t offset;
    std::string tokens;  // "<@0:5>", one for each pointer
};

// The text of length bytes of the image from the reader's position on, which is start, as
// the editable script writes it. A marker inside a position's two bytes writes them as
// tokens on either side of it. A position whose text another table text begins with, and
// which the text after it would complete to that other text, is written as tokens; so is one
// whose text would begin a line with # or /. Adds to counts what the positions count.
std::string editable_text(const PreparedTable& table, FileReader& image, int64_t start, int64_t length,
                          const std::vector<TextMarker>& markers, ScriptCounts& counts);

// True when the stretches of this table need editable_text: its texts can complete each other.
// Otherwise, and without markers, the decoder's steps write the same text.
bool needs_positions_one_by_one(const PreparedTable& table);
