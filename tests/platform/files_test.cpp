#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "support/scratch.h"

namespace {

TEST(Files, SameFileIsFoundThroughLinks) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/rom.txt", "rom");
    write_file(dir + "/other.txt", "x");
    std::filesystem::create_symlink(dir + "/rom.txt", dir + "/link.txt");
    std::filesystem::create_hard_link(dir + "/rom.txt", dir + "/hard.txt");
    int fd = file_open_existing((dir + "/rom.txt").c_str(), 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_is_same((dir + "/rom.txt").c_str(), fd), 1);
    EXPECT_EQ(file_is_same((dir + "/link.txt").c_str(), fd), 1);
    EXPECT_EQ(file_is_same((dir + "/hard.txt").c_str(), fd), 1);
    EXPECT_EQ(file_is_same((dir + "/other.txt").c_str(), fd), 0);
    EXPECT_EQ(file_is_same((dir + "/missing.txt").c_str(), fd), 0);
    EXPECT_EQ(file_is_same((dir + "/rom.txt").c_str(), -1), 0);
    file_close(fd);
    remove_scratch_dir(dir);
}

TEST(Files, CreatingNeverEmptiesAnExistingFile) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/kept.txt", "kept");
    EXPECT_EQ(file_create_empty((dir + "/kept.txt").c_str()), -1);
    EXPECT_EQ(read_file(dir + "/kept.txt"), "kept");
    EXPECT_EQ(file_create_empty((dir + "/new.txt").c_str()), 0);
    EXPECT_EQ(read_file(dir + "/new.txt"), "");
    remove_scratch_dir(dir);
}

// Reads ahead in a buffer must not move what a seek or a write sees.
TEST(Files, PositionsHoldAcrossBufferedReadsAndWrites) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/a", "0123456789");
    write_file(dir + "/b", "abcdef");
    int a = file_open_existing((dir + "/a").c_str(), 0);
    int b = file_open_existing((dir + "/b").c_str(), 0);
    EXPECT_EQ(file_read_byte(a), '0');
    EXPECT_EQ(file_read_byte(b), 'a');
    EXPECT_EQ(file_read_byte(a), '1');
    EXPECT_EQ(file_read_byte(b), 'b');
    EXPECT_EQ(file_seek_from_start(a, -1), -1);
    EXPECT_EQ(file_read_byte(a), '2');
    EXPECT_EQ(file_seek_from_start(a, 8), 0);
    EXPECT_EQ(file_read_byte(a), '8');
    EXPECT_EQ(file_read_byte(a), '9');
    EXPECT_EQ(file_read_byte(a), -1);
    file_write(b, "XY", 2);
    EXPECT_EQ(file_seek_to_end(b), 0);
    file_write(b, "!", 1);
    EXPECT_EQ(file_close(b), 0);
    EXPECT_EQ(file_close(a), 0);
    EXPECT_EQ(read_file(dir + "/b"), "abXYef!");
    remove_scratch_dir(dir);
}

// A write that the system refuses is not lost silently: flush and close say so.
TEST(Files, FailedWritesAreReportedByFlushAndClose) {
    int fd = file_open_existing("/dev/full", 0);
    ASSERT_GE(fd, 0);
    file_write(fd, "abc", 3);
    EXPECT_EQ(file_flush(fd), -1);
    file_write(fd, "d", 1);
    EXPECT_EQ(file_close(fd), -1);
    int ok = file_open_existing("/dev/null", 0);
    file_write(ok, "abc", 3);
    EXPECT_EQ(file_close(ok), 0);
}

}  // namespace
