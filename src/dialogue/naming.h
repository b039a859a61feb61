// File names as the dialogue completes them, and opening a file by its use.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

// Where the last component of name begins: right after its last folder separator.
size_t last_component_start(std::string_view name);

// True when the last component of name is empty ("roms/"): the name is a folder's.
bool names_folder(std::string_view name);

// Adds '.' and ext when the last component of name has no '.'.
void ensure_extension(std::string& name, std::string_view ext);

// Replaces whatever follows the last '.' of the last component of name by ext; adds '.'
// first when that component has none.
void replace_extension(std::string& name, std::string_view ext);

// How open_data_file opens a file.
enum class OpenMode {
    Existing,       // an existing file, for reading only
    KeptOrCreated,  // for reading and writing: an existing file as it is, else a new empty one
};

struct DataFile {
    File file;
    FileError error = FileError::None;  // why there is no file
    std::string system_message;         // the system's words, for FileError::Other
    bool is_new = false;                // the name was free: the file is new (or could not be made)
};

DataFile open_data_file(const std::string& name, OpenMode mode);
