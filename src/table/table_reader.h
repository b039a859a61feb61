// Loads the TBL file open as run_state.tbl_file into the table.
#pragma once

// Reads the file to its end: a new EntryTable, control codes and options added to what
// earlier loads set. Lines that fit no grammar are reported on the console and skipped.
void load_table();
