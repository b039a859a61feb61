// Whatever goes wrong while a script is written, the user loses nothing: a full disk, a
// file-size limit, a signal, links, devices and pipes as outputs, runs side by side, leftovers
// of killed runs, images that are not files, tables that never end, and tables as they are
// stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/images.h"
#include "e2e/program.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD = "precious";

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until the condition holds, for up to ten seconds.
template <class Condition>
bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// The program's new file beside name, while there is one.
std::string file_beside(const std::string& dir, const std::string& name) {
    for (const std::string& each : names_in(dir))
        if (each.starts_with("." + name + ".tblextract-")) return dir + "/" + each;
    return "";
}

class NothingLost : public ExampleFolderTest {
protected:
    void SetUp() override {
        ExampleFolderTest::SetUp();
        write_file(dir + "/append.tbl", read_file(dir + "/demo.tbl") + "?A\r\n");
    }

    PipeRun batch(const std::vector<std::string>& arguments, PipeOptions options = {}) {
        options.arguments = arguments;
        return run_piped(dir, "", options);
    }
};

// A folder that holds only a few bytes: a tmpfs of its own when the tests may mount one.
struct SmallDisk {
    explicit SmallDisk(const std::string& path, const char* options = "size=256k") : path(path) {
        fs::create_directory(path);
        mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    std::string path;
    bool mounted;
};

// A script that does not fit leaves the old one exactly as it was, or no file where there was
// none, and nothing beside it; the reason is said, in both ways of running, when replacing and
// when adding to it.
TEST_F(NothingLost, AScriptThatDoesNotFitLosesNothing) {
    write_file(dir + "/big.nes", std::string(600 * 1024, 'A'));
    const std::string count = std::to_string(600 * 1024);
    struct Limit {
        const char* what;
        bool on_small_disk;
        long file_size_limit;
        std::string reason;
    };
    const Limit limits[] = {
        {"a full disk", true, 0, "disco pieno"},
        {"a file-size limit", false, 100000, "file troppo grande"},
    };
    struct Case {
        const char* what;
        std::string keys;                  // for the dialogue; empty for batch mode
        std::vector<std::string> arguments;  // for batch mode
        std::string script;                // in the folder
        bool exists;
    };
    const Case cases[] = {
        {"dialogue, an existing script", "demo\nbig\nsmall/o\n0\n" + count + "\n", {}, "o.txt", true},
        {"dialogue, a new script", "demo\nbig\nsmall/n\n0\n" + count + "\n", {}, "n.txt", false},
        {"dialogue, added to", "append\nbig\nsmall/o\n0\n" + count + "\n", {}, "o.txt", true},
        {"batch, an existing script", "", {"-t", "demo.tbl", "-o", "small/o.txt", "big.nes", "0:" + count}, "o.txt", true},
        {"batch, a new script", "", {"-t", "demo.tbl", "-o", "small/n.txt", "big.nes", "0:" + count}, "n.txt", false},
        {"batch, added to", "", {"-a", "-t", "demo.tbl", "-o", "small/o.txt", "big.nes", "0:" + count}, "o.txt", true},
        {"batch, added to a new script", "", {"-a", "-t", "demo.tbl", "-o", "small/n.txt", "big.nes", "0:" + count}, "n.txt",
         false},
    };
    for (const Limit& limit : limits) {
        SmallDisk small(dir + "/small");
        if (limit.on_small_disk && !small.mounted) {
            std::cout << "[ SKIPPED  ] " << limit.what << ": mounting a small disk needs root\n";
            continue;
        }
        for (const Case& c : cases) {
            for (const std::string& name : names_in(small.path)) fs::remove(small.path + "/" + name);
            write_file(small.path + "/o.txt", OLD);
            PipeOptions options;
            options.file_size_limit = limit.file_size_limit;
            options.arguments = c.arguments;
            PipeRun run = run_piped(dir, c.keys, options);
            std::string what = std::string(limit.what) + ", " + c.what;
            EXPECT_EQ(run.status, 1) << what;
            EXPECT_EQ(run.err, "tblextract: small/" + c.script + ": impossibile scrivere tutto lo script: " +
                                   limit.reason + "\n")
                << what;
            EXPECT_EQ(run.out.find("Lo script"), std::string::npos) << what;
            EXPECT_EQ(names_in(small.path), std::vector<std::string>{"o.txt"}) << what;
            EXPECT_EQ(read_file(small.path + "/o.txt"), OLD) << what;
        }
    }
}

// A disk with room for bytes but for no new file: the script that would replace the old one
// cannot be made, and the old one is not written over instead.
TEST_F(NothingLost, ADiskWithNoFreeFileLosesNothing) {
    SmallDisk small(dir + "/small", "size=256k,nr_inodes=2");  // the folder and one file
    if (!small.mounted) {
        std::cout << "[ SKIPPED  ] a disk with no free file: mounting one needs root\n";
        return;
    }
    write_file(small.path + "/o.txt", OLD);
    PipeRun run = batch({"-q", "-t", "demo.tbl", "-o", "small/o.txt", "demo.nes", "0:9"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: small/o.txt: impossibile scrivere lo script: disco pieno\n");
    EXPECT_EQ(read_file(small.path + "/o.txt"), OLD);
    EXPECT_EQ(names_in(small.path), std::vector<std::string>{"o.txt"});
}

// A signal while the script is written removes the new script and cuts back one being added
// to: the image, a pipe, holds the run there until the signal comes.
TEST_F(NothingLost, ASignalDuringTheExtractionLosesNothing) {
    ASSERT_EQ(mkfifo((dir + "/slow.nes").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string keys;
        std::vector<std::string> arguments;
        std::string script;
        bool exists;
        bool written_in_place;  // the run writes into the script itself, not a new file beside
    };
    const Case cases[] = {
        {"dialogue, replaced", "demo\nslow\nout\n0\n99999999\n", {}, "out.txt", true, false},
        {"dialogue, added to", "append\nslow\nout\n0\n99999999\n", {}, "out.txt", true, true},
        {"dialogue, new", "demo\nslow\nfresh\n0\n99999999\n", {}, "fresh.txt", false, true},
        {"batch, replaced", "", {"-t", "demo.tbl", "-o", "out.txt", "slow.nes", "0:99999999"}, "out.txt", true, false},
        {"batch, added to", "", {"-a", "-t", "demo.tbl", "-o", "out.txt", "slow.nes", "0:99999999"}, "out.txt", true, true},
        {"batch, new", "", {"-t", "demo.tbl", "-o", "fresh.txt", "slow.nes", "0:99999999"}, "fresh.txt", false, false},
    };
    for (const Case& c : cases) {
        write_file(dir + "/out.txt", OLD);
        std::vector<std::string> before = names_in(dir);
        // Held open for reading and writing, the pipe never ends: the run waits for more.
        int fifo = open((dir + "/slow.nes").c_str(), O_RDWR);
        ASSERT_GE(fifo, 0);
        StartedRun started = start_piped(dir, with_arguments(c.arguments));
        ASSERT_EQ(write(started.in, c.keys.data(), c.keys.size()), (ssize_t)c.keys.size());
        // The image goes in as fast as the run reads it, for as long as the test waits.
        fcntl(fifo, F_SETFL, O_NONBLOCK);
        std::string image(2 * 1024 * 1024, 'A');
        size_t fed = 0;
        eventually([&] {
            ssize_t n = write(fifo, image.data() + fed, image.size() - fed);
            if (n > 0) fed += (size_t)n;
            return fed == image.size();
        });
        // Whole pages of the script have reached the file it goes to.
        std::string written = c.written_in_place ? dir + "/" + c.script : "";
        EXPECT_TRUE(eventually([&] {
            std::string path = c.written_in_place ? written : file_beside(dir, c.script);
            return !path.empty() && size_of(path) > (long)OLD.size() + 4096;
        })) << c.what;
        kill(started.pid, SIGTERM);
        PipeRun run = finish_started(started);
        close(fifo);
        EXPECT_EQ(run.status, 128 + SIGTERM) << c.what << run.err;
        EXPECT_EQ(names_in(dir), before) << c.what;
        EXPECT_EQ(read_file(dir + "/out.txt"), OLD) << c.what;
    }
}

// A signal as a file is closed. A new script that is to replace the old one is not in place
// yet: it goes, as it does when the signal comes as the old one is closed after the new one
// was made beside it. A script written into its own file keeps every byte.
TEST_F(NothingLost, ASignalAsAFileIsClosed) {
    struct Case {
        const char* what;
        std::string keys;
        std::vector<std::string> arguments;
        size_t closed_size;  // the size of the file at whose close the signal comes
        std::string script;
        std::string after;   // the script's bytes after the run
    };
    const std::vector<std::string> replace = {"-t", "demo.tbl", "-o", "out.txt", "demo.nes", "0:9"};
    const Case cases[] = {
        {"batch, replaced, the old one closed", "", replace, OLD.size(), "out.txt", OLD},
        {"batch, replaced, the new one closed", "", replace, WORKED_OUTPUT.size(), "out.txt", OLD},
        {"batch, added to", "", {"-a", "-t", "demo.tbl", "-o", "out.txt", "demo.nes", "0:9"},
         OLD.size() + WORKED_OUTPUT.size(), "out.txt", OLD + WORKED_OUTPUT},
        {"dialogue, new", "demo\n\nfresh\n0\n9\n", {}, WORKED_OUTPUT.size(), "fresh.txt", WORKED_OUTPUT},
    };
    for (const Case& c : cases) {
        write_file(dir + "/out.txt", OLD);
        fs::remove(dir + "/fresh.txt");
        PipeOptions options = with_arguments(c.arguments);
        options.signal_at_close_of_size = (long)c.closed_size;
        PipeRun run = run_piped(dir, c.keys, options);
        EXPECT_EQ(run.status, 128 + SIGTERM) << c.what << run.err;
        EXPECT_EQ(read_file(dir + "/" + c.script), c.after) << c.what;
        std::vector<std::string> expected = {"append.tbl", "demo.nes", "demo.tbl", "out.txt"};
        if (c.script == "fresh.txt") expected.insert(expected.begin() + 3, "fresh.txt");
        EXPECT_EQ(names_in(dir), expected) << c.what;
        for (const std::string& name : names_in(dir))
            if (name[0] == '.') fs::remove(dir + "/" + name);
    }
}

// The output is the file the user named: a link is followed and stays, and the new script
// keeps the old one's permission bits and owner; a file with other names, a device and a
// pipe are written into, not replaced.
TEST_F(NothingLost, TheOutputIsWrittenWhereItLeads) {
    fs::create_directory(dir + "/real");
    write_file(dir + "/real/target.txt", "old");
    fs::create_symlink("real/target.txt", dir + "/link.txt");
    write_file(dir + "/private.txt", "old");
    fs::permissions(dir + "/private.txt", fs::perms::owner_read | fs::perms::owner_write);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir + "/private.txt").c_str(), 4321, 4322), 0);
    }
    write_file(dir + "/shared.txt", "old");
    fs::create_hard_link(dir + "/shared.txt", dir + "/twin.txt");

