// File names as the dialogue completes them, and opening a file by its use.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "reports/reports.h"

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

// Why the file could not be opened or created.
inline std::string reason_for(const DataFile& opened) {
    return reason_for_opening({opened.error, opened.system_message}, opened.is_new);
}
