// Loading a table from bytes in a scratch file, and describing the table as text.
#pragma once

#include <string>

// Clears the table records, the run state and the console to their state at program start.
void reset_program_state();

// Writes bytes to a scratch TBL file and loads it through load_table, on top of whatever the
// table records hold. The console output of the load collects in fake_screen.
void load_table_bytes(const std::string& bytes);

// Resets everything, loads the lines (each ended by CR LF) and prepares the table.
void prepare_table_lines(const std::string& lines_joined_by_crlf);

// The committed entries in table order, as "KK CC[ C2]=text" joined by " | ". Also checks the
// model's shape: every array holds count + 1 elements and the open slot is empty.
std::string describe_entries();

// The defined control codes, as "L0A M00+01" and so on.
std::string describe_codes();
