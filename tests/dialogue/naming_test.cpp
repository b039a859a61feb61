/*
 * Checks how an extension is added to a name or swapped, when a name stands for a folder, and what
 * opening gives in each mode. The name checks work on strings alone, while the opening checks use
 * real files in scratch folders. An opened DataFile is judged by its handle, its new-file flag
 * and, when it did not open, its error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogue/naming.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {

// Both results start from the same name. A final dot already counts as an extension: "game." stays
// as it is when ensured and becomes game.txt when replaced.
struct NameCase {
    std::string name;
    const char* ext;
    std::string ensured;
    std::string replaced;
};

// Only the last component of a name has an extension; a '\' is an ordinary character here.
const NameCase name_cases[] = {
    {"game", "tbl", "game.tbl", "game.tbl"},
    {"game.tbl", "nes", "game.tbl", "game.nes"},
    {"data.bin.bak", "txt", "data.bin.bak", "data.bin.txt"},
    {"game.", "txt", "game.", "game.txt"},
    {"script.doc", "txt", "script.doc", "script.txt"},
    {"my.dir/game", "tbl", "my.dir/game.tbl", "my.dir/game.tbl"},
    {"my.dir/out", "txt", "my.dir/out.txt", "my.dir/out.txt"},
    {"./a", "txt", "./a.txt", "./a.txt"},
    {"../out", "txt", "../out.txt", "../out.txt"},
    {"a.b/c.d/e.f", "txt", "a.b/c.d/e.f", "a.b/c.d/e.txt"},
    {"dir/.notes", "txt", "dir/.notes", "dir/.txt"},
    {"my.dir\\out", "txt", "my.dir\\out", "my.txt"},
    {std::string(30, 'n'), "tbl", std::string(30, 'n') + ".tbl", std::string(30, 'n') + ".tbl"},
};

TEST(Naming, ExtensionsAreAddedOrReplacedInTheLastComponent) {
    for (const NameCase& c : name_cases) {
        std::string name = c.name;
        ensure_extension(name, c.ext);
        EXPECT_EQ(name, c.ensured) << c.name;
        // Both functions change the string in place, so the second needs the original name again.
        name = c.name;
        replace_extension(name, c.ext);
        EXPECT_EQ(name, c.replaced) << c.name;
    }
}

TEST(Naming, ANameEndingWithASeparatorNamesAFolder) {
    for (const char* folder : {"roms/", "/", "a/b/"}) EXPECT_TRUE(names_folder(folder)) << folder;
    for (const char* file : {"roms", "", "a/b", "./a"}) EXPECT_FALSE(names_folder(file)) << file;
}

struct OpenCase {
    OpenMode mode;
    bool exists;
    bool opens;
    bool is_new;
    // Compared only in rows that open; a row that doesn't leaves the loop body earlier.
    std::string contents_after;
};

TEST(Naming, InputsAreReadOnlyAndOutputsKeptOrCreated) {
    const OpenCase cases[] = {
        {OpenMode::Existing, true, true, false, "old"},
        {OpenMode::Existing, false, false, false, ""},
        {OpenMode::KeptOrCreated, true, true, false, "old"},
        {OpenMode::KeptOrCreated, false, true, true, ""},
    };
    for (const OpenCase& c : cases) {
        // A new folder for each row, so a file made by one can't exist already for the next.
        ScratchDir dir;
        std::string path = dir.path + "/f.txt";
        if (c.exists) write_file(path, "old");
        DataFile opened = open_data_file(path, c.mode);
        EXPECT_EQ(opened.file.is_open(), c.opens) << (int)c.mode << c.exists;
        EXPECT_EQ(opened.is_new, c.is_new) << (int)c.mode << c.exists;
        if (!opened.file.is_open()) {
            EXPECT_EQ(opened.error, FileError::NotFound);
            EXPECT_FALSE(std::filesystem::exists(path)) << "opening an input must create nothing";
            continue;
        }
        // Has to come before the write below, which would change an output's contents.
        EXPECT_EQ(read_file(path), c.contents_after) << (int)c.mode << c.exists;
        // An input takes no writes.
        FileWriter writer(opened.file);
        writer.write("!", 1);
        // The write's own result isn't looked at: a refused write has to show here, when the
        // writer is closed.
        EXPECT_EQ(writer.close(), c.mode != OpenMode::Existing) << (int)c.mode << c.exists;
    }
}

TEST(Naming, NamesThatCannotBeOpenedSayWhy) {
    ScratchDir dir;
    for (OpenMode mode : {OpenMode::Existing, OpenMode::KeptOrCreated}) {
        DataFile in_missing_folder = open_data_file(dir.path + "/missing/f.txt", mode);
        EXPECT_FALSE(in_missing_folder.file.is_open()) << (int)mode;
        EXPECT_EQ(in_missing_folder.error, FileError::NotFound) << (int)mode;
        // An output's flag is set even though its missing folder kept the file from being made, so
        // the flag alone doesn't prove that a file was created.
        EXPECT_EQ(in_missing_folder.is_new, mode == OpenMode::KeptOrCreated) << (int)mode;
        DataFile folder = open_data_file(dir.path, mode);
        EXPECT_FALSE(folder.file.is_open()) << (int)mode;
        EXPECT_EQ(folder.error, FileError::IsFolder) << (int)mode;
    }
}

}  // namespace
