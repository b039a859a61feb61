#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/io_worker.h"
#include "platform/output_file.h"
#include "support/scratch.h"

namespace {

TEST(Files, SameFileIsFoundThroughLinks) {
    ScratchDir dir;
    write_file(dir.path + "/rom.txt", "rom");
    write_file(dir.path + "/other.txt", "x");
    std::filesystem::create_symlink(dir.path + "/rom.txt", dir.path + "/link.txt");
    std::filesystem::create_hard_link(dir.path + "/rom.txt", dir.path + "/hard.txt");
    File rom = open_for_reading(dir.path + "/rom.txt").file;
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
    OpenedFile taken = create_new_file(dir.path + "/kept.txt");
    EXPECT_FALSE(taken.file.is_open());
    EXPECT_EQ(taken.error, FileError::Exists);
    EXPECT_EQ(read_file(dir.path + "/kept.txt"), "kept");
    OpenedFile created = create_new_file(dir.path + "/new.txt");
    EXPECT_TRUE(created.file.is_open());
    EXPECT_EQ(read_file(dir.path + "/new.txt"), "");
}

// Each way of opening says why it found no file.
TEST(Files, OpeningSaysWhyItFailed) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path + "/folder");
    write_file(dir.path + "/file", "x");
    struct Case {
        OpenedFile (*open)(const std::string&);
        std::string name;
        FileError error;
    };
    const Case cases[] = {
        {open_for_reading, "missing", FileError::NotFound},
        {open_for_reading, "folder", FileError::IsFolder},
        {open_for_reading, "file/inside", FileError::NotFound},
        {open_for_update, "missing", FileError::NotFound},
        {open_for_update, "folder", FileError::IsFolder},
        {create_new_file, "missing-folder/new", FileError::NotFound},
        {create_new_file, "folder", FileError::Exists},
    };
    for (const Case& c : cases) {
        OpenedFile opened = c.open(dir.path + "/" + c.name);
        EXPECT_FALSE(opened.file.is_open()) << c.name;
        EXPECT_EQ(opened.error, c.error) << c.name;
    }
}

TEST(Files, SizeTruncationAndRemoval) {
    ScratchDir dir;
    write_file(dir.path + "/f", "12345");
    File file = open_for_update(dir.path + "/f").file;
    EXPECT_EQ(file_size(file), 5);
    EXPECT_TRUE(truncate_file(file));
    EXPECT_EQ(file_size(file), 0);
    EXPECT_EQ(file_size(File()), std::nullopt);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(read_file(dir.path + "/f"), "");
    EXPECT_TRUE(remove_file(dir.path + "/f"));
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/f"));
    EXPECT_FALSE(remove_file(dir.path + "/f"));
}

// Readers and writers give the same bytes whether their calls are made in turn or beside
// the caller on a thread of their own.
constexpr Overlap BOTH_OVERLAPS[] = {Overlap::None, Overlap::Background};

// A buffer smaller than the file is refilled without losing or repeating a byte; a seek
// forgets what was read ahead; a negative offset leaves the position alone.
TEST(Files, ReadersRefillAndSeek) {
    for (Overlap overlap : BOTH_OVERLAPS) {
        ScratchDir dir;
        write_file(dir.path + "/a", "0123456789");
        File a = open_for_reading(dir.path + "/a").file;
        FileReader reader(a, 3, overlap);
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
        // After the end, a seek back reads again.
        EXPECT_TRUE(reader.seek(1));
        EXPECT_EQ(reader.read_byte(), '1');
    }
}

// A file held whole is read from its start into a buffer of its size; one that has more bytes
// than that grew while it was read, and is refused.
TEST(Files, AFileHeldWholeIsAllOfIt) {
    ScratchDir dir;
    write_file(dir.path + "/a", "0123456789");
    File a = open_for_reading(dir.path + "/a").file;
    FileReader whole(a, 10);
    EXPECT_EQ(whole.read_byte(), '0');
    std::optional<std::span<const uint8_t>> held = whole.hold_whole();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(std::string(held->begin(), held->end()), "0123456789");
    FileReader short_of_it(a, 9);
    EXPECT_FALSE(short_of_it.hold_whole().has_value());
    EXPECT_EQ(short_of_it.failure().message, "il file e' cresciuto mentre lo si leggeva");
    // A file shorter than the buffer (one that shrank since its size was asked) is all there is.
    FileReader roomy(a, 16);
    std::optional<std::span<const uint8_t>> all = roomy.hold_whole();
    ASSERT_TRUE(all.has_value()) << roomy.failure().message;
    EXPECT_EQ(std::string(all->begin(), all->end()), "0123456789");
}

