// The session of one dialogue: everything the run has chosen and opened so far.
#pragma once

#include <string>

#include "extract/matcher.h"
#include "platform/console.h"
#include "platform/files.h"
#include "table/table_model.h"
#include "table/table_prep.h"

// A file that this run created at the output prompt: it goes again, on any way out, unless
// the script was written into it.
struct CreatedOutput {
    std::string name;  // empty when there is none, or it was kept
    CreatedOutput() = default;
    CreatedOutput(const CreatedOutput&) = delete;
    CreatedOutput& operator=(const CreatedOutput&) = delete;
    ~CreatedOutput() { remove(); }
    void remove() {
        if (name.empty()) return;
        remove_on_signal("", File());
        remove_file(name);
        name.clear();
    }
};

struct RunState {
    std::string tbl_name;     // as completed and opened
    std::string image_name;
    std::string output_name;
    // Declared before the output file, so that the file is closed before it is removed.
    CreatedOutput created_output;
    File tbl_file;
    File image_file;
    File output_file;
    TableSettings settings;   // what the TBL files tried so far set; carries over between them
    PreparedTable table;      // the table of the last TBL file, once it gave entries
    int32_t start_offset = 0;
    ScriptCounts counts;
};
