// The program driven through a pipe, as a script drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using Pipe = ExampleFolderTest;

// The same five answers are sent with LF, CRLF and CR line ends: a table name, two empty answers
// that take the default names, offset 0 and count 9. One screen is expected for all three, so CRLF
// must count as a single Enter; taken as two, the second would answer the next prompt with
// nothing.
TEST_F(Pipe, WorkedRunWritesExactlyTheDialogue) {
    for (const char* input : {"demo\n\n\n0\n9\n", "demo\r\n\r\n\r\n0\r\n9\r\n", "demo\r\r\r0\r9\r"}) {
        PipeRun run = run_piped(dir, input);
        EXPECT_EQ(run.out, WORKED_SCREEN) << input;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        // From the second pass on, demo.txt is already there, so this also holds the program to
        // replacing an old output rather than adding to it.
        EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    }
}

// A NUL is a key like any other: in a name it ends the name, and the keys go on.
TEST_F(Pipe, ANulKeyIsNotTheEndOfTheKeys) {
    // The length is passed because a string built from the bare literal would stop at the NUL.
    PipeRun run = run_piped(dir, std::string("demo\0xyz\n\n\n0\n9\n", 16));
    EXPECT_EQ(run.status, 0) << run.err;
    // These 26 bytes are the 18 of the prompt and the 8 keys after it: the NUL and what follows it
    // are echoed, though the name used is just demo.
    EXPECT_NE(run.out.find(std::string("Nome del file TBL:demo\0xyz\n", 26)), std::string::npos);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
}

// When the keys run out the answer cannot be completed: one line on standard error, status 1.
TEST_F(Pipe, EndOfInputEndsTheDialogueWithStatusOne) {
    struct Case {
        const char* input;
        const char* out;
    };
    // The keys stop before the first answer, inside a name, between prompts and inside a number.
    // What was typed is still echoed, and 12 without an Enter is not taken as a finished count.
    const Case cases[] = {
        {"", "Nome del file TBL:"},
        {"dem", "Nome del file TBL:dem"},
        {"demo\n", "Nome del file TBL:demo\nFile da estrarre il testo:"},
        {"demo\n\n\n", "Nome del file TBL:demo\nFile da estrarre il testo:\nFile in cui esportare il testo:\n"
                       "\nIndirizzo del blocco iniziale:"},
        {"demo\n\n\n0\n12", "Nome del file TBL:demo\nFile da estrarre il testo:\nFile in cui esportare il testo:\n"
                            "\nIndirizzo del blocco iniziale:0\nNumero di byte da estrarre:12"},
    };
    for (const Case& c : cases) {
        PipeRun run = run_piped(dir, c.input);
        EXPECT_EQ(run.out, c.out) << c.input;
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.err, "tblextract: fine dell'input prima della fine del dialogo.\n") << c.input;
    }
}

