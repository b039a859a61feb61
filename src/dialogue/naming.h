// File names as the dialogue completes them, and opening a file by a mode letter.
#pragma once

// Adds '.' and ext when name has no '.' anywhere (directory parts count too).
void ensure_extension(char* name, const char* ext);

// Replaces whatever follows the last '.' of name by ext; adds '.' first when there is none.
void replace_extension(char* name, const char* ext);

// Opens name for reading and writing: 'r' an existing file unchanged; 't' emptied, created
// when missing; any other letter ('w') kept as it is, created when missing.
// Result: a descriptor, or -1.
int open_data_file(const char* name, char mode);
