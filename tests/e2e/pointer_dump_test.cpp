// Dumping by pointer tables from the command line: every option of a table with a known
// layout, the strings' texts and their labels, in the editable script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/images.h"
#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using namespace std::string_literals;

const std::string LETTERS_TABLE = letters_table();

class PointerDump : public ExampleFolderTest {
protected:
    void SetUp() override {
        ExampleFolderTest::SetUp();
        write_file(dir + "/letters.tbl", LETTERS_TABLE);
    }

    // The script's lines after its heading (format, table and its CRC, image, size, CRC).
    struct Dump {
        int status;
        std::string body;
        std::string err;
    };
    Dump dump(const std::string& image, const std::vector<std::string>& items, std::vector<std::string> options = {}) {
        write_file(dir + "/game.bin", image);
        std::vector<std::string> arguments = {"-q", "-t", "letters.tbl"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("game.bin");
        arguments.insert(arguments.end(), items.begin(), items.end());
        PipeRun run = run_piped(dir, "", with_arguments(arguments));
        std::string body = run.out;
        for (int line = 0; line < 6 && !body.empty(); ++line) body.erase(0, body.find('\n') + 1);
        return {run.status, body, run.err};
    }
};

TEST_F(PointerDump, EveryLayoutLeadsToItsStrings) {
    struct Case {
        const char* what;
        std::string image;
        std::string table;
        std::string strings;  // the lines after #pointers
    };
    // A hundred pointers to one string: its heading is longer than it is gathered in at once.
    std::string hundred_pointers, hundred_refs;
    for (int i = 0; i < 100; ++i) {
        hundred_pointers += le16(0x100);
        hundred_refs += " 0:" + std::to_string(i);
    }
    const Case cases[] = {
        {"a hundred pointers to one string", Image(0x110).put(0, hundred_pointers).put(0x100, "AB\0"s).bytes, "ptr:0:100",
         "#string 0x100 3" + hundred_refs + "\nAB<message>\n\n"},
        {"NES: 2 bytes, a delta for the bank at 0x10",
         Image(0x40).put(0x10, le16(0x8020) + le16(0x8026)).put(0x30, "HELLO\0WORLD\0"s).bytes, "ptr:0x10:2,delta=-0x7FF0",
         "#string 0x30 6 0:0\nHELLO<message>\n\n#string 0x36 6 0:1\nWORLD<message>\n\n"},
        {"big-endian, with a byte between the pointers",
         Image(0x40).put(0, be16(0x20) + "x" + be16(0x23)).put(0x20, "AB\0CD\0"s).bytes, "ptr:0:2,be,stride=3",
         "#string 0x20 3 0:0\nAB<message>\n\n#string 0x23 3 0:1\nCD<message>\n\n"},
        {"LoROM with a copier header",
         Image(0x8300).put(0x200, le24(0x808010) + le24(0x818000)).put(0x210, "AB\0"s).put(0x8200, "CD\0"s).bytes,
         "ptr:0x200:2,size=3,lorom,header=0x200", "#string 0x210 3 0:0\nAB<message>\n\n#string 0x8200 3 0:1\nCD<message>\n\n"},
        {"LoROM, two bytes in a given bank", Image(0x9100).put(0, le16(0x9000)).put(0x9000, "AB\0"s).bytes,
         "ptr:0:1,lorom,bank=81", "#string 0x9000 3 0:0\nAB<message>\n\n"},
        {"HiROM, a mirror bank", Image(0x40).put(0, le24(0xC00020) + le24(0x400023)).put(0x20, "AB\0CD\0"s).bytes,
         "ptr:0:2,size=3,hirom", "#string 0x20 3 0:0\nAB<message>\n\n#string 0x23 3 0:1\nCD<message>\n\n"},
        {"GBA: 4 bytes", Image(0x40).put(0, le32(0x08000020)).put(0x20, "AB\0"s).bytes, "ptr:0:1,size=4,delta=-0x8000000",
         "#string 0x20 3 0:0\nAB<message>\n\n"},
        {"relative to the pointer", Image(0x40).put(0x10, le16(0x10) + le16(0x11)).put(0x20, "AB\0CD\0"s).bytes,
         "ptr:0x10:2,relative", "#string 0x20 3 0:0\nAB<message>\n\n#string 0x23 3 0:1\nCD<message>\n\n"},
        {"until the next string", Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "ABCD\0"s).bytes,
         "ptr:0:2,until=next", "#string 0x20 2 0:0\nAB\n#string 0x22 3 0:1\nCD<message>\n\n"},
        {"a fixed length", Image(0x40).put(0, le16(0x20) + le16(0x24)).put(0x20, "ABCDEFGH").bytes, "ptr:0:2,until=fixed:3",
         "#string 0x20 3 0:0\nABC\n#string 0x24 3 0:1\nEFG\n"},
        {"no message code in reach: max", Image(0x40).put(0, le16(0x20)).put(0x20, "ABCDEFGH").bytes, "ptr:0:1,max=5",
         "#string 0x20 5 0:0\nABCDE\n"},
        {"no message code before the image's end (and an F in the offset)", Image(0x33).put(0, le16(0x2F)).put(0x2F, "ABCD").bytes,
         "ptr:0:1", "#string 0x2F 4 0:0\nABCD\n"},
        {"shared and out of order", Image(0x40).put(0, le16(0x23) + le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0"s).bytes,
         "ptr:0:3", "#string 0x23 3 0:0 0:2\nCD<message>\n\n#string 0x20 3 0:1\nAB<message>\n\n"},
        {"a pointer inside a string, and one inside a pair",
         Image(0x40).put(0, le16(0x20) + le16(0x22) + le16(0x24)).put(0x20, "ABC\x81\x42\0"s).bytes, "ptr:0:3",
         "#string 0x20 6 0:0\nAB<@0:1>C<$81><@0:2><$42><message>\n\n"},
        {"a lead byte that ends a string with a marker, and pairs with the byte after it",
         Image(0x40).put(0, le16(0x20) + le16(0x21)).put(0x20, "ABC\x81\x42").bytes, "ptr:0:2,until=fixed:3",
         "#string 0x20 4 0:0\nA<@0:1>BC<$81>\n"},
        {"a parameter", Image(0x40).put(0, le16(0x20)).put(0x20, "\xF0\x07" "A\0"s).bytes, "ptr:0:1",
         "#string 0x20 4 0:0\n<name 07>A<message>\n\n"},
    };
    for (const Case& c : cases) {
        Dump got = dump(c.image, {c.table});
        EXPECT_EQ(got.status, 0) << c.what << got.err;
        EXPECT_EQ(got.err, "") << c.what;
        EXPECT_EQ(got.body.substr(got.body.find('\n') + 1), c.strings) << c.what;
        EXPECT_EQ(got.body.rfind("#pointers 0 ptr:", 0), 0u) << c.what;
    }
}

// A message code that is the second byte of a pair does not end a string, in strings longer
// than the windows they are searched in.
TEST_F(PointerDump, AMessageCodeTakenByAPairIsNoEnd) {
    write_file(dir + "/pair.tbl", letters_table("8100=q\r\n"));
    const std::string text = std::string(70, 'A') + "\x81\x00"s + std::string(10, 'B') + "\x81\x42\0"s;
    write_file(dir + "/game.bin", Image(0x100).put(0, le16(0x20)).put(0x20, text).bytes);
    PipeRun run = run_piped(dir, "", with_arguments({"-q", "-t", "pair.tbl", "game.bin", "ptr:0:1"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n#string 0x20 85 0:0\n" + std::string(70, 'A') + "q" + std::string(10, 'B') + "kb<message>\n"),
              std::string::npos)
        << run.out;
}

// A message code of two bytes ends a string only where both stand, in strings longer than
// the windows they are searched in.
TEST_F(PointerDump, AMessageCodeOfTwoBytesEndsTheString) {
    std::string table = LETTERS_TABLE;
    table.replace(table.find("M:00"), 4, "M:FF00");
    write_file(dir + "/pair.tbl", table);
    const std::string first = std::string(70, 'A') + "\xFF" "B" + std::string(70, 'C') + "\xFF\x00"s;
    const std::string second = std::string(100, 'D') + "\xFF\x00"s;
    write_file(dir + "/game.bin", Image(0x200).put(0, le16(0x20) + le16(0xB0)).put(0x20, first + second).bytes);
    PipeRun run = run_piped(dir, "", with_arguments({"-q", "-t", "pair.tbl", "game.bin", "ptr:0:2"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n#string 0x20 144 0:0\n" + std::string(70, 'A') + "<$FF>B" + std::string(70, 'C') +
                           "<message>\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n#string 0xB0 102 0:1\n" + std::string(100, 'D') + "<message>\n"), std::string::npos)
        << run.out;
}

// The CRC of the bytes, as zip computes it, in upper-case hexadecimal.
std::string zip_crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08X", ~crc);
    return text;
}

// A small image, and one that is read in several pieces: the CRC is of every byte.
TEST_F(PointerDump, TheHeadingNamesTheImageAndTheTablesInFull) {
    for (size_t size : {size_t{0x30}, size_t{0x150003}}) {
        std::string image = Image(size).put(0, le16(0x2A)).put(0x2A, "A"s).bytes;
        for (size_t i = 0x30; i < size; ++i) image[i] = (char)(i * 131 + (i >> 19));
        write_file(dir + "/my game.bin", image);
        PipeRun run = run_piped(dir, "", with_arguments({"-t", "letters.tbl", "my game.bin", "ptr:0:1,max=9"}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(size == 0x30 ? "\n#string 0x2A 6 0:0\n" : "\n#string 0x2A 9 0:0\n"), std::string::npos)
            << size;
        EXPECT_EQ(run.out.substr(0, run.out.find("#string")),
                  "#tblextract-script 2\n#table letters.tbl\n#table-crc32 " + zip_crc32(read_file(dir + "/letters.tbl")) +
                      "\n#image my game.bin\n#image-size " + std::to_string(size) +
                      "\n#image-crc32 " + zip_crc32(image) +
                      "\n#pointers 0 ptr:0x0:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message,max=9\n");
    }
}

// Pointers that lead outside the image are kept as they are, with a note; a table none of
// whose pointers lead inside is surely mapped wrong.
TEST_F(PointerDump, PointersOutsideTheImage) {
    // The first offset past the image's last byte is outside it.
    std::string image = Image(0x30).put(0, le16(0x20) + le16(0x30)).put(0x20, "AB\0"s).bytes;
    Dump got = dump(image, {"ptr:0:2"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "tblextract: nota: il puntatore 0:1 (valore 0x30) porta fuori dall'immagine: resta com'e'.\n");
    EXPECT_NE(got.body.find("#unmapped 0:1 0x30\n#string 0x20 3 0:0\n"), std::string::npos) << got.body;

    write_file(dir + "/kept.txt", "kept");
    Dump none = dump(image, {"ptr:0:2,delta=0x1000"}, {"-o", "kept.txt"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("tblextract: ptr:0x0:2,size=2,le,stride=2,plain,delta=0x1000,header=0x0,until=message: nessun "
                            "puntatore porta dentro l'immagine"),
              std::string::npos)
        << none.err;
    EXPECT_EQ(read_file(dir + "/kept.txt"), "kept");
}

// Blocks and tables in one run, in the order given; a string that two tables lead to is
// written once, where its first pointer's table stands.
TEST_F(PointerDump, BlocksAndSeveralTablesInOneRun) {
    std::string image = Image(0x30).put(0, le16(0x20) + le16(0x23)).put(0x10, le16(0x23)).put(0x20, "AB\0CD\0"s).bytes;
    Dump got = dump(image, {"0x20:3", "ptr:0:2", "ptr:0x10:1"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.body,
              "#block 0x20-0x23\nAB<message>\n\n"
              "#pointers 0 ptr:0x0:2,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message\n"
              "#string 0x20 3 0:0\nAB<message>\n\n#string 0x23 3 0:1 1:0\nCD<message>\n\n"
              "#pointers 1 ptr:0x10:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message\n");
}

TEST_F(PointerDump, TheOriginalKeptAboveAndWhatDoesNotGo) {
    std::string image = Image(0x30).put(0, le16(0x20)).put(0x20, "A\x0A" "B\0"s).bytes;
    Dump kept = dump(image, {"ptr:0:1"}, {"--keep-original"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.body.find("#string 0x20 4 0:0\n//A<line>\n//B<message>\nA<line>\nB<message>\n\n"), std::string::npos)
        << kept.body;
    // The editable script is never added to, and needs a message code to end a string.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-a"}, std::vector<std::string>{"-e", "-a"}}) {
        Dump appended = dump(image, {"ptr:0:1"}, options);
        EXPECT_EQ(appended.status, 2);
        EXPECT_EQ(appended.err.substr(0, appended.err.find('\n')),
                  "tblextract: -a non va con lo script modificabile (-e, o una tabella di puntatori)");
    }
    write_file(dir + "/nomessage.tbl", "41=A\r\n");
    PipeRun run = run_piped(dir, "", with_arguments({"-t", "nomessage.tbl", "game.bin", "ptr:0:1"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("until=message vuole il codice di messaggio nella tabella (M:XX)"), std::string::npos) << run.err;
    // That is told of the first table that wants it, before anything of the tables after it.
    PipeRun first = run_piped(dir, "", with_arguments({"-t", "nomessage.tbl", "game.bin", "ptr:0:1", "ptr:0x10:1,delta=0x1000"}));
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "tblextract: ptr:0x0:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message: until=message "
                         "vuole il codice di messaggio nella tabella (M:XX)\n");
    PipeRun next = run_piped(dir, "", with_arguments({"-t", "nomessage.tbl", "game.bin", "ptr:0:1,until=next,max=2"}));
    EXPECT_EQ(next.status, 0) << next.err;
}

// Without -e, blocks are the dialogue's script, byte for byte; with it, the editable form.
TEST_F(PointerDump, BlocksInEitherForm) {
    PipeRun readable = run_piped(dir, "", with_arguments({"-t", "demo.tbl", "demo.nes", "0:9"}));
    EXPECT_EQ(readable.out, WORKED_OUTPUT);
    PipeRun editable = run_piped(dir, "", with_arguments({"-e", "-t", "demo.tbl", "demo.nes", "0:9"}));
    EXPECT_EQ(editable.status, 0);
    EXPECT_EQ(editable.out.substr(editable.out.find("#block")), "#block 0x0-0x9\nAB<line>\nka<name 05><message>\n<$FF>\n");

    // A # or / that would begin a line is written as its byte there, and only there.
    write_file(dir + "/marks.tbl", "41=A\n42=B\n23=#\n2F=/\nL:0A\n/00\n");
    write_file(dir + "/marks.bin", "A\n#B\n/B#\0"s);
    PipeRun marks = run_piped(dir, "", with_arguments({"-e", "-t", "marks.tbl", "marks.bin", "0:9"}));
    EXPECT_EQ(marks.status, 0) << marks.err;
    EXPECT_EQ(marks.out.substr(marks.out.find("#block")), "#block 0x0-0x9\nA<line>\n<$23>B<line>\n<$2F>B#<message>\n\n");
    // The summary counts those bytes.
    PipeRun summary = run_piped(dir, "", with_arguments({"-e", "-t", "marks.tbl", "-o", "marks.txt", "marks.bin", "0:9"}));
    EXPECT_EQ(summary.err, "Lo script e' stato estratto in marks.txt: 6 character(s), 2 section(s), 2 message(s); 2 byte "
                           "scritti come <$XX> per rileggersi uguali.\n");
}

}  // namespace