// A large file held whole is read in shares side by side: the bytes are the file's, in
// order; the first bytes are handed on as they grow, each time all there; a file with more
// bytes than the buffer grew and is refused; one with fewer, wherever the shares end, is all
// there is.
TEST(Files, ALargeFileHeldWholeIsReadInSharesAndStillAllOfIt) {
    ScratchDir dir;
    const size_t size = HELD_SIDE_BY_SIDE_MIN + (1 << 20) + 123;
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = (char)(i * 131 % 251);
    write_file(dir.path + "/a", bytes);
    struct Case {
        size_t buffer;
        bool held;
    };
    for (Case c : {Case{size, true}, Case{size - 1, false}, Case{size + (3 << 20), true}, Case{2 * size, true}}) {
        File a = open_for_reading(dir.path + "/a").file;
        FileReader whole(a, c.buffer);
        size_t last = 0;
        bool in_order = true, all_there = true;
        std::optional<std::span<const uint8_t>> held = whole.hold_whole([&](std::span<const uint8_t> so_far) {
            in_order = in_order && so_far.size() > last;
            all_there = all_there && std::memcmp(so_far.data() + last, bytes.data() + last, so_far.size() - last) == 0;
            last = so_far.size();
        });
        EXPECT_TRUE(in_order) << c.buffer;
        EXPECT_TRUE(all_there) << c.buffer;
        if (!c.held) {
            EXPECT_FALSE(held.has_value()) << c.buffer;
            EXPECT_EQ(whole.failure().message, "il file e' cresciuto mentre lo si leggeva");
            continue;
        }
        ASSERT_TRUE(held.has_value()) << c.buffer << ": " << whole.failure().message;
        EXPECT_EQ(last, size) << c.buffer;
        ASSERT_EQ(held->size(), size) << c.buffer;
        EXPECT_EQ(std::memcmp(held->data(), bytes.data(), size), 0) << c.buffer;
        ASSERT_TRUE(whole.seek((int64_t)size - 1));
        EXPECT_EQ(whole.read_byte(), (uint8_t)bytes[size - 1]);
        EXPECT_EQ(whole.read_byte(), -1);
        EXPECT_FALSE(whole.failed());
    }
}

// A reader told how many bytes are wanted reads no more than that at a time, in whole pages,
// and still reads them all when they cross its buffer's end, down to the last one or two.
TEST(Files, ExpectedBytesAreReadToTheLast) {
    ScratchDir dir;
    write_file(dir.path + "/a", "0123456789");
    for (int64_t wanted : {5, 6, 7}) {
        File a = open_for_reading(dir.path + "/a").file;
        FileReader reader(a, 4);
        reader.expect(wanted);
        std::string read;
        for (int64_t i = 0; i < wanted; ++i) read += (char)reader.read_byte();
        EXPECT_EQ(read, std::string("0123456789").substr(0, (size_t)wanted)) << wanted;
        EXPECT_FALSE(reader.failed());
    }
}

// The new file beside an output carries as much of its name as fits, cut between characters.
TEST(Files, ANewFileCarriesTheNameCutBetweenCharacters) {
    const std::string accented = std::string(225, 'n') + "\xC3\xA0" + "nn";
    EXPECT_EQ(new_file_name_part(accented), std::string(225, 'n'));
    EXPECT_EQ(new_file_name_part(std::string(300, 'n')), std::string(226, 'n'));
    EXPECT_EQ(new_file_name_part(std::string(226, 'n')), std::string(226, 'n'));
    EXPECT_EQ(new_file_name_part(std::string(300, '\x80')), "");
}

