// The extraction from the command line: the same bytes as the dialogue, several blocks into
// one output, and errors that leave every file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

class Batch : public ExampleFolderTest {
protected:
    void SetUp() override {
        ExampleFolderTest::SetUp();
        // The worked example's bytes over and over: long enough for whole windows.
        std::string image;
        while (image.size() < 300) image += read_file(dir + "/demo.nes");
        write_file(dir + "/long.nes", image);
    }

    PipeRun batch(const std::vector<std::string>& arguments) { return run_piped(dir, "", with_arguments(arguments)); }

    struct Counts {
        long chars = 0, sections = 1, messages = 1;
    };

    // The script and the counts the dialogue gives for one block of long.nes.
    std::string dialogue_block(const std::string& start, const std::string& count, Counts& counts) {
        PipeRun run = run_piped(dir, "demo.tbl\nlong.nes\nblock\n" + start + "\n" + count + "\n");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        long chars = 0, sections = 0, messages = 0;
        size_t at = run.out.find("  \xa4 ");
        EXPECT_EQ(std::sscanf(run.out.c_str() + at, "  \xa4 %ld character(s)\n  \xa4 %ld section(s)\n  \xa4 %ld message(s)",
                              &chars, &sections, &messages),
                  3)
            << run.out;
        counts.chars += chars;
        counts.sections += sections - 1;
        counts.messages += messages - 1;
        return read_file(dir + "/block.txt");
    }

    static std::string summary(const std::string& output, const Counts& counts) {
        return "Lo script e' stato estratto in " + output + ": " + std::to_string(counts.chars) + " character(s), " +
               std::to_string(counts.sections) + " section(s), " + std::to_string(counts.messages) + " message(s).\n";
    }
};

// Each block decodes as the dialogue decodes it, one after another, the counts running on.
TEST_F(Batch, BlocksDecodeAsTheDialogueDoes) {
    const std::vector<std::vector<std::string>> runs = {
        {"0:9"},
        {"0:300"},
        {"0:9", "3:4", "5:200", "250:50", "8:1"},
    };
    for (const std::vector<std::string>& blocks : runs) {
        Counts counts;
        std::string expected;
        for (const std::string& block : blocks) {
            size_t colon = block.find(':');
            expected += dialogue_block(block.substr(0, colon), block.substr(colon + 1), counts);
        }
        std::vector<std::string> arguments = {"-t", "demo.tbl", "-o", "script.out", "long.nes"};
        arguments.insert(arguments.end(), blocks.begin(), blocks.end());
        PipeRun run = batch(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(dir + "/script.out"), expected) << blocks.size();
        EXPECT_EQ(run.err, summary("script.out", counts));
    }
}

TEST_F(Batch, RangesAndHexadecimalNameTheSameBlocks) {
    PipeRun by_count = batch({"-t", "demo.tbl", "-q", "-o", "a.out", "long.nes", "16:48", "256:20"});
    PipeRun by_range = batch({"-t", "demo.tbl", "-q", "-o", "b.out", "long.nes", "16-64", "0x100-0x114"});
    PipeRun by_suffix = batch({"--table", "demo.tbl", "--quiet", "--output=c.out", "long.nes", "10h:30h", "100h:14h"});
    for (const PipeRun& run : {by_count, by_range, by_suffix}) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(read_file(dir + "/b.out"), read_file(dir + "/a.out"));
    EXPECT_EQ(read_file(dir + "/c.out"), read_file(dir + "/a.out"));
    EXPECT_FALSE(read_file(dir + "/a.out").empty());
}

// On standard output the script comes alone, byte for byte.
TEST_F(Batch, StandardOutputHoldsTheScriptAlone) {
    PipeRun to_file = batch({"-t", "demo.tbl", "-q", "-o", "file.out", "long.nes", "0:300", "3:9"});
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-t", "demo.tbl", "long.nes", "0:300", "3:9"},
          std::vector<std::string>{"-t", "demo.tbl", "-o", "-", "long.nes", "0:300", "3:9"}}) {
        PipeRun run = batch(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, read_file(dir + "/file.out"));
    }
    EXPECT_EQ(batch({"-t", "demo.tbl", "demo.nes", "0:9"}).out, WORKED_OUTPUT);
}

