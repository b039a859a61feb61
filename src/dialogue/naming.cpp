/*
 * Completes file names and opens files, reporting the outcome as a DataFile. Both extension
 * functions rely on extension_dot, so a dot in a folder name does not count.
 */
#include "dialogue/naming.h"

namespace {

// The position of the last '.' of the last component, or npos.
size_t extension_dot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < last_component_start(name)) return std::string_view::npos;
    return dot;
}

DataFile data_file_of(OpenedFile opened, bool is_new) {
    return {std::move(opened.file), opened.error, std::move(opened.system_message), is_new};
}

}  // namespace

void ensure_extension(std::string& name, std::string_view ext) {
    // A trailing dot counts as an extension: "game." stays as it is, while "game" becomes
    // "game.tbl".
    if (extension_dot(name) != std::string::npos) return;
    name += '.';
    name += ext;
}

void replace_extension(std::string& name, std::string_view ext) {
    size_t dot = extension_dot(name);
    if (dot == std::string::npos)
        name += '.';
    else
        name.resize(dot + 1);
    name += ext;
}

DataFile open_data_file(const std::string& name, OpenMode mode) {
    if (mode == OpenMode::Existing) return data_file_of(open_for_reading(name), false);
    OpenedFile existing = open_for_update(name);
    // Only a missing file leads to creation; other errors are returned with is_new false.
    if (existing.error != FileError::NotFound) return data_file_of(std::move(existing), false);
    return data_file_of(create_new_file(name), true);
}
