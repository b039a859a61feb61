/*
 * Makes and removes scratch folders and moves whole files in and out of strings, byte for byte;
 * failures throw, except when removing.
 */
#include "support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string make_scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tblextract-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_scratch_dir(const std::string& dir) {
    // ScratchDir's destructor calls this, where a throw would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