// A table without entries is closed before the next is asked for: many of them in a row
// never run the program out of descriptors.
TEST_F(Pipe, TablesWithoutEntriesAreClosed) {
    write_file(dir + "/empty.tbl", "L:0A\r\n");
    std::string input;
    // Each of these answers leads back to the table prompt, so the 40 tables are opened one after
    // another before demo is reached. With a limit of 16, keeping even one descriptor per table
    // would make a later open fail.
    for (int i = 0; i < 40; ++i) input += "empty\n";
    PipeRun run = run_piped(dir, input + "demo\n\n\n0\n9\n", with_open_files_limit(16));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("Impossibile aprire"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
}

struct NamingCase {
    std::string tbl_file, image_file;  // files made in the folder
    std::string input;
    std::string output_file;  // where the script must land
};

TEST_F(Pipe, DefaultNamesAndExtensions) {
    // An empty image name takes the table's stem with .nes, and an empty output name takes the
    // image's stem, so rom.bin gives rom.txt. The output's extension always becomes .txt, as
    // script.doc and out. show. In the last case the missing image is asked for again, and the
    // empty answer that follows still gets the default from the table's name.
    const NamingCase cases[] = {
        {"game.tbl", "game.nes", "game\n\n\n0\n9\n", "game.txt"},
        {"game.tbl", "rom.bin", "game\nrom.bin\n\n0\n9\n", "rom.txt"},
        {"game.tbl", "game.nes", "game\n\nscript.doc\n0\n9\n", "script.txt"},
        {"game.tbl", "game.nes", "game\n\nscript\n0\n9\n", "script.txt"},
        {"game.tbl", "rom.nes", "game.tbl\nrom\nout.\n0\n9\n", "out.txt"},
        {std::string(30, 'n') + ".tbl", std::string(30, 'n') + ".nes", std::string(30, 'n') + "\nmissing\n\n\n0\n9\n",
         std::string(30, 'n') + ".txt"},
    };
    for (const NamingCase& c : cases) {
        // A folder for each case keeps a script.txt left by one case from passing for the output
        // of another.
        std::string sub = make_scratch_dir();
        write_file(sub + "/" + c.tbl_file, read_file(dir + "/demo.tbl"));
        write_file(sub + "/" + c.image_file, read_file(dir + "/demo.nes"));
        PipeRun run = run_piped(sub, c.input);
        EXPECT_EQ(run.status, 0) << c.input << run.out;
        ASSERT_TRUE(std::filesystem::exists(sub + "/" + c.output_file)) << c.input << run.out;
        EXPECT_EQ(read_file(sub + "/" + c.output_file), WORKED_OUTPUT);
        EXPECT_NE(run.out.find("estratto in " + c.output_file + ".\n"), std::string::npos) << run.out;
        remove_scratch_dir(sub);
    }
}

// An output name that reaches an input file is refused, so that no input is ever emptied.
TEST_F(Pipe, OutputNamesThatReachAnInputAreRefused) {
    write_file(dir + "/t.txt", read_file(dir + "/demo.tbl"));
    write_file(dir + "/rom.txt", read_file(dir + "/demo.nes"));
    // The link has a name of its own but leads to the image, so comparing names would not be
    // enough to refuse it.
    std::filesystem::create_symlink("rom.txt", dir + "/alias.txt");
    // After the two inputs, the empty answer defaults to rom.txt, the image itself; t gains .txt
    // and reaches the table; alias reaches the image through the link; out is accepted.
    PipeRun run = run_piped(dir, "t.txt\nrom.txt\n\nt\nalias\nout\n0\n9\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("File in cui esportare il testo:\nImpossibile aprire rom.txt.\n\n"
                           "File in cui esportare il testo:t\nImpossibile aprire t.txt.\n\n"
                           "File in cui esportare il testo:alias\nImpossibile aprire alias.txt.\n\n"
                           "File in cui esportare il testo:out\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_file(dir + "/rom.txt"), read_file(dir + "/demo.nes"));
    EXPECT_EQ(read_file(dir + "/t.txt"), read_file(dir + "/demo.tbl"));
    EXPECT_EQ(read_file(dir + "/out.txt"), WORKED_OUTPUT);
}

struct ExtractionCase {
    const char* what;
    std::string table;
    std::string image;
    // The keys carry their own Enter, except for the two extreme offsets. There the prompt has to
    // end by itself after the last digit, or the 9 would join the offset and the count would find
    // no keys.
    std::string offset_keys, count_keys;  // typed at the two number prompts
    std::string output;
    // Sections and messages start at 1, even for an empty extraction. A message code raises both
    // and a section code only sections: A, line, A, section, A, message gives "3 3 2".
    std::string counts;  // characters, sections, messages
};

const std::string WORKED_TABLE = "41=A\r\n42=B\r\n8140=ka\r\np:F0=name\r\nL:0A\r\nM:00\r\n?B:1\r\n";
const std::string WORKED_IMAGE("\x41\x42\x0A\x81\x40\xF0\x05\x00\xFF", 9);

// Offsets 10h and 1a are 16 and 26, the lengths of the filler before the wanted bytes. Blocks are
// cut at the image's end, and a code must lie wholly inside the block: with M:FF00 and count 2, FF
// is left alone and written as <FF>. Some literals are split because a hex escape would swallow a
// following A as another digit.
const ExtractionCase extraction_cases[] = {
    {"the worked run", WORKED_TABLE, WORKED_IMAGE, "0\n", "9\n", WORKED_OUTPUT, "4 2 2"},
    {"break style 0", "41=A\r\nL:0A\r\nS:0B\r\nM:0C\r\n", "A\x0A" "A\x0B" "A\x0C", "0\n", "6\n",
     "A\r\nA\r\n\\\r\nA\r\n\r\n", "3 3 2"},
    {"break style 2", "41=A\r\nL:0A\r\nS:0B\r\nM:0C\r\n?B:2\r\n", "A\x0A" "A\x0B" "A\x0C", "0\n", "6\n",
     "A A\\A\r\n", "3 3 2"},
    {"an offset in hexadecimal", "41=a\r\n42=b\r\n", std::string(16, 'A') + "BA", "10h\n", "9\n", "ba", "2 1 1"},
    {"an offset by a letter digit", "41=a\r\n42=b\r\n", std::string(26, 'A') + "B", "1a\n", "1\n", "b", "1 1 1"},
    {"a negative offset starts at the first byte", "41=a\r\n42=b\r\n", "BA", "-1\n", "9\n", "ba", "2 1 1"},
    {"the smallest offset", "41=a\r\n42=b\r\n", "BA", "-2147483648", "9\n", "ba", "2 1 1"},
    {"an offset past the image", "41=a\r\n", "AA", "2147483647", "9\n", "", "0 1 1"},
    {"a negative count", "41=a\r\n", "AA", "0\n", "-1\n", "", "0 1 1"},
    {"the largest count in hexadecimal", "41=a\r\n", "AA", "0\n", "7fffffffh\n", "aa", "2 1 1"},
    {"unmatched bytes as themselves", "?2\r\n41=a\r\n", "A\x01\x0D" "A", "0\n", "4\n", "a\x01\x0D" "a", "2 1 1"},
    {"unmatched bytes dropped", "?0\r\n41=a\r\n", "A\x01\x0D" "A", "0\n", "4\n", "aa", "2 1 1"},
    {"a text counted short", "41=\xA4\xA2\r\n", "AA", "0\n", "2\n", "\xA4\xA2\xA4\xA2", "2 1 1"},
    {"a pair code cut by the block", "M:FF00\r\n41=a\r\n", std::string("A\xFF\x00", 3), "0\n", "2\n", "a<FF>", "1 1 1"},
    {"a pair code inside the block", "M:FF00\r\n41=a\r\n", std::string("A\xFF\x00", 3), "0\n", "3\n", "a\r\n\r\n",
     "1 2 2"},
};

TEST_F(Pipe, ExtractionThroughTheWholeProgram) {
    for (const ExtractionCase& c : extraction_cases) {
        write_file(dir + "/case.tbl", c.table);
        write_file(dir + "/case.nes", c.image);
        PipeRun run = run_piped(dir, "case\n\n\n" + c.offset_keys + c.count_keys);
        EXPECT_EQ(run.status, 0) << c.what << run.err;
        EXPECT_EQ(read_file(dir + "/case.txt"), c.output) << c.what;
        // "4 2 2" is cut at its first space into "4" and "2 2", then the rest is cut the same way.
        std::string chars = c.counts.substr(0, c.counts.find(' '));
        std::string rest = c.counts.substr(c.counts.find(' ') + 1);
        std::string sections = rest.substr(0, rest.find(' '));
        std::string messages = rest.substr(rest.find(' ') + 1);
        std::string summary = "\nLo script \xe8 stato estratto in case.txt.\n  \xa4 " + chars + " character(s)\n  \xa4 " +
                              sections + " section(s)\n  \xa4 " + messages + " message(s)";
        // Only the tail of the screen is compared, so nothing may follow the summary. The min
        // keeps substr from throwing when the output is shorter than the summary; the comparison
        // then simply fails.
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), summary.size())), summary) << c.what;
    }
}

}  // namespace