TEST_F(Batch, AppendingAddsToTheScript) {
    write_file(dir + "/kept.out", "kept|");
    PipeRun run = batch({"-t", "demo.tbl", "-a", "-q", "-o", "kept.out", "demo.nes", "0:9"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/kept.out"), "kept|" + WORKED_OUTPUT);
    // The table's ?A does the same.
    write_file(dir + "/append.tbl", read_file(dir + "/demo.tbl") + "?A\r\n");
    run = batch({"-t", "append.tbl", "-q", "-o", "kept.out", "demo.nes", "0:9"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/kept.out"), "kept|" + WORKED_OUTPUT + WORKED_OUTPUT);
    // Without either, the script is replaced, also when a run that was killed left its new
    // file beside the output.
    write_file(dir + "/.kept.out.tblextract-0", "left over");
    run = batch({"-t", "demo.tbl", "-q", "-o", "kept.out", "demo.nes", "0:9"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/kept.out"), WORKED_OUTPUT);
    EXPECT_EQ(read_file(dir + "/.kept.out.tblextract-0"), "left over");
}

// An error says what and why, and leaves every file as it was: no output made or changed,
// no file left beside it.
TEST_F(Batch, ErrorsLeaveEveryFileAsItWas) {
    write_file(dir + "/empty.tbl", "L:0A\r\nzz\r\n");
    write_file(dir + "/kept.out", "kept");
    write_file(dir + "/rom.out", read_file(dir + "/demo.nes"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-t", "missing.tbl", "-o", "kept.out", "demo.nes", "0:9"}, 1, "tblextract: missing.tbl: non esiste\n"},
        {{"-t", "demo.tbl", "-o", "kept.out", "missing.nes", "0:9"}, 1, "tblextract: missing.nes: non esiste\n"},
        {{"-t", "demo.tbl", "-o", "kept.out", "demo.nes", "0:9", "9x"}, 2,
         "tblextract: blocco non valido: 9x (INIZIO:QUANTI o INIZIO-FINE)\n"
         "Prova 'tblextract --help' per sapere come si usa.\n"},
        {{"-t", "demo.tbl", "-o", "rom.out", "rom.out", "0:9"}, 1,
         "tblextract: rom.out: sovrascriverebbe il file da estrarre rom.out\n"},
        {{"-t", "demo.tbl", "-o", "demo.tbl", "demo.nes", "0:9"}, 1,
         "tblextract: demo.tbl: sovrascriverebbe il file TBL demo.tbl\n"},
        {{"-t", "empty.tbl", "-o", "kept.out", "demo.nes", "0:9"}, 1,
         "tblextract: empty.tbl:2: Impossibile interpretare \"zz\".\ntblextract: empty.tbl: Non contiene niente!\n"},
        {{"-t", "demo.tbl", "-o", "kept.out", "demo.nes", "0:9", "9:1"}, 1,
         "tblextract: blocco 9:1: inizia oltre l'ultimo byte di demo.nes (9 byte)\n"},
        {{"-t", "demo.tbl", "-a", "-o", "kept.out", "demo.nes", "0:9", "12-20"}, 1,
         "tblextract: blocco 12-20: inizia oltre l'ultimo byte di demo.nes (9 byte)\n"},
        {{"-t", "demo.tbl", "-o", "new.out", "demo.nes", "20:1"}, 1,
         "tblextract: blocco 20:1: inizia oltre l'ultimo byte di demo.nes (9 byte)\n"},
        {{"-t", "demo.tbl", "-o", "folder/", "demo.nes", "0:9"}, 1, "tblextract: folder/: e' una cartella, non un file\n"},
    };
    // The editable script reads its image while the table is loaded: the same errors, in the
    // same order (-a does not go with it).
    for (bool editable : {false, true})
        for (const Case& c : cases) {
            std::vector<std::string> arguments = c.arguments;
            if (editable && std::find(arguments.begin(), arguments.end(), "-a") != arguments.end()) continue;
            if (editable) arguments.insert(arguments.begin(), "-e");
            PipeRun run = batch(arguments);
            EXPECT_EQ(run.status, c.status) << c.err << editable;
            EXPECT_EQ(run.err, c.err) << editable;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(read_file(dir + "/kept.out"), "kept") << c.err;
            EXPECT_EQ(read_file(dir + "/rom.out"), read_file(dir + "/demo.nes"));
            EXPECT_FALSE(fs::exists(dir + "/new.out")) << c.err;
        }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 6u) << "a file was left beside the output";
}

// A block that runs past the image's end decodes what is there, with the dialogue's note.
TEST_F(Batch, ABlockPastTheEndIsDecodedAsFarAsItGoes) {
    PipeRun run = batch({"-t", "demo.tbl", "-q", "demo.nes", "7:5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\r\n\r\n<FF>");
    EXPECT_EQ(run.err, "tblextract: nota: demo.nes finisce prima della fine del blocco: si estraggono 2 byte invece di 5.\n");
}

// The inputs on which the program once wrote a wrong script: each gives the script it must.
TEST_F(Batch, TheCasesOnceWrongGiveTheirScripts) {
    const std::vector<std::string> cases = {"window-decoder-extra-letter"};
    for (const std::string& name : cases) {
        std::string from = std::string(CASES_DIR) + "/" + name;
        for (const char* file : {"table.tbl", "image.bin"}) write_file(dir + "/" + file, read_file(from + "/" + file));
        std::string size = std::to_string(read_file(from + "/image.bin").size());
        PipeRun run = batch({"-q", "-t", "table.tbl", "-o", "out.txt", "image.bin", "0:" + size});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(read_file(dir + "/out.txt") == read_file(from + "/expected.txt")) << name;
    }
}

// The README's Makefile rule decodes its blocks of the example in one command: the worked
// run, cut in three.
TEST_F(Batch, TheReadmeMakefileRuleWorks) {
    if (getenv("TBLEXTRACT_WINDOWS_EXE") != nullptr) GTEST_SKIP() << "runs this system's program";
    std::string readme = read_file(std::string(README_PATH));
    size_t start = readme.find("```make\n");
    ASSERT_NE(start, std::string::npos);
    start += 8;
    write_file(dir + "/Makefile", readme.substr(start, readme.find("```", start) - start));
    std::string command = "make -s -C '" + dir + "' TBLEXTRACT='" + TBLEXTRACT_BIN + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/script.txt"), WORKED_OUTPUT);
}

// The Windows program's batch run gives the bytes of this system's, on standard output
// (binary mode: no LF turned into CR LF) and in a file. Runs only under Wine.
TEST_F(Batch, TheWindowsProgramWritesTheSameBytes) {
    const char* windows_program = getenv("TBLEXTRACT_WINDOWS_EXE");
    if (windows_program == nullptr) GTEST_SKIP() << "needs the Windows program under Wine";
    std::string windows = windows_program;
    unsetenv("TBLEXTRACT_WINDOWS_EXE");
    PipeRun native = batch({"-t", "demo.tbl", "long.nes", "0:300", "0x10-0x40"});
    PipeRun native_file = batch({"-t", "demo.tbl", "-o", "native.out", "long.nes", "0:300", "0x10-0x40"});
    setenv("TBLEXTRACT_WINDOWS_EXE", windows.c_str(), 1);
    PipeRun run = batch({"-t", "demo.tbl", "long.nes", "0:300", "0x10-0x40"});
    PipeRun to_file = batch({"-t", "demo.tbl", "-o", "windows.out", "long.nes", "0:300", "0x10-0x40"});
    EXPECT_EQ(native.status, 0);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, native.out);
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(read_file(dir + "/windows.out"), read_file(dir + "/native.out"));
    EXPECT_EQ(to_file.err.substr(to_file.err.find(':')), native_file.err.substr(native_file.err.find(':')));
}

}  // namespace
