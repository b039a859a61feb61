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
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%s", c.name.c_str());
        ensure_extension(buffer, c.ext);
        EXPECT_EQ(buffer, c.ensured) << c.name;
        std::snprintf(buffer, sizeof buffer, "%s", c.name.c_str());
        replace_extension(buffer, c.ext);
        EXPECT_EQ(buffer, c.replaced) << c.name;
    }
}

struct OpenCase {
    char mode;
    bool exists;
    int expect_fd;  // 1 a descriptor, 0 -1
    std::string contents_after;
};

TEST(Naming, OpenModesKeepEmptyOrCreate) {
    const OpenCase cases[] = {
        {'r', true, 1, "old"}, {'r', false, 0, ""},  {'t', true, 1, ""},
        {'t', false, 1, ""},   {'w', true, 1, "old"}, {'w', false, 1, ""},
    };
    for (const OpenCase& c : cases) {
        std::string dir = make_scratch_dir();
        std::string path = dir + "/f.txt";
        if (c.exists) write_file(path, "old");
        int fd = open_data_file(path.c_str(), c.mode);
        EXPECT_EQ(fd >= 0, c.expect_fd == 1) << c.mode << c.exists;
        if (fd >= 0) {
            EXPECT_EQ(file_close(fd), 0);
            EXPECT_EQ(read_file(path), c.contents_after) << c.mode << c.exists;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << "mode r must create nothing";
        }
        remove_scratch_dir(dir);
    }
}

TEST(Naming, NamesThatCannotBeOpenedGiveMinusOne) {
    std::string dir = make_scratch_dir();
    for (char mode : {'r', 't', 'w'}) {
        EXPECT_EQ(open_data_file((dir + "/missing/f.txt").c_str(), mode), -1) << mode;
        EXPECT_EQ(open_data_file(dir.c_str(), mode), -1) << "a directory, mode " << mode;
    }
    remove_scratch_dir(dir);
}

}  // namespace
