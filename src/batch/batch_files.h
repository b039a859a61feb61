// What the command line's runs share: the files a run opens and its table, and how a failure
// is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "batch/command_line.h"
#include "extract/standard_decoder.h"
#include "platform/console.h"
#include "platform/files.h"
#include "pointers/pointer_strings.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

constexpr int BATCH_DONE = 0;
constexpr int BATCH_FAILED = 1;

// What a run has opened and prepared.
struct BatchFiles {
    File tbl;
    File image;
    TableSettings settings;
    std::optional<PreparedTable> table;       // a table of the program's own format
    std::optional<StandardSet> standard;      // or the standard tables
    uint32_t table_crc32 = 0;  // of the table file's bytes, for the editable form
    std::optional<int64_t> image_size;
};

// The table the run's texts are read through.
TextTable text_table_of(const BatchFiles& files);

// The CRC-32 of a file, read through the reader from its first byte a buffer at a time; the
// reader is left at the end. Result: nothing when a read failed.
std::optional<uint32_t> crc32_of(FileReader& reader);

// Reports "tblextract: NAME: REASON". Result: BATCH_FAILED.
int fail(Console& console, const std::string& name, const std::string& reason);

// Opens and loads the request's table in its format (auto: the standard when a line only it
// reads is found, which a note names), reporting rejected lines and notes, and prepares it in
// the script's form; standard tables, with those their switches lead to. Result: false once
// the reason has been reported.
bool load_request_table(Console& console, const BatchRequest& request, ScriptForm form, BatchFiles& files);
