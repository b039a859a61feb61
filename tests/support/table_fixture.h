// Loading tables from bytes through a scratch file, and describing tables as text.
#pragma once

#include <string>
#include <vector>

#include "table/table_model.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

struct LoadedTable {
    EntryTable table;
    std::vector<std::string> rejected;  // the lines the reader rejected, in order
    std::vector<std::string> notes;     // the notes, as "LINE:NOTE:ignored"
    std::vector<size_t> rejected_numbers;
};

// Writes bytes to a scratch TBL file and loads it, on top of what settings already hold;
// expects the load to end as end says, a file of at most size_max bytes being taken.
LoadedTable load_table_bytes(const std::string& bytes, TableSettings& settings,
                             TableLoadEnd end = TableLoadEnd::Complete, int64_t size_max = TABLE_SIZE_MAX);

// Loads the lines (each ended by CR LF) with fresh settings and prepares the table.
PreparedTable prepare_table_lines(const std::string& lines_joined_by_crlf);

// Loads the bytes of a TBL file with fresh settings and prepares the table in the editable
// form.
PreparedTable prepare_editable_table(const std::string& bytes);

// The entries in order, as "KK CC[ C2]=text" joined by " | ".
std::string describe_entries(const std::vector<TableEntry>& entries);

// The defined control codes, as "L0A M00+01" and so on. Also checks that no pair bit is set
// without its code's bit.
std::string describe_codes(const ControlCodeSet& cc);
