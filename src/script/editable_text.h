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
// tokens on either side of it; a position whose text would begin a line with # or / is
// written as tokens. Adds to counts what the positions count. Without markers, the decoder's
// steps write the same text.
std::string editable_text(const PreparedTable& table, FileReader& image, int64_t start, int64_t length,
                          const std::vector<TextMarker>& markers, ScriptCounts& counts);
