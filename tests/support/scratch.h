// A scratch folder per test, and whole-file helpers.
#pragma once

#include <string>

// A new empty folder under the system's temporary folder; removed by remove_scratch_dir.
std::string make_scratch_dir();
void remove_scratch_dir(const std::string& dir);

// A scratch folder that goes with its owner.
struct ScratchDir {
    ScratchDir() : path(make_scratch_dir()) {}
    ~ScratchDir() { remove_scratch_dir(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
