// File names as the dialogue completes them, and opening a file by its use.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

// Adds '.' and ext when name has no '.' anywhere (directory parts count too).
void ensure_extension(std::string& name, std::string_view ext);

// Replaces whatever follows the last '.' of name by ext; adds '.' first when there is none.
void replace_extension(std::string& name, std::string_view ext);

// How open_data_file treats the file, for reading and writing either way.
enum class OpenMode {
    Existing,  // an existing file, unchanged; nothing is created
    Emptied,   // emptied, or created empty when missing
    Kept,      // kept as it is, or created empty when missing
};

// Result: the open file, or none when it cannot be opened (or created).
File open_data_file(const std::string& name, OpenMode mode);
