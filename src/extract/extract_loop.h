// Decodes a block of the image through a prepared table.
#pragma once

#include <cstdint>

#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_prep.h"

// Decodes budget bytes of the image from its reader's position on (fewer when the image ends
// first; none when budget is below 1) and writes the script to output. Result: counts, with
// what this block wrote added.
ScriptCounts extract_block(const PreparedTable& table, FileReader& image, FileWriter& output, int32_t budget,
                           ScriptCounts counts = {});
