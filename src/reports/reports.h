// The reasons and notes that both ways of running give on standard error, and the texts of
// the table's rejected lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "table/standard_table.h"
#include "table/table_reader.h"

// A name or a line as a line on standard error shows it: control characters, and bytes that
// are not part of a UTF-8 character, as \xHH; valid UTF-8 letters as they are.
std::string escaped(std::string_view text);

// The same, and a text of more than about 200 bytes, or one that was already cut, cut there
// with "...".
std::string shown(std::string_view text, bool already_cut = false);

// Why a file operation failed, in the words of the line on standard error.
std::string reason_text(const FileFailure& failure);

// Why a file could not be opened, or created when creating.
std::string reason_for_opening(const FileFailure& failure, bool creating);

// "tblextract: NAME: " and the rest, the name shown safely.
std::string about_file(const std::string& name, const std::string& rest);

// Why an output of this name may not be written, or nothing when it may: it would empty or
// extend the image or the table.
std::optional<std::string> refusal_of_output(const std::string& output_name, const File& image,
                                             const std::string& image_name, const File& tbl,
                                             const std::string& tbl_name);

// The message for a line of a TBL file that fits no form, with the line's bytes as they are
// (escaped when escape is set, for a terminal); a line too long to keep is cut.
std::string rejected_line_message(const TableLine& line, bool escape);

// The line on standard error for a table's note, or for its rejected line in batch mode.
std::string table_note_line(const std::string& tbl_name, const TableLine& line, TableNote note,
                            std::string_view ignored);
std::string rejected_line_report(const std::string& tbl_name, const TableLine& line);

// The line on standard error for a line of a standard table that was not read, and why.
std::string standard_rejection_report(const std::string& tbl_name, const TableLine& line, StandardRefusal why);

// The note that a table is read as a standard table, for the line that only the standard reads.
std::string standard_format_note(const std::string& tbl_name, const TableLine& line);

// Why a table did not load, when its load did not end Complete.
std::string table_refusal(const TableLoad& load);

// Notes where a block of byte_count bytes from start is not all in the image, which holds
// image_size bytes when that is known; the extraction goes on as asked.
void note_block_bounds(Console& console, const std::string& image_name, std::optional<int64_t> image_size,
                       int32_t start, int32_t byte_count);
