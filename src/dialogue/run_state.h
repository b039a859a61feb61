// The session of one dialogue: everything the run has chosen and opened so far.
#pragma once

#include <string>

#include "extract/matcher.h"
#include "platform/files.h"
#include "table/table_model.h"
#include "table/table_prep.h"

struct RunState {
    std::string tbl_name;     // as completed and opened
    std::string image_name;
    std::string output_name;
    File tbl_file;
    File image_file;
    File output_file;
    bool output_is_new = false;  // this run created the output file: it goes if never written
    TableSettings settings;   // what the TBL files tried so far set; carries over between them
    PreparedTable table;      // the table of the last TBL file, once it gave entries
    int32_t start_offset = 0;
    ScriptCounts counts;
};
