// Large and odd inputs through the whole program, and an output that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <string>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using HostileInput = ExampleFolderTest;

const std::string SUMMARY_HEAD = "\nLo script \xe8 stato estratto in ";

// A line of up to 64 KiB is a text, or is shown whole when it fits no form; a longer one is
// rejected without being kept, and shown cut.
TEST_F(HostileInput, LongLinesAreTextsUpTo64KiB) {
    std::string text(64 * 1024 - 3, 't');
    std::string bad(2000, 'b');
    write_file(dir + "/long.tbl", "41=" + text + "\r\n42=" + text + "u\r\nx" + text + "\r\nx" + bad + "\r\n");
    write_file(dir + "/long.nes", "ABA");
    PipeRun run = run_piped(dir, "long\n\n\n0\n3\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\nImpossibile interpretare \"42=" + text.substr(0, 197) + "...\".\n"
                           "Impossibile interpretare \"x" + text + "\".\n"
                           "Impossibile interpretare \"x" + bad + "\".\n\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir + "/long.txt"), text + "<42>" + text);
    // On standard error, in batch mode, every long line is cut.
    PipeRun batch = run_piped(dir, "", with_arguments({"-t", "long.tbl", "long.nes", "0:1"}));
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.err, "tblextract: long.tbl:2: Impossibile interpretare \"42=" + text.substr(0, 197) + "...\".\n"
                         "tblextract: long.tbl:3: Impossibile interpretare \"x" + text.substr(0, 199) + "...\".\n"
                         "tblextract: long.tbl:4: Impossibile interpretare \"x" + bad.substr(0, 199) + "...\".\n");
}

TEST_F(HostileInput, SeventyThousandLines) {
    std::string table;
    for (int i = 0; i < 70000; ++i) table += "8140=k" + std::to_string(i) + "\r\n";
    write_file(dir + "/many.tbl", table);
    write_file(dir + "/many.nes", "\x81\x40");
    PipeRun run = run_piped(dir, "many\n\n\n0\n2\n");
    EXPECT_EQ(run.status, 0);
    // The latest of equal entries wins.
    EXPECT_EQ(read_file(dir + "/many.txt"), "k69999");
}

TEST_F(HostileInput, DirectoriesCannotBeOpenedAsFiles) {
    std::filesystem::create_directory(dir + "/folder.tbl");
    std::filesystem::create_directory(dir + "/folder.nes");
    std::filesystem::create_directory(dir + "/folder.txt");
    PipeRun run = run_piped(dir, "folder\ndemo\nfolder\n\nfolder\ndemo\n0\n9\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Nome del file TBL:folder\nImpossibile aprire folder.tbl.\n\nNome del file TBL:demo\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("File da estrarre il testo:folder\nImpossibile aprire folder.nes.\n\n"), std::string::npos);
    EXPECT_NE(run.out.find("File in cui esportare il testo:folder\nImpossibile aprire folder.txt.\n\n"
                           "File in cui esportare il testo:demo\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
}

TEST_F(HostileInput, AnEmptyImage) {
    write_file(dir + "/empty.nes", "");
    PipeRun run = run_piped(dir, "demo\nempty\n\n0\n9\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir + "/empty.txt"), "");
    EXPECT_NE(run.out.find("  \xa4 0 character(s)\n  \xa4 1 section(s)\n  \xa4 1 message(s)"), std::string::npos);
}

// The signed 32-bit limits, typed in decimal (ten digits end the entry) and in hexadecimal.
TEST_F(HostileInput, OffsetsAndCountsAtTheLimits) {
    struct Case {
        std::string offset, count, output;
    };
    const Case cases[] = {
        {"2147483647", "9\n", ""},
        {"7fffffffh\n", "9\n", ""},
        {"-2147483648", "9\n", WORKED_OUTPUT},    // a negative offset leaves the image at its start
        {"-80000000h\n", "9\n", WORKED_OUTPUT},
        {"80000000h\n", "9\n", WORKED_OUTPUT},
        {"0\n", "2147483647", WORKED_OUTPUT},
        {"0\n", "7FFFFFFFh\n", WORKED_OUTPUT},
        {"0\n", "-2147483648", ""},
        {"0\n", "80000000h\n", ""},
    };
    for (const Case& c : cases) {
        PipeRun run = run_piped(dir, "demo\n\n\n" + c.offset + c.count);
        EXPECT_EQ(run.status, 0) << c.offset << " " << c.count;
        EXPECT_EQ(read_file(dir + "/demo.txt"), c.output) << c.offset << " " << c.count;
        EXPECT_NE(run.out.find(SUMMARY_HEAD + "demo.txt."), std::string::npos);
    }
}

// A script that cannot be written is not reported as extracted.
TEST_F(HostileInput, AFullDiskEndsTheRunWithoutTheSummary) {
    // As root, a device of its own: a program that wrongly replaced what the link leads to
    // must not take the system's /dev/full with it.
    std::string device = "/dev/full";
    if (geteuid() == 0 && getenv("TBLEXTRACT_WINDOWS_EXE") == nullptr) {
        device = dir + "/full-device";
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    std::filesystem::create_symlink(device, dir + "/full.txt");
    PipeRun run = run_piped(dir, "demo\n\nfull\n0\n9\n");
    EXPECT_EQ(run.status, 1);
    // Windows knows no such device: there the link is a file it may not replace.
    std::string reason = getenv("TBLEXTRACT_WINDOWS_EXE") != nullptr ? "permesso negato" : "disco pieno";
    EXPECT_EQ(run.err, "tblextract: full.txt: impossibile scrivere tutto lo script: " + reason + "\n");
    EXPECT_EQ(run.out.find(SUMMARY_HEAD), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Numero di byte da estrarre:9\n"), std::string::npos);
}

}  // namespace