// A second reader of the bytes a reader holds whole goes where it is sent on its own, and
// reads nothing from the file: its end is the held bytes' end.
TEST(Files, AReaderOfTheSameBytesGoesItsOwnWay) {
    ScratchDir dir;
    write_file(dir.path + "/a", "0123456789");
    File a = open_for_reading(dir.path + "/a").file;
    FileReader whole(a, 10);
    ASSERT_TRUE(whole.hold_whole().has_value());
    FileReader same(whole, FileReader::SameBytes{});
    EXPECT_TRUE(same.holds_whole());
    ASSERT_TRUE(whole.seek(2));
    ASSERT_TRUE(same.seek(7));
    EXPECT_EQ(whole.read_byte(), '2');
    EXPECT_EQ(same.read_byte(), '7');
    EXPECT_EQ(same.position(), 8);
    EXPECT_EQ(std::string(same.buffered().begin(), same.buffered().end()), "89");
    ASSERT_TRUE(same.seek(10));
    EXPECT_EQ(same.read_byte(), -1);
    EXPECT_FALSE(same.failed());
    EXPECT_EQ(whole.read_byte(), '3');
}

// A file held whole is read a buffer's worth at a time, and each piece is handed on as it
// comes: another thread waits for the bytes it wants and reads them, through a reader of
// that many, while the rest is read. A waiter is let go when no more will come.
TEST(Files, AFileHeldWholeArrivesInPiecesThatAnotherThreadReads) {
    ScratchDir dir;
    std::string bytes(FILE_BUFFER_SIZE * 5 / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 7 % 251);
    write_file(dir.path + "/a", bytes);
    File a = open_for_reading(dir.path + "/a").file;
    FileReader whole(a, bytes.size());
    ArrivingBytes arriving;
    std::vector<size_t> pieces;
    TaskWorker reading;
    reading.start([&] {
        (void)whole.hold_whole([&](std::span<const uint8_t> held) {
            pieces.push_back(held.size());
            arriving.arrive(held);
        });
        arriving.end();
    });
    for (size_t wanted : {size_t{1}, FILE_BUFFER_SIZE + 1, bytes.size()}) {
        std::span<const uint8_t> held = arriving.wait_for(wanted);
        ASSERT_GE(held.size(), wanted);
        FileReader first(held, FileReader::SameBytes{});
        ASSERT_TRUE(first.seek((int64_t)wanted - 1));
        EXPECT_EQ(first.read_byte(), (uint8_t)bytes[wanted - 1]) << wanted;
        EXPECT_EQ(std::string(held.begin(), held.end()), bytes.substr(0, held.size()));
        // Past the bytes held, the reader of them is at its end, which is no failure.
        ASSERT_TRUE(first.seek((int64_t)held.size() + 5));
        EXPECT_EQ(first.read_byte(), -1);
        EXPECT_FALSE(first.failed());
    }
    reading.finish();
    EXPECT_EQ(pieces, (std::vector<size_t>{FILE_BUFFER_SIZE, 2 * FILE_BUFFER_SIZE, bytes.size()}));

    ArrivingBytes cut_short;
    cut_short.arrive(std::span<const uint8_t>((const uint8_t*)bytes.data(), 3));
    cut_short.end();
    EXPECT_EQ(cut_short.wait_for(10).size(), 3u);
}

// A task runs beside the caller, one at a time, and what it throws comes back from finish();
// the worker takes tasks after that as before.
TEST(Files, TasksRunBesideTheCallerAndTheirFailuresComeBack) {
    TaskWorker worker;
    std::thread::id ran_on;
    worker.start([&] { ran_on = std::this_thread::get_id(); });
    worker.finish();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    worker.start([] { throw std::bad_alloc(); });
    EXPECT_THROW(worker.finish(), std::bad_alloc);
    int ran = 0;
    worker.start([&] { ran = 1; });
    worker.finish();
    EXPECT_EQ(ran, 1);
    worker.finish();  // no task under way: nothing to wait for, nothing thrown
}

