// The editable script: a text that a person edits in any editor and a program reads back.
// Its first line names the format and its version; directive lines start with #, comment
// lines with //, and every other line is text, the line ends between text lines not part of
// it. The manual page describes it in full.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/fast_path.h"
#include "extract/matcher.h"
#include "platform/files.h"
#include "platform/io_worker.h"
#include "pointers/pointer_strings.h"
#include "script/editable_text.h"
#include "table/standard_table.h"
#include "table/table_prep.h"

// The versions this program writes. Version 2 added the table's CRC-32 to the heading; version
// 3 adds the table's format, and is written for a standard table, so that a script of a table
// in the program's own format stays as it was. The reader takes version 1 too.
constexpr std::string_view SCRIPT_FORMAT_LINE = "#tblextract-script 2";
constexpr std::string_view STANDARD_SCRIPT_FORMAT_LINE = "#tblextract-script 3";
constexpr std::string_view SCRIPT_FORMAT_PREFIX = "#tblextract-script ";

// What the script was dumped from: the table's and the image's names, the table file's
// CRC-32 and how it was read, the image's size and its CRC-32, which a reader checks the
// files against.
struct ScriptSource {
    std::string table_name;
    TableFormat table_format = TableFormat::Tblextract;
    std::string image_name;
    uint32_t table_crc32 = 0;
    int64_t image_size = 0;
    uint32_t image_crc32 = 0;
};

// "tblextract" or "standard", as the heading's #table-format line names a format.
std::string_view table_format_name(TableFormat format);

void write_script_heading(FileWriter& out, const ScriptSource& source);

// "#block 0x7C10-0x7E10": a block's bytes, the one at the end not included.
void write_block_heading(FileWriter& out, int64_t start, int64_t end);

// "#pointers 0 ptr:...": the table of that number, in full form.
void write_pointers_heading(FileWriter& out, int number, const PointerTableLayout& layout);

// "#unmapped 0:5 0xFFFF": a pointer whose value leads outside the image.
void write_unmapped(FileWriter& out, const Pointer& pointer);

// "#string 0x1234 17 0:3 1:0": a string's offset, its length in bytes, and the pointers to
// its first byte.
void write_string_heading(FileWriter& out, const PointerPlan& plan, const PlannedString& string);

// The markers of the pointers that lead inside a string: "<@T:I>", at their offsets.
std::vector<TextMarker> markers_of(const PointerPlan& plan, const PlannedString& string);

// What writes a run's texts: its table, and for a table of the program's own format the
// decoder's windows, which carry their pace from text to text.
struct TextWriter {
    explicit TextWriter(const TextTable& text_table);
    TextTable table;
    std::optional<FastWindows> windows;
};

// Writes the editable text of length bytes of the image from start, and a line end after it;
// with keep_original, the same text first as comment lines. Through the decoder's steps where
// they write the same text, else position by position. Result: counts, the text's added.
ScriptCounts write_text(FileWriter& out, TextWriter& writer, FileReader& image, int64_t start, int64_t length,
                        const std::vector<TextMarker>& markers, bool keep_original, ScriptCounts counts);

// Writes the plan's strings from first to end, each its heading and its text, in their
// order. Result: counts, the texts' added.
ScriptCounts write_strings(FileWriter& out, TextWriter& writer, FileReader& image, const PointerPlan& plan,
                           size_t first, size_t end, bool keep_original, ScriptCounts counts);

// The same, for an image held whole: the texts of many strings are made on workers side by
// side (kept for the next call), a run of strings at a time, and written in their order.
ScriptCounts write_strings_side_by_side(FileWriter& out, const TextTable& table, std::span<const uint8_t> image,
                                        const PointerPlan& plan, size_t first, size_t end, bool keep_original,
                                        ScriptCounts counts, std::vector<std::unique_ptr<TaskWorker>>& workers);

// A name as a directive shows it: backslashes and control characters escaped (\\, \xHH).
std::string directive_name(const std::string& name);
