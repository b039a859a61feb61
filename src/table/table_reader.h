// Loads a TBL file into a table.
#pragma once

#include <functional>
#include <string_view>

#include "platform/files.h"
#include "table/table_model.h"

// Called for each line that fits no form, with the line's bytes before its CR (only up to a
// NUL when it holds one).
using RejectedLineSink = std::function<void(std::string_view line)>;

struct TableLoad {
    EntryTable table;
    bool lf_without_cr = false;  // the file holds LF bytes and no CR: its lines never ended
};

// Reads the TBL file to its end. Lines end with CR; the byte after each CR is dropped (the LF
// of CR LF), and bytes after the last CR are never read as a line. A UTF-8 byte-order mark
// at the very start is skipped. Entry lines give the entries in the order of the lines;
// control-code and option lines add to settings, on top of what earlier files set. Lines
// that fit no form go to on_rejected and change nothing.
TableLoad load_table(FileReader& tbl, TableSettings& settings, const RejectedLineSink& on_rejected);
