#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogue/naming.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace {

struct NameCase {
    std::string name;
    const char* ext;
    std::string ensured;
    std::string replaced;
};

const NameCase name_cases[] = {
    {"game", "tbl", "game.tbl", "game.tbl"},
    {"game.tbl", "nes", "game.tbl", "game.nes"},
    {"data.bin.bak", "txt", "data.bin.bak", "data.bin.txt"},
    {"game.", "txt", "game.", "game.txt"},
    {"script.doc", "txt", "script.doc", "script.txt"},
    {"my.dir\\game", "tbl", "my.dir\\game", "my.tbl"},
    {"my.dir\\out", "txt", "my.dir\\out", "my.txt"},
    {"..\\out", "txt", "..\\out", "..txt"},
    {"a.b", "nes", "a.b", "a.nes"},
    {std::string(30, 'n'), "tbl", std::string(30, 'n') + ".tbl", std::string(30, 'n') + ".tbl"},
};

TEST(Naming, ExtensionsAreAddedOrReplacedAfterTheLastDot) {
    for (const NameCase& c : name_cases) {
        std::string name = c.name;
        ensure_extension(name, c.ext);
        EXPECT_EQ(name, c.ensured) << c.name;
        name = c.name;
        replace_extension(name, c.ext);
        EXPECT_EQ(name, c.replaced) << c.name;
    }
}

struct OpenCase {
    OpenMode mode;
    bool exists;
    bool opens;
    std::string contents_after;
};

TEST(Naming, OpenModesKeepEmptyOrCreate) {
    const OpenCase cases[] = {
        {OpenMode::Existing, true, true, "old"}, {OpenMode::Existing, false, false, ""},
        {OpenMode::Emptied, true, true, ""},     {OpenMode::Emptied, false, true, ""},
        {OpenMode::Kept, true, true, "old"},     {OpenMode::Kept, false, true, ""},
    };
    for (const OpenCase& c : cases) {
        ScratchDir dir;
        std::string path = dir.path + "/f.txt";
        if (c.exists) write_file(path, "old");
        File file = open_data_file(path, c.mode);
        EXPECT_EQ(file.is_open(), c.opens) << (int)c.mode << c.exists;
        if (file.is_open()) {
            EXPECT_TRUE(file.close());
            EXPECT_EQ(read_file(path), c.contents_after) << (int)c.mode << c.exists;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << "opening an existing file must create nothing";
        }
    }
}

TEST(Naming, NamesThatCannotBeOpenedGiveNoFile) {
    ScratchDir dir;
    for (OpenMode mode : {OpenMode::Existing, OpenMode::Emptied, OpenMode::Kept}) {
        EXPECT_FALSE(open_data_file(dir.path + "/missing/f.txt", mode).is_open()) << (int)mode;
        EXPECT_FALSE(open_data_file(dir.path, mode).is_open()) << "a directory, mode " << (int)mode;
    }
}

}  // namespace
