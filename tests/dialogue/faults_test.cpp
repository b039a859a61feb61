// Both ways of running over files held in memory, where a read or a seek can be made to fail
// as a failing disk would: a failure is reported with its reason and ends the run, and no
// file the user had is replaced or left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "dialogue/dialogue.h"
#include "fuzz/memory_files.h"
#include "support/fake_console.h"

namespace {

const std::string TABLE = "41=A\r\n42=B\r\nM:00\r\n";
const std::string OLD_SCRIPT = "the old script";

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        reset_memory_files();
        // 8 MiB: the image is read in sixteen buffers.
        std::string image;
        while (image.size() < 8 * 1024 * 1024) image += "AB\0BA"[image.size() % 5];
        put_memory_file("game.tbl", TABLE);
        put_memory_file("rom.nes", image);
        put_memory_file("out.txt", OLD_SCRIPT);
    }
    void TearDown() override { reset_memory_files(); }

    static int batch(FakeConsole& console, const std::vector<std::string>& arguments) {
        CommandLine line = parse_command_line(arguments);
        EXPECT_EQ(line.action, ProgramAction::Batch) << line.error;
        return run_batch(console, line.batch);
    }

    // Nothing but the files the test made, with the old script as it was.
    static void expect_files_as_they_were() {
        EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"game.tbl", "out.txt", "rom.nes"}));
        EXPECT_EQ(memory_file_named("out.txt"), OLD_SCRIPT);
    }
};

TEST_F(Faults, TheRunsGoThroughWhenNothingFails) {
    FakeConsole console;
    EXPECT_EQ(batch(console, {"-q", "-t", "game.tbl", "-o", "out.txt", "rom.nes", "0:10"}), 0) << console.errors;
    EXPECT_EQ(memory_file_named("out.txt"), "AB\r\n\r\nBAAB\r\n\r\nBA");
    FakeConsole dialogue(keys_of("game\rrom\rout\r5\r5\r"));
    EXPECT_EQ(run_dialogue(dialogue).outcome, DialogueOutcome::Extracted) << dialogue.errors;
    EXPECT_EQ(memory_file_named("out.txt"), "AB\r\n\r\nBA");
    EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"game.tbl", "out.txt", "rom.nes"}));
}

// A read that fails halfway through the image is not its end: the run stops and says why,
// and the script that was there stays.
TEST_F(Faults, AFailedReadOfTheImageEndsTheRun) {
    fail_memory_reads("rom.nes", 6, EIO);
    FakeConsole console;
    EXPECT_EQ(batch(console, {"-t", "game.tbl", "-o", "out.txt", "rom.nes", "0:8388608"}), 1);
    EXPECT_EQ(console.errors, "tblextract: rom.nes: impossibile leggerlo: errore di input/output\n");
    expect_files_as_they_were();

    FakeConsole dialogue(keys_of("game\rrom\rout\r0\r8388608\r"));
    DialogueResult result = run_dialogue(dialogue);
    EXPECT_EQ(result.outcome, DialogueOutcome::ReadFailed);
    EXPECT_EQ(result.report, "tblextract: rom.nes: impossibile leggerlo: errore di input/output");
    EXPECT_EQ(dialogue.screen.find("Lo script"), std::string::npos) << "no summary";
    expect_files_as_they_were();

    // The editable script reads the image whole first: its first read.
    SetUp();
    fail_memory_reads("rom.nes", 1, EIO);
    FakeConsole editable;
    EXPECT_EQ(batch(editable, {"-e", "-t", "game.tbl", "-o", "out.txt", "rom.nes", "0:3"}), 1);
    EXPECT_EQ(editable.errors, "tblextract: rom.nes: impossibile leggerlo: errore di input/output\n");
    expect_files_as_they_were();
}

// A table whose second read fails is not a shorter table.
TEST_F(Faults, AFailedReadOfTheTableEndsTheRun) {
    std::string big = TABLE;
    while (big.size() < 600 * 1024) big += "43=C\r\n";
    put_memory_file("game.tbl", big);
    fail_memory_reads("game.tbl", 2, EIO);
    FakeConsole console;
    EXPECT_EQ(batch(console, {"-t", "game.tbl", "-o", "out.txt", "rom.nes", "0:9"}), 1);
    EXPECT_EQ(console.errors, "tblextract: game.tbl: impossibile leggerlo: errore di input/output\n");
    expect_files_as_they_were();

    FakeConsole dialogue(keys_of("game\rrom\rout\r0\r9\r"));
    DialogueResult result = run_dialogue(dialogue);
    EXPECT_EQ(result.outcome, DialogueOutcome::ReadFailed);
    EXPECT_EQ(result.report, "tblextract: game.tbl: impossibile leggerlo: errore di input/output");
    EXPECT_EQ(dialogue.screen, "Nome del file TBL:game\n");
    expect_files_as_they_were();
}

