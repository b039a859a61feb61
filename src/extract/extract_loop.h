// Decodes a block of the image through a prepared table.
#pragma once

#include <cstdint>

#include "extract/fast_path.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_prep.h"

// Decodes budget bytes of the image from its reader's position on (fewer when the image ends
// first; none when budget is below 1) and writes the script to output: every byte of the
// block is decoded once, as a position or as the byte a position takes. Result: counts,
// with what this block wrote added.
// method: see DecodeMethod; the bytes are the same either way.
ScriptCounts extract_block(const PreparedTable& table, FileReader& image, FileWriter& output, int32_t budget,
                           ScriptCounts counts = {}, DecodeMethod method = DecodeMethod::Best);

// The same through windows that carry their pace on from block to block of one run: for a
// run of many small blocks.
ScriptCounts extract_block_with(FastWindows& windows, const PreparedTable& table, FileReader& image, FileWriter& output,
                                int32_t budget, ScriptCounts counts);