    for (const std::string output : {"link.txt", "private.txt", "shared.txt"}) {
        PipeRun run = batch({"-q", "-t", "demo.tbl", "-o", output, "demo.nes", "0:9"});
        EXPECT_EQ(run.status, 0) << output << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
    EXPECT_EQ(read_file(dir + "/real/target.txt"), WORKED_OUTPUT);
    EXPECT_EQ(names_in(dir + "/real"), std::vector<std::string>{"target.txt"});
    // A relative link leads from its own folder; an absolute one from the root.
    fs::create_directory(dir + "/sub");
    fs::create_symlink("../real/target.txt", dir + "/sub/up.txt");
    fs::create_symlink(fs::absolute(dir + "/real/target.txt"), dir + "/absolute.txt");
    for (const std::string output : {"sub/up.txt", "absolute.txt"}) {
        write_file(dir + "/real/target.txt", "old");
        PipeRun run = batch({"-q", "-t", "demo.tbl", "-o", output, "demo.nes", "0:9"});
        EXPECT_EQ(run.status, 0) << output << run.err;
        EXPECT_EQ(read_file(dir + "/real/target.txt"), WORKED_OUTPUT) << output;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + output)) << output;
    }
    EXPECT_EQ(names_in(dir + "/sub"), std::vector<std::string>{"up.txt"});
    struct stat st;
    ASSERT_EQ(stat((dir + "/private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (geteuid() == 0) {
        EXPECT_EQ(st.st_uid * 10000 + st.st_gid, 4321u * 10000 + 4322u);
    }
    EXPECT_EQ(read_file(dir + "/private.txt"), WORKED_OUTPUT);
    EXPECT_EQ(read_file(dir + "/twin.txt"), WORKED_OUTPUT);
    ASSERT_EQ(stat((dir + "/shared.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);

    // The dialogue's output goes the same way.
    write_file(dir + "/real/target.txt", "old");
    PipeRun dialogue = run_piped(dir, "demo\n\nlink\n0\n9\n");
    EXPECT_EQ(dialogue.status, 0) << dialogue.err;
    EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
    EXPECT_EQ(read_file(dir + "/real/target.txt"), WORKED_OUTPUT);

    // A pipe gets the script and stays a pipe.
    ASSERT_EQ(mkfifo((dir + "/out.fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(dir + "/out.fifo"); });
    PipeRun to_pipe = batch({"-q", "-t", "demo.tbl", "-o", "out.fifo", "demo.nes", "0:9"});
    reader.join();
    EXPECT_EQ(to_pipe.status, 0) << to_pipe.err;
    EXPECT_EQ(received, WORKED_OUTPUT);
    EXPECT_TRUE(fs::is_fifo(dir + "/out.fifo"));

    // Devices (made here, so that no test can harm the system's own).
    if (geteuid() != 0) {
        std::cout << "[ SKIPPED  ] devices as outputs: making a device needs root\n";
        return;
    }
    ASSERT_EQ(mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    PipeRun to_null = batch({"-q", "-t", "demo.tbl", "-o", "null", "demo.nes", "0:9"});
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    PipeRun to_full = batch({"-q", "-t", "demo.tbl", "-o", "full", "demo.nes", "0:9"});
    EXPECT_EQ(to_full.status, 1);
    EXPECT_EQ(to_full.err, "tblextract: full: impossibile scrivere tutto lo script: disco pieno\n");
    EXPECT_TRUE(fs::is_character_file(dir + "/null"));
    EXPECT_TRUE(fs::is_character_file(dir + "/full"));
}

// A name as long as a folder takes (255 bytes) is written, new and replaced, though the new
// file beside it could not carry the whole name; a character cut at the limit stays whole; and
// so is a name that the new file carries whole to its own limit.
TEST_F(NothingLost, TheLongestNamesAreWritten) {
    const std::string longest = std::string(251, 'n') + ".txt";
    const std::string accented = std::string(225, 'n') + "\xC3\xA0" + std::string(24, 'n') + ".txt";
    // No UTF-8 at all: bytes that would all continue a character, with none to start one.
    const std::string unreadable = std::string(251, '\x80') + ".txt";
    // The longest name the new file carries whole: ".", the name, ".tblextract-", 16 digits.
    const std::string carried_whole = std::string(222, 'n') + ".txt";
    for (const std::string& name : {longest, accented, unreadable, carried_whole}) {
        for (bool existing : {false, true}) {
            if (existing) write_file(dir + "/" + name, OLD);
            PipeRun run = batch({"-q", "-t", "demo.tbl", "-o", name, "demo.nes", "0:9"});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(read_file(dir + "/" + name), WORKED_OUTPUT);
        }
        fs::remove(dir + "/" + name);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"append.tbl", "demo.nes", "demo.tbl"}));
    }
}

// A user who may not give the new script the old one's owner still gives it the old one's
// group, when the user belongs to that group.
TEST_F(NothingLost, TheGroupIsKeptWhereTheOwnerCannotBe) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a user of two groups";
    fs::permissions(dir, fs::perms::all);
    write_file(dir + "/out.txt", "old");
    fs::permissions(dir + "/out.txt", fs::perms::all);
    ASSERT_EQ(chown((dir + "/out.txt").c_str(), 4321, 4323), 0);
    PipeOptions options = as_unprivileged_user();
    options.extra_group = 4323;
    options.arguments = {"-q", "-t", "demo.tbl", "-o", "out.txt", "demo.nes", "0:9"};
    PipeRun run = run_piped(dir, "", options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), WORKED_OUTPUT);
    struct stat st;
    ASSERT_EQ(stat((dir + "/out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 4323u);
    EXPECT_NE(st.st_uid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
}

// A folder that takes no new file still lets the user's own script in it be written: in place.
TEST_F(NothingLost, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    fs::permissions(dir, fs::perms::all);
    fs::create_directory(dir + "/locked");
    write_file(dir + "/locked/out.txt", "old");
    fs::permissions(dir + "/locked/out.txt", fs::perms::all);
    fs::permissions(dir + "/locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    PipeOptions options = as_unprivileged_user();
    options.arguments = {"-q", "-t", "demo.tbl", "-o", "locked/out.txt", "demo.nes", "0:9"};
    PipeRun run = run_piped(dir, "", options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/locked/out.txt"), WORKED_OUTPUT);
    EXPECT_EQ(names_in(dir + "/locked"), std::vector<std::string>{"out.txt"});

    // A new file there cannot be made, and the reason says so.
    options.arguments = {"-q", "-t", "demo.tbl", "-o", "locked/new.txt", "demo.nes", "0:9"};
    PipeRun refused = run_piped(dir, "", options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("locked/new.txt"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("permesso negato"), std::string::npos) << refused.err;
    EXPECT_EQ(names_in(dir + "/locked"), std::vector<std::string>{"out.txt"});
}

// Runs side by side: each one's script arrives whole, and none replaces another's bytes.
TEST_F(NothingLost, RunsSideBySideLoseNoBytes) {
    const int runs = 8;
    const size_t each = 1024 * 1024;  // more than a writer's buffer
    std::string table;
    std::string image;
    for (int i = 0; i < runs; ++i) {
        char letter = (char)('A' + i);
        table += std::to_string(41 + i) + "=" + letter + "\r\n";
        image += std::string(each, letter);
    }
    write_file(dir + "/letters.tbl", table);
    write_file(dir + "/letters.nes", image);
    write_file(dir + "/all.txt", "head|");
    for (bool append : {true, false}) {
        std::vector<StartedRun> started;
        for (int i = 0; i < runs; ++i) {
            std::vector<std::string> arguments = {"-q", "-t", "letters.tbl", "-o", append ? "all.txt" : "new.txt",
                                                  "letters.nes", std::to_string(i * each) + ":" + std::to_string(each)};
            if (append) arguments.insert(arguments.begin(), "-a");
            started.push_back(start_piped(dir, with_arguments(arguments)));
        }
        for (StartedRun& run : started) {
            PipeRun done = finish_started(run);
            EXPECT_EQ(done.status, 0) << done.err;
        }
        std::string script = read_file(dir + (append ? "/all.txt" : "/new.txt"));
        if (append) {
            // Every run's letters, each as one piece, in some order.
            ASSERT_EQ(script.size(), 5 + runs * each);
            ASSERT_EQ(script.substr(0, 5), "head|");
            std::string letters;
            for (size_t at = 5; at < script.size(); at += each) {
                letters += script[at];
                EXPECT_EQ(script.substr(at, each), std::string(each, script[at]));
            }
            std::sort(letters.begin(), letters.end());
            EXPECT_EQ(letters, "ABCDEFGH");
        } else {
            // The last run to finish wins, whole.
            ASSERT_EQ(script.size(), each);
            EXPECT_EQ(script, std::string(each, script[0]));
        }
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"all.txt", "append.tbl", "demo.nes", "demo.tbl", "letters.nes",
                                                        "letters.tbl", "new.txt"}));
}

// New files left beside the output by runs that were killed never stand in the way.
TEST_F(NothingLost, LeftoversOfKilledRunsAreNoObstacle) {
    for (int i = 0; i < 150; ++i) write_file(dir + "/.out.txt.tblextract-" + std::to_string(i), "left over");
    write_file(dir + "/out.txt", OLD);
    PipeRun run = batch({"-q", "-t", "demo.tbl", "-o", "out.txt", "demo.nes", "0:9"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), WORKED_OUTPUT);
    EXPECT_EQ(names_in(dir).size(), 150u + 4u);
    EXPECT_EQ(read_file(dir + "/.out.txt.tblextract-99"), "left over");
}

// A pipe or a device as the image has no size: it is read up to the start and to its end.
TEST_F(NothingLost, ImagesThatAreNotFilesAreReadOn) {
    ASSERT_EQ(mkfifo((dir + "/fifo.nes").c_str(), 0600), 0);
    auto feed = [&](const std::string& bytes) {
        return std::thread([this, bytes] {
            int fd = open((dir + "/fifo.nes").c_str(), O_WRONLY);
            if (fd < 0) return;
            if (write(fd, bytes.data(), bytes.size()) < 0) {
            }
            close(fd);
        });
    };
    const std::string image = "junk" + read_file(dir + "/demo.nes");
    std::thread feeder = feed(image);
    PipeRun run = batch({"-t", "demo.tbl", "fifo.nes", "4:9"});
    feeder.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, WORKED_OUTPUT);
    EXPECT_EQ(run.err, "");

    feeder = feed(image);
    PipeRun dialogue = run_piped(dir, "demo\nfifo.nes\nfifo\n4\n9\n");
    feeder.join();
    EXPECT_EQ(dialogue.status, 0) << dialogue.err;
    EXPECT_EQ(dialogue.err, "");
    EXPECT_EQ(read_file(dir + "/fifo.txt"), WORKED_OUTPUT);

    // A start past its end gives nothing to decode; a block among the bytes still held may go
    // back, one before them cannot.
    feeder = feed(image);
    PipeRun past = batch({"-t", "demo.tbl", "fifo.nes", "0:2", "100:5"});
    feeder.join();
    EXPECT_EQ(past.status, 0) << past.err;
    EXPECT_EQ(past.out, "<6A><75>");
    feeder = feed(image);
    PipeRun held = batch({"-t", "demo.tbl", "fifo.nes", "4:9", "0:3"});
    feeder.join();
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(held.out, WORKED_OUTPUT + "<6A><75><6E>");
    // Read on over bytes of 00, buffer after buffer.
    feeder = feed(std::string(300000, '\0') + read_file(dir + "/demo.nes"));
    PipeRun over_zeros = batch({"-t", "demo.tbl", "fifo.nes", "300000:9"});
    feeder.join();
    EXPECT_EQ(over_zeros.status, 0) << over_zeros.err;
    EXPECT_EQ(over_zeros.out, WORKED_OUTPUT);
    write_file(dir + "/kept.txt", OLD);
    feeder = feed(image + std::string(1 << 20, 'A'));
    PipeRun back = batch({"-t", "demo.tbl", "-o", "kept.txt", "fifo.nes", "4:9", "900000:2", "0:3"});
    feeder.join();
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.err, "tblextract: fifo.nes: impossibile arrivare al byte 0 (blocco 0:3): una pipe o un dispositivo "
                        "non torna indietro\n");
    EXPECT_EQ(read_file(dir + "/kept.txt"), OLD);

    // A device that never ends is read for as many bytes as the block has.
    write_file(dir + "/zeros.nes", std::string(20, '\0'));
    PipeRun zeros = batch({"-t", "demo.tbl", "zeros.nes", "4:10"});
    PipeRun device = batch({"-t", "demo.tbl", "/dev/zero", "4:10"});
    EXPECT_EQ(device.status, 0) << device.err;
    EXPECT_EQ(device.out, zeros.out);
    EXPECT_EQ(device.err, "");
}

// An editable dump begins reading a file as its image before its table is loaded: what goes
// wrong is still told in the order of a run that opens the image after the table, and a pipe
// as the image is not opened before the table is loaded, since opening it waits for a writer.
TEST_F(NothingLost, AnEditableDumpTellsOfItsTableFirst) {
    fs::permissions(dir, fs::perms::all);
    write_file(dir + "/odd.tbl", "41=A\r\nzz\r\n/00\r\n");
    write_file(dir + "/secret.nes", std::string("A\0", 2));
    fs::permissions(dir + "/secret.nes", fs::perms::none);
    PipeOptions options = as_unprivileged_user();
    options.arguments = {"-q", "-e", "-t", "odd.tbl", "secret.nes", "ptr:0:1"};
    PipeRun secret = run_piped(dir, "", options);
    EXPECT_EQ(secret.status, 1);
    EXPECT_EQ(secret.err, "tblextract: odd.tbl:2: Impossibile interpretare \"zz\".\ntblextract: secret.nes: permesso negato\n");

    ASSERT_EQ(mkfifo((dir + "/fifo.nes").c_str(), 0600), 0);
    bool read_by_the_run = false;
    std::thread late_writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Without waiting: this fails unless a reader has the pipe open, or waits to.
        int fd = open((dir + "/fifo.nes").c_str(), O_WRONLY | O_NONBLOCK);
        read_by_the_run = fd >= 0;
        if (fd >= 0) close(fd);
    });
    PipeRun no_table = run_piped(dir, "", with_arguments({"-q", "-e", "-t", "missing.tbl", "fifo.nes", "ptr:0:1"}));
    late_writer.join();
    EXPECT_EQ(no_table.status, 1);
    EXPECT_EQ(no_table.err, "tblextract: missing.tbl: non esiste\n");
    EXPECT_FALSE(read_by_the_run);
}

// A disk as the image: its size is where its end is, and finding that leaves it where it was.
TEST_F(NothingLost, ADiskAsTheImageIsReadFromWhereTheBlockStarts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a loop device";
    const std::string demo = read_file(dir + "/demo.nes");
    write_file(dir + "/disk.img", Image(4096).put(0, demo).put(2048, demo).bytes);
    write_file(dir + "/empty.img", "");
    struct LoopDevice {
        std::string device;
        explicit LoopDevice(const std::string& file) {
            if (FILE* losetup = popen(("losetup -f --show '" + file + "' 2>/dev/null").c_str(), "r")) {
                char line[64] = "";
                if (fgets(line, sizeof line, losetup) != nullptr) device = std::string(line).substr(0, std::string(line).find('\n'));
                pclose(losetup);
            }
        }
        ~LoopDevice() {
            if (!device.empty()) (void)!system(("losetup -d '" + device + "'").c_str());
        }
    };
    LoopDevice disk(dir + "/disk.img");
    LoopDevice empty(dir + "/empty.img");
    if (disk.device.empty() || empty.device.empty()) GTEST_SKIP() << "no loop device could be made";
    for (const char* block : {"0:9", "2048:9"}) {
        PipeRun run = batch({"-t", "demo.tbl", disk.device, block});
        EXPECT_EQ(run.status, 0) << block << run.err;
        EXPECT_EQ(run.out, WORKED_OUTPUT) << block;
    }
    PipeRun past = batch({"-t", "demo.tbl", disk.device, "4096:9"});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("(4096 byte)"), std::string::npos) << past.err;
    // A disk of no bytes has a size too: 0, and no block starts in it.
    PipeRun nothing = batch({"-t", "demo.tbl", empty.device, "0:9"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("(0 byte)"), std::string::npos) << nothing.err;
}

// A table that never ends, or is larger than any table, is refused in little memory; its
// bytes reach the terminal or standard error only escaped.
TEST_F(NothingLost, TablesThatAreNotTablesAreRefused) {
    PipeRun zero = batch({"-t", "/dev/zero", "demo.nes", "0:9"});
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err, "tblextract: /dev/zero: la tabella supera i 64 MiB\n");
    EXPECT_LT(zero.peak_kib, 32 * 1024);

    write_file(dir + "/huge.tbl", "");
    ASSERT_EQ(truncate((dir + "/huge.tbl").c_str(), 65 * 1024 * 1024), 0);
    PipeRun dialogue = run_piped(dir, "huge\ndemo\n\n\n0\n9\n");
    EXPECT_EQ(dialogue.status, 0);
    EXPECT_EQ(dialogue.out.rfind("Nome del file TBL:huge\nImpossibile aprire huge.tbl.\n\nNome del file TBL:demo\n", 0), 0u)
        << dialogue.out;
    EXPECT_EQ(dialogue.err, "tblextract: huge.tbl: la tabella supera i 64 MiB\n");

    write_file(dir + "/bin.tbl", "\x1b]2;x\x07\r\n41=A\r\n");
    PipeRun binary = batch({"-t", "bin.tbl", "demo.nes", "0:1"});
    EXPECT_EQ(binary.status, 0);
    EXPECT_EQ(binary.err, "tblextract: bin.tbl:1: Impossibile interpretare \"\\x1B]2;x\\x07\".\n");
    PipeRun named = batch({"-t", "eng\x03.tbl", "demo.nes", "0:1"});
    EXPECT_EQ(named.err, "tblextract: eng\\x03.tbl: non esiste\n");
}

// Out of memory, the run ends with one line and status 1.
TEST_F(NothingLost, RunningOutOfMemoryIsOneLine) {
    if (built_with_sanitizers()) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    std::string table;
    for (int i = 0; i < 1000000; ++i) table += "41=abcdefghijklmnopqrstuvwxyz\r\n";
    write_file(dir + "/many.tbl", table);
    write_file(dir + "/out.txt", OLD);
    PipeOptions options;
    options.memory_limit = 64L * 1024 * 1024;
    options.arguments = {"-t", "many.tbl", "-o", "out.txt", "demo.nes", "0:9"};
    PipeRun run = run_piped(dir, "", options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: memoria esaurita\n");
    options.arguments = {};
    PipeRun dialogue = run_piped(dir, "many\n", options);
    EXPECT_EQ(dialogue.status, 1);
    EXPECT_EQ(dialogue.err, "tblextract: memoria esaurita\n");
    EXPECT_EQ(read_file(dir + "/out.txt"), OLD);
}

// A table with LF line ends, as most tables are stored, loads as its CR LF copy does, its
// last line too; notes and rejected lines name their line. In its own format its end token's
// text and its three-byte code are cut short with a note; batch mode, left to find the
// format, reads the whole table as a standard table for them, and says so.
TEST_F(NothingLost, TablesLoadAsTheyAreStored) {
    const std::string lf_table = "00=A\n01=B\n02=the \n03=\xC3\xB3\n*75\n/7F=<END>\n\n(76140h)Bloque\n434445=three";
    std::string crlf_table;
    for (char c : lf_table) crlf_table += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(dir + "/lf.tbl", lf_table);
    write_file(dir + "/crlf.tbl", crlf_table + "\r\n");
    write_file(dir + "/game.nes", std::string("\x00\x01\x02\x03\x75\x7F\x43\x44\x01", 9));
    const std::string script = "ABthe \xC3\xB3\r\n\r\n\r\nthreeB";
    const std::string notes =
        "tblextract: T:6: /7F=<END>: dopo il codice di una riga breve non si legge niente (ignorato: =<END>)\n"
        "tblextract: T:9: 434445=three: di un codice si leggono solo i primi due byte (ignorato: 45)\n";
    for (const std::string name : {"lf", "crlf"}) {
        auto with_name = [&](std::string text) {
            for (size_t at; (at = text.find("T:")) != std::string::npos;) text.replace(at, 1, name + ".tbl");
            return text;
        };
        PipeRun run = batch({"--table-format=tblextract", "-t", name + ".tbl", "game.nes", "0:9"});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.out, script) << name;
        EXPECT_EQ(run.err, with_name(notes.substr(0, notes.find('\n') + 1) +
                                     "tblextract: T:8: Impossibile interpretare \"(76140h)Bloque\".\n" +
                                     notes.substr(notes.find('\n') + 1)))
            << name;
        PipeRun dialogue = run_piped(dir, name + "\ngame\n" + name + "\n0\n9\n");
        EXPECT_EQ(dialogue.status, 0) << name;
        EXPECT_EQ(read_file(dir + "/" + name + ".txt"), script) << name;
        EXPECT_NE(dialogue.out.find("\nImpossibile interpretare \"(76140h)Bloque\".\n\n"), std::string::npos) << name;
        EXPECT_EQ(dialogue.err, with_name(notes)) << name;
        PipeRun found = batch({"-t", name + ".tbl", "game.nes", "0:9"});
        EXPECT_EQ(found.status, 0) << name;
        EXPECT_EQ(found.out, "ABthe \xC3\xB3\r\n<END><$43><$44>B") << name;
        EXPECT_EQ(found.err, with_name("tblextract: T:6: /7F=<END>: si legge solo come tabella standard: tutta la "
                                       "tabella si legge cosi' (--table-format=tblextract per l'altro formato)\n"
                                       "tblextract: T:8: Impossibile interpretare \"(76140h)Bloque\".\n"))
            << name;
    }
}

// The fan translators' tables as they were downloaded, when this machine has them.
TEST_F(NothingLost, RealTablesLoadUnconverted) {
    const std::string real = REAL_TABLES_DIR;
    if (!fs::exists(real + "/zelda-eng.tbl")) GTEST_SKIP() << "no real tables in " << real;
    std::string image;
    for (int b = 0; b < 256; ++b) image += (char)b;
    write_file(dir + "/all.nes", image);
    for (const char* name : {"zelda-eng", "zelda-spa"}) {
        std::string stored = read_file(real + "/" + name + ".tbl");
        ASSERT_EQ(stored.find('\r'), std::string::npos) << name;
        std::string converted;
        for (char c : stored) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write_file(dir + "/stored.tbl", stored);
        write_file(dir + "/converted.tbl", converted + (stored.back() == '\n' ? "" : "\r\n"));
        PipeRun as_stored = batch({"-t", "stored.tbl", "all.nes", "0:256"});
        PipeRun as_converted = batch({"-t", "converted.tbl", "all.nes", "0:256"});
        EXPECT_EQ(as_stored.status, 0) << name << as_stored.err;
        EXPECT_EQ(as_stored.out, as_converted.out) << name;
        std::string err = as_converted.err;
        for (size_t at; (at = err.find("converted.tbl")) != std::string::npos;) err.replace(at, 13, "stored.tbl");
        EXPECT_EQ(as_stored.err, err) << name;
        EXPECT_NE(as_stored.err.find("Impossibile interpretare \"(76140h)Bloque de texto 1\""), std::string::npos) << name;
        PipeRun dialogue = run_piped(dir, "stored\nall\nstored\n0\n256\n");
        EXPECT_EQ(dialogue.status, 0) << name;
        EXPECT_EQ(read_file(dir + "/stored.txt"), as_converted.out) << name;
    }
}

// Help and version are the whole answer: one that cannot be written is a failure.
TEST_F(NothingLost, HelpThatCannotBeWrittenIsAFailure) {
    for (const char* asked : {"--help", "--version"}) {
        PipeOptions options = with_arguments({asked});
        options.output_to = "/dev/full";
        PipeRun run = run_piped(dir, "", options);
        EXPECT_EQ(run.status, 1) << asked;
        EXPECT_EQ(run.err, "tblextract: impossibile scrivere sullo standard output: disco pieno\n") << asked;
    }
}

}  // namespace