// A pointer dump reads its tables' pointers apart from the image it holds (the image first,
// here): a read of them that fails, or pointers that are no longer those the image held, end
// the run instead of dumping strings that the image does not lead to.
TEST_F(Faults, APointerTableReadApartMustBeTheImages) {
    enum class Fault { Changed, Shortened, Failed };
    struct Case {
        Fault fault;
        std::string error;
    };
    const Case cases[] = {
        {Fault::Changed, "tblextract: rom.nes: impossibile leggerlo: il file e' cambiato mentre lo si leggeva\n"},
        {Fault::Shortened, "tblextract: rom.nes: impossibile leggerlo: il file e' finito prima del previsto\n"},
        {Fault::Failed, "tblextract: rom.nes: impossibile leggerlo: errore di input/output\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string image = *memory_file_named("rom.nes");
        // Read 1 holds the image whole, read 2 finds its end, read 3 takes the pointers.
        if (c.fault == Fault::Changed) {
            image[1] = 'Z';
            change_memory_file_at_read("rom.nes", 3, image);
        } else if (c.fault == Fault::Shortened) {
            change_memory_file_at_read("rom.nes", 3, image.substr(0, 1));
        } else {
            fail_memory_reads("rom.nes", 3, EIO);
        }
        FakeConsole console;
        EXPECT_EQ(batch(console, {"-t", "game.tbl", "-o", "out.txt", "rom.nes", "ptr:0:2"}), 1) << c.error;
        EXPECT_EQ(console.errors, c.error);
        expect_files_as_they_were();
    }
    // Unchanged, the same dump goes through.
    SetUp();
    FakeConsole console;
    EXPECT_EQ(batch(console, {"-q", "-t", "game.tbl", "-o", "out.txt", "rom.nes", "ptr:0:2"}), 0) << console.errors;
}

// A seek that fails would decode from the wrong place. (A block among the bytes already read
// needs no seek.)
TEST_F(Faults, AFailedSeekEndsTheRun) {
    fail_memory_seeks("rom.nes", EIO);
    FakeConsole console;
    EXPECT_EQ(batch(console, {"-t", "game.tbl", "-o", "out.txt", "rom.nes", "0:3", "4:5", "4000000:5"}), 1);
    EXPECT_EQ(console.errors,
              "tblextract: rom.nes: impossibile arrivare al byte 4000000 (blocco 4000000:5): errore di input/output\n");
    expect_files_as_they_were();

    FakeConsole dialogue(keys_of("game\rrom\rout\r4\r5\r"));
    DialogueResult result = run_dialogue(dialogue);
    EXPECT_EQ(result.outcome, DialogueOutcome::ReadFailed);
    EXPECT_EQ(result.report, "tblextract: rom.nes: impossibile arrivare al byte 4: errore di input/output");
    expect_files_as_they_were();
}

// A script that cannot be written whole leaves the old one, in both ways of running and
// whether it replaces or adds to it; a new one is not left half-written.
TEST_F(Faults, AFailedWriteLeavesTheOldScript) {
    put_memory_file("append.tbl", TABLE + "?A\r\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string keys;
    };
    const Case cases[] = {
        {{"-t", "game.tbl", "-o", "out.txt", "rom.nes", "0:2000000"}, "game\rrom\rout\r0\r2000000\r"},
        {{"-t", "append.tbl", "-o", "out.txt", "rom.nes", "0:2000000"}, "append\rrom\rout\r0\r2000000\r"},
    };
    for (const Case& c : cases) {
        // The files take about 8.1 MiB; the script needs more room than is left.
        limit_memory_disk(9 * 1024 * 1024, ENOSPC);
        FakeConsole console;
        EXPECT_EQ(batch(console, c.arguments), 1) << c.keys;
        EXPECT_EQ(console.errors, "tblextract: out.txt: impossibile scrivere tutto lo script: disco pieno\n") << c.keys;
        FakeConsole dialogue(keys_of(c.keys));
        DialogueResult result = run_dialogue(dialogue);
        EXPECT_EQ(result.outcome, DialogueOutcome::ScriptNotWritten) << c.keys;
        EXPECT_EQ(result.report, "tblextract: out.txt: impossibile scrivere tutto lo script: disco pieno") << c.keys;
        EXPECT_EQ(memory_file_named("out.txt"), OLD_SCRIPT) << c.keys;
    }
    EXPECT_EQ(memory_file_names(), (std::vector<std::string>{"append.tbl", "game.tbl", "out.txt", "rom.nes"}));
}

// An editor that saves the script while it is put back: whichever read of it the save comes
// before, the new image is that of one version of the script, or there is none and the run
// says why; never bytes of both.
TEST_F(Faults, AScriptSavedDuringTheInsertionIsNeverMixed) {
    // 25,000 strings: a script longer than the reader's buffer, read in pieces.
    constexpr size_t STRINGS = 25000;
    std::string image(3 * STRINGS + 4 * STRINGS, '\x41');
    for (size_t i = 0; i < STRINGS; ++i) {
        size_t target = 3 * STRINGS + 4 * i;
        for (size_t b = 0; b < 3; ++b) image[3 * i + b] = (char)(target >> (8 * b) & 0xFF);
        image[target + 3] = 0;
    }
    put_memory_file("rom.nes", image);
    FakeConsole dump;
    ASSERT_EQ(batch(dump, {"-q", "-t", "game.tbl", "-o", "old.txt", "rom.nes", "ptr:0:25000,size=3"}), 0) << dump.errors;
    std::string old_script = *memory_file_named("old.txt");
    // The first string and the last change: a run that read one of them before the save and
    // the other after it would mix the two versions.
    std::string edited = old_script;
    ASSERT_GT(edited.size(), FILE_BUFFER_SIZE);
    edited.replace(edited.find("AAA<message>"), 12, "BBB<message>");
    edited.replace(edited.rfind("AAA<message>"), 12, "BAB<message>");
    auto insert = [&](FakeConsole& console) {
        CommandLine line = parse_command_line({"--insert", "s.txt", "-t", "game.tbl", "-o", "new.nes", "rom.nes"});
        EXPECT_EQ(line.action, ProgramAction::Insert) << line.error;
        return run_insert(console, line.batch);
    };
    // The new image of each version, when nothing changes while it is read.
    std::vector<std::string> images;
    for (const std::string& version : {old_script, edited}) {
        put_memory_file("s.txt", version);
        FakeConsole console;
        ASSERT_EQ(insert(console), 0) << console.errors;
        images.push_back(*memory_file_named("new.nes"));
    }
    ASSERT_NE(images[0], images[1]);
    // Saved as long as it was, one line longer (an empty line, which changes no text), and
    // with only that line added.
    for (const std::string& saved : {edited, edited + "\n", old_script + "\n"}) {
        size_t refused = 0, told_changed = 0;
        for (int nth = 1; nth <= 100; ++nth) {
            reset_memory_files();
            put_memory_file("game.tbl", TABLE);
            put_memory_file("rom.nes", image);
            put_memory_file("s.txt", old_script);
            change_memory_file_at_read("s.txt", nth, saved);
            FakeConsole console;
            int status = insert(console);
            std::optional<std::string> made = memory_file_named("new.nes");
            if (status == 0) {
                ASSERT_TRUE(made == images[0] || made == images[1]) << nth;
                if (made == images[0] && (saved != old_script + "\n" || refused > 0)) break;  // saved after the last read
                continue;
            }
            ++refused;
            // A save that makes it longer while it is first read is told by that read.
            const std::string changed = "tblextract: s.txt: e' cambiato durante l'inserimento: non e' stato scritto "
                                        "niente; salvalo e riprova\n";
            const std::string grew = "tblextract: s.txt: impossibile leggerlo: il file e' cresciuto mentre lo si leggeva\n";
            EXPECT_TRUE(console.errors == changed || (saved.size() > old_script.size() && console.errors == grew))
                << nth << ": " << console.errors;
            if (console.errors == changed) ++told_changed;
            EXPECT_FALSE(made.has_value()) << nth;
        }
        EXPECT_GT(told_changed, 0u) << saved.size();
    }
}

}  // namespace