// Reading ahead from a pipe could wait for ever for bytes its writer never sends: a reader
// asked to read ahead reads a pipe only when it is asked for bytes, so it goes at once.
TEST(Files, ReadersNeverReadAheadFromAPipe) {
    ScratchDir dir;
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for update, this end holds the pipe's writing side open too.
    File pipe = open_for_update(fifo).file;
    ASSERT_TRUE(pipe.is_open());
    {
        FileWriter writer(pipe, 16);
        writer.write("ab", 2);
        ASSERT_TRUE(writer.flush());
    }
    FileReader reader(pipe, 2, Overlap::Background);
    EXPECT_EQ(reader.read_byte(), 'a');
    EXPECT_EQ(reader.read_byte(), 'b');
    // The pipe is empty now. The reader goes here; the test hangs if it started a read.
}

// Writes land at the file's position, in order, whether buffered, committed in place or
// larger than the buffer.
TEST(Files, WritersKeepTheOrderOfEveryWayOfWriting) {
    for (Overlap overlap : BOTH_OVERLAPS) {
        ScratchDir dir;
        write_file(dir.path + "/b", "abcdef");
        File b = open_for_update(dir.path + "/b").file;
        ASSERT_TRUE(seek_from_start(b, 2));
        {
            // A writer that goes hands over what it still holds.
            FileWriter writer(b, 4, overlap);
            writer.write("XY", 2);
        }
        ASSERT_TRUE(seek_from_start(b, 6));
        FileWriter writer(b, 4, overlap);
        writer.write("!", 1);
        std::span<uint8_t> room = writer.room();
        ASSERT_EQ(room.size(), 3u);
        room[0] = '#';
        writer.commit(1);
        writer.write("0123456789", 10);
        EXPECT_TRUE(writer.close());
        EXPECT_EQ(read_file(dir.path + "/b"), "abXYef!#0123456789");
    }
}

// Making room hands over whole pages and keeps the rest in order, with buffers of a few pages
// and of less than one.
TEST(Files, MakingRoomKeepsEveryByteInOrder) {
    for (Overlap overlap : BOTH_OVERLAPS)
        for (size_t buffer_size : {3 * FILE_PAGE_SIZE + 100, (size_t)1000}) {
            ScratchDir dir;
            write_file(dir.path + "/out", "");
            File out = open_for_update(dir.path + "/out").file;
            FileWriter writer(out, buffer_size, overlap);
            std::string expected;
            for (unsigned chunk = 0; expected.size() < 5 * buffer_size; ++chunk) {
                writer.make_room(700);
                std::span<uint8_t> room = writer.room();
                ASSERT_GE(room.size(), 700u) << buffer_size;
                size_t count = 1 + chunk * 37 % 699;
                for (size_t i = 0; i < count; ++i) room[i] = (uint8_t)('a' + (expected.size() + i) % 26);
                writer.commit(count);
                for (size_t i = 0; i < count; ++i) expected += (char)room[i];
            }
            EXPECT_TRUE(writer.close());
            EXPECT_EQ(read_file(dir.path + "/out"), expected) << buffer_size;
        }
}

// A write that the system refuses is not lost silently: flush and close say so, and the
// writer keeps saying so until it is closed. A write made behind the caller's back is
// reported the same way.
TEST(Files, FailedWritesAreReportedByFlushAndClose) {
    for (Overlap overlap : BOTH_OVERLAPS) {
        File full = open_for_update("/dev/full").file;
        ASSERT_TRUE(full.is_open());
        FileWriter writer(full, FILE_PAGE_SIZE, overlap);
        writer.write("abc", 3);
        EXPECT_FALSE(writer.flush());
        EXPECT_FALSE(writer.flush());
        writer.write("d", 1);
        EXPECT_FALSE(writer.close());

        File full_again = open_for_update("/dev/full").file;
        FileWriter paged(full_again, FILE_PAGE_SIZE, overlap);
        for (int page = 0; page < 3; ++page) {
            paged.make_room(FILE_PAGE_SIZE);
            std::memset(paged.room().data(), 'x', FILE_PAGE_SIZE);
            paged.commit(FILE_PAGE_SIZE);
        }
        EXPECT_FALSE(paged.close());

        File null = open_for_update("/dev/null").file;
        FileWriter fine(null, FILE_PAGE_SIZE, overlap);
        fine.write("abc", 3);
        EXPECT_TRUE(fine.close());
    }
}

}  // namespace
