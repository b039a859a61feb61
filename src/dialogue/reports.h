// The reasons and notes that both ways of running give on standard error, and the texts of
// the table's rejected lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/naming.h"
#include "platform/console.h"
#include "platform/files.h"

// Why a file could not be opened or created, in the words of the line on standard error.
std::string reason_for(const DataFile& opened);

// Why an output of this name may not be written, or nothing when it may: it would empty or
// extend the image or the table.
std::optional<std::string> refusal_of_output(const std::string& output_name, const File& image,
                                             const std::string& image_name, const File& tbl,
                                             const std::string& tbl_name);

// The message for a line of a TBL file that fits no form.
std::string rejected_line_message(std::string_view line);

// For a table that loaded nothing because its lines end with LF alone: how to convert it.
void report_lf_line_ends(Console& console, const std::string& tbl_name);

// Notes where a block of byte_count bytes from start is not all in the image, which holds
// image_size bytes when that is known; the extraction goes on as asked.
void note_block_bounds(Console& console, const std::string& image_name, std::optional<int64_t> image_size,
                       int32_t start, int32_t byte_count);
