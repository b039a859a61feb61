// A straightforward decoder of a block, for checking the real extraction: each step done the
// plain way, with a binary search for the code's run, a walk along it and one byte read at a
// time, over the prepared table and an image held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "table/table_prep.h"

struct ReferenceResult {
    std::string output;
    uint32_t chars = 0;
    int32_t sections = 1, messages = 1;
};

// Decodes budget bytes of image from offset on through table, as the extraction does.
ReferenceResult reference_decode(const PreparedTable& table, const std::string& image, size_t offset, int32_t budget);
