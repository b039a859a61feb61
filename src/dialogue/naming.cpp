#include "dialogue/naming.h"

void ensure_extension(std::string& name, std::string_view ext) {
    if (name.find('.') != std::string::npos) return;
    name += '.';
    name += ext;
}

void replace_extension(std::string& name, std::string_view ext) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        name += '.';
    } else {
        name.resize(dot + 1);
    }
    name += ext;
}

File open_data_file(const std::string& name, OpenMode mode) {
    File file = open_existing_file(name, mode == OpenMode::Emptied);
    if (file.is_open() || mode == OpenMode::Existing) return file;
    if (!create_empty_file(name)) return File();
    return open_existing_file(name, false);
}
