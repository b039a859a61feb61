#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/scratch.h"

namespace {

TEST(Files, SameFileIsFoundThroughLinks) {
    ScratchDir dir;
    write_file(dir.path + "/rom.txt", "rom");
    write_file(dir.path + "/other.txt", "x");
    std::filesystem::create_symlink(dir.path + "/rom.txt", dir.path + "/link.txt");
    std::filesystem::create_hard_link(dir.path + "/rom.txt", dir.path + "/hard.txt");
    File rom = open_existing_file(dir.path + "/rom.txt", false);
    ASSERT_TRUE(rom.is_open());
    EXPECT_TRUE(is_same_file(dir.path + "/rom.txt", rom));
    EXPECT_TRUE(is_same_file(dir.path + "/link.txt", rom));
    EXPECT_TRUE(is_same_file(dir.path + "/hard.txt", rom));
    EXPECT_FALSE(is_same_file(dir.path + "/other.txt", rom));
    EXPECT_FALSE(is_same_file(dir.path + "/missing.txt", rom));
    EXPECT_FALSE(is_same_file(dir.path + "/rom.txt", File()));
}

TEST(Files, CreatingNeverEmptiesAnExistingFile) {
    ScratchDir dir;
    write_file(dir.path + "/kept.txt", "kept");
    EXPECT_FALSE(create_empty_file(dir.path + "/kept.txt"));
    EXPECT_EQ(read_file(dir.path + "/kept.txt"), "kept");
    EXPECT_TRUE(create_empty_file(dir.path + "/new.txt"));
    EXPECT_EQ(read_file(dir.path + "/new.txt"), "");
}

// A buffer smaller than the file is refilled without losing or repeating a byte; a seek
// forgets what was read ahead; a negative offset leaves the position alone.
TEST(Files, ReadersRefillAndSeek) {
    ScratchDir dir;
    write_file(dir.path + "/a", "0123456789");
    File a = open_existing_file(dir.path + "/a", false);
    FileReader reader(a, 3);
    EXPECT_EQ(reader.read_byte(), '0');
    EXPECT_EQ(std::string(reader.buffered().begin(), reader.buffered().end()), "12");
    reader.consume(1);
    EXPECT_EQ(reader.read_byte(), '2');
    EXPECT_EQ(reader.read_byte(), '3');
    EXPECT_FALSE(reader.seek(-1));
    EXPECT_EQ(reader.read_byte(), '4');
    EXPECT_TRUE(reader.seek(8));
    EXPECT_EQ(reader.read_byte(), '8');
    EXPECT_EQ(reader.read_byte(), '9');
    EXPECT_EQ(reader.read_byte(), -1);
    EXPECT_EQ(reader.read_byte(), -1);
}

// Writes land at the file's position, in order, whether buffered, committed in place or
// larger than the buffer.
TEST(Files, WritersKeepTheOrderOfEveryWayOfWriting) {
    ScratchDir dir;
    write_file(dir.path + "/b", "abcdef");
    File b = open_existing_file(dir.path + "/b", false);
    ASSERT_TRUE(seek_from_start(b, 2));
    {
        FileWriter writer(b, 4);
        writer.write("XY", 2);
        ASSERT_TRUE(writer.flush());
    }
    ASSERT_TRUE(seek_to_end(b));
    FileWriter writer(b, 4);
    writer.write("!", 1);
    std::span<uint8_t> room = writer.room();
    ASSERT_EQ(room.size(), 3u);
    room[0] = '#';
    writer.commit(1);
    writer.write("0123456789", 10);
    writer.write_padded("pad-----", 3);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read_file(dir.path + "/b"), "abXYef!#0123456789pad");
}

// A write that the system refuses is not lost silently: flush and close say so, and the
// writer keeps saying so until it is closed.
TEST(Files, FailedWritesAreReportedByFlushAndClose) {
    File full = open_existing_file("/dev/full", false);
    ASSERT_TRUE(full.is_open());
    FileWriter writer(full);
    writer.write("abc", 3);
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.flush());
    writer.write("d", 1);
    EXPECT_FALSE(writer.close());

    File null = open_existing_file("/dev/null", false);
    FileWriter fine(null);
    fine.write("abc", 3);
    EXPECT_TRUE(fine.close());
}

}  // namespace
