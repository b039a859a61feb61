// A straightforward decoder of a block, for checking the real extraction: each step done the
// plain way, with a binary search for the code's run, a walk along it and one byte read at a
// time, over the prepared table and an image held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "table/table_prep.h"

// One position of the block as it was decoded.
enum class PositionKind { Entry, Line, Section, Message, Unmatched };
struct ReferencePosition {
    size_t offset;     // its front byte in the image
    size_t length;     // the bytes it took: 1 or 2
    PositionKind kind; // what wrote it: the last control code that fitted, an entry, or nothing
    std::string text;  // what it wrote
};

struct ReferenceResult {
    std::string output;
    uint32_t chars = 0;
    int32_t sections = 1, messages = 1;
    std::vector<ReferencePosition> positions;  // when asked for
};

// Decodes budget bytes of image from offset on through table, as the extraction does.
// With positions, every position is recorded too.
ReferenceResult reference_decode(const PreparedTable& table, const std::string& image, size_t offset, int32_t budget,
                                 bool positions = false);
