// Reading the editable script back: its heading, its parts, and each part's text with the
// line ends, comments and empty lines left out and the place of every byte known.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "script/script_reader.h"
#include "support/scratch.h"

namespace {

using namespace std::string_literals;

// On success parts, texts and wholes run in step by index: texts[i] and wholes[i] belong to
// parts[i]. When the heading is refused, the three stay empty and only problem tells why.
struct ReadBack {
    ScriptHeading heading;
    ScriptProblem problem;
    std::vector<ScriptPart> parts;
    std::vector<std::string> texts;  // streamed
    std::vector<PartText> wholes;    // read again
    std::vector<ScriptPointers> tables;
};

ReadBack read_back(const std::string& script) {
    ScratchDir dir;
    write_file(dir.path + "/s.txt", script);
    OpenedFile opened = open_for_reading(dir.path + "/s.txt");
    FileReader reader(opened.file, 16);  // a small buffer: texts cross its ends
    ScriptReader in(reader);
    ReadBack read;
    if (!in.read_heading(read.heading, read.problem)) return read;
    for (ScriptPart part; in.next_part(part, read.problem);) {
        std::string text;
        char chunk[3];
        for (size_t n; (n = in.read_text(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
        read.parts.push_back(part);
        read.texts.push_back(text);
    }
    for (const ScriptPart& part : read.parts) {
        PartText whole;
        EXPECT_TRUE(in.whole_text(part, whole));
        read.wholes.push_back(whole);
    }
    read.tables = in.tables();
    return read;
}

const std::string HEADING = "#tblextract-script 1\n#table \\\\ax12\\\\b\\x30\\xg1.tbl\n#image x\\x1a\\x1F\\x09\\x4A\\x6fy.bin\n#image-size 64\n#image-crc32 AaFf2c3D\n";

TEST(ScriptReader, PartsAndTheirTexts) {
    ReadBack read = read_back(HEADING + "// a comment\n\n#block 0x10-0x20\nAB<line>\r\n//AB\nCD\n\n/E\n"
                                        "#pointers 0 ptr:0:2\n#unmapped 0:1 0x9000\n#string 0x30 3  0:0 0:5\nX\r\rY\n");
    ASSERT_TRUE(read.problem.what.empty()) << read.problem.what;
    EXPECT_EQ(read.heading.table_name, "\\ax12\\b0\\xg1.tbl");
    EXPECT_EQ(read.heading.image_name, "x\x1a\x1f\tJoy.bin");
    EXPECT_EQ(read.heading.image_size, 64);
    EXPECT_EQ(read.heading.image_crc32, 0xAAFF2C3Du);
    ASSERT_EQ(read.parts.size(), 2u);
    EXPECT_EQ(read.parts[0].kind, PartKind::Block);
    EXPECT_EQ(read.parts[0].start, 0x10);
    // The end of a block is not part of it: 0x20 - 0x10 gives 16 bytes.
    EXPECT_EQ(read.parts[0].length, 0x10);
    // The CR LF, the // line and the empty line leave nothing in the text, while a line with a
    // single slash is text.
    EXPECT_EQ(read.texts[0], "AB<line>CD/E");
    EXPECT_EQ(read.parts[1].kind, PartKind::String);
    // References are kept as written: index 5 is accepted here although the table has only 2
    // pointers.
    EXPECT_EQ(read.parts[1].refs, (std::vector<PointerRef>{{0, 0}, {0, 5}}));
    EXPECT_EQ(read.texts[1], "X\r\rY");
    ASSERT_EQ(read.tables.size(), 1u);
    EXPECT_EQ(read.tables[0].layout.count, 2);

    // Read again, each byte knows its line and column.
    ASSERT_EQ(read.wholes.size(), 2u);
    EXPECT_EQ(read.wholes[0].text, read.texts[0]);
    struct Place {
        size_t index, line, column;
    };
    for (Place place : {Place{0, 9, 1}, Place{7, 9, 8}, Place{8, 11, 1}, Place{10, 13, 1}, Place{11, 13, 2}}) {
        ScriptPlace got = read.wholes[0].place_of(place.index);
        EXPECT_EQ(got.line, place.line) << place.index;
        EXPECT_EQ(got.column, place.column) << place.index;
    }
    EXPECT_EQ(read.wholes[1].text, "X\r\rY");
}

// Generated texts laid out as an editor leaves them (comments, empty lines, CR LF, lines that
// begin with a lone /, lines longer than the reader's buffer): read again whole, each text is
// the streamed one, and each of its bytes stands at the line and column where it was written.
TEST(ScriptReader, EveryByteOfATextKnowsItsPlace) {
    std::mt19937 random(31);
    auto pick = [&](size_t n) { return (size_t)(random() % n); };
    for (int round = 0; round < 200; ++round) {
        std::string script = HEADING + "#block 0-1\n";
        size_t line = 7;  // the block's text begins on the line after its #block
        std::string expected;
        std::vector<std::pair<size_t, size_t>> places;  // by byte of the text: line, column
        for (size_t lines = 1 + pick(12); lines-- > 0; ++line) {
            std::string written;
            switch (pick(5)) {
            case 0: break;                            // an empty line
            case 1: written = "//note/"; break;       // a comment
            default: {
                size_t length = 1 + pick(40);
                const char letters[] = "ab</>\r";
                for (size_t i = 0; i < length; ++i) written += letters[pick(sizeof letters - 1)];
                if (written[0] == '/' && written.size() > 1 && written[1] == '/') written[1] = 'a';
                if (written.back() == '\r') written.back() = 'b';
                for (size_t i = 0; i < written.size(); ++i) places.push_back({line, i + 1});
                expected += written;
            }
            }
            script += written + (pick(2) ? "\r\n" : "\n");
        }
        ReadBack read = read_back(script);
        ASSERT_EQ(read.wholes.size(), 1u) << script;
        EXPECT_EQ(read.texts[0], expected);
        ASSERT_EQ(read.wholes[0].text, expected) << script;
        for (size_t i = 0; i < places.size(); ++i) {
            ScriptPlace got = read.wholes[0].place_of(i);
            ASSERT_EQ(std::make_pair(got.line, got.column), places[i]) << "byte " << i << " of\n" << script;
        }
    }
}

// Version 2 names the table's CRC-32 too; a byte-order mark before the first line is passed over.
TEST(ScriptReader, TheSecondVersionsHeading) {
    for (std::string bom : {"", "\xEF\xBB\xBF"}) {
        ReadBack read = read_back(bom + "#tblextract-script 2\n#table t.tbl\n#table-crc32 0123ABcd\n#image i\n"
                                        "#image-size 64\n#image-crc32 AaFf2c3D\n#block 0-2\nAB\n");
        ASSERT_TRUE(read.problem.what.empty()) << read.problem.what;
        EXPECT_EQ(read.heading.version, 2);
        EXPECT_EQ(read.heading.table_crc32, 0x0123ABCDu);
        EXPECT_EQ(read.heading.image_crc32, 0xAAFF2C3Du);
        ASSERT_EQ(read.texts.size(), 1u);
        EXPECT_EQ(read.texts[0], "AB");
    }
    EXPECT_FALSE(read_back(HEADING).heading.table_crc32.has_value());
}

// Version 3 names the table's format; a name that ends in a backslash, or in an escape cut
// short, keeps it as written.
TEST(ScriptReader, TheThirdVersionsHeadingAndNamesCutShort) {
    ReadBack read = read_back("#tblextract-script 3\n#table t.tbl\\\n#table-crc32 0123ABcd\n#table-format standard\n"
                              "#image i\\x4\n#image-size 64\n#image-crc32 AaFf2c3D\n#block 0-2\nAB\n");
    ASSERT_TRUE(read.problem.what.empty()) << read.problem.what;
    EXPECT_EQ(read.heading.version, 3);
    EXPECT_EQ(read.heading.table_format, TableFormat::Standard);
    EXPECT_EQ(read.heading.table_name, "t.tbl\\");
    EXPECT_EQ(read.heading.image_name, "i\\x4");
    ASSERT_EQ(read.texts.size(), 1u);
    EXPECT_EQ(read.texts[0], "AB");
    EXPECT_EQ(read_back(HEADING).heading.table_format, TableFormat::Tblextract);
}

TEST(ScriptReader, WhatItRefusesAndWhere) {
    struct Case {
        std::string script;
        size_t line;
        std::string what;
    };
    const Case cases[] = {
        {"#tblextract-script 4\n", 1, "e' uno script di un'altra versione (4); questa legge le versioni da 1 a 3"},
        {"#tblextract-script 3\n#table t.tbl\n#table-crc32 00000000\n#table-format atlas\n", 4,
         "il formato della tabella (atlas) non e' tblextract ne' standard"},
        {"#tblextract-script 3\n#table t.tbl\n#table-crc32 00000000\n#image g.bin\n", 4, "manca la riga #table-format ..."},
        {"#tblextract-script 2\n#table t\n#image i\n", 3, "manca la riga #table-crc32 ..."},
        {"#tblextract-script 2\n#table t\n#table-crc32 12345\n", 3, "il CRC-32 della tabella vuole otto cifre esadecimali"},
        {"#tblextract-script 2\r#table t\r#table-crc32 00000000\r", 1,
         "le righe finiscono con CR soltanto: lo script le vuole finite con LF o CR LF"},
        {"AB\n", 0, "non e' uno script modificabile di tblextract (la prima riga non e' #tblextract-script)"},
        {"#tblextract-script 1\n#table t\n#image i\n#image-size 64\n", 5, "manca la riga #image-crc32 ..."},
        {"#tblextract-script 1\n#image i\n#table t\n", 2, "manca la riga #table ..."},
        {HEADING + "//\nAB\n", 7, "testo fuori da un #block o da uno #string"},
        {HEADING + "#pointers 0 ptr:0:1\n\nX\n", 8, "testo fuori da un #block o da uno #string"},
        {HEADING + "#string 0x30 3 0:0\nAB\n", 6, "#string vuole, dopo un #pointers, la posizione, la lunghezza e i puntatori T:I"},
        {HEADING + "#pointers 0 ptr:0:1\n#string 0x30 3 0:\n", 7, "#string: puntatore non valido: 0:"},
        {HEADING + "#pointers 0 ptr:0:1\n#string 0x30 x 0:0\n", 7,
         "#string vuole, dopo un #pointers, la posizione, la lunghezza e i puntatori T:I"},
        {HEADING + "#block 0x20-0x10\n", 6, "#block vuole INIZIO-FINE"},
        {HEADING + "#pointers 1 ptr:0:1\n", 6, "#pointers vuole il numero della tabella, nell'ordine, e la tabella ptr:..."},
        {HEADING + "#blocco 0-1\n", 6, "direttiva sconosciuta: #blocco"},
        // A value is quoted up to about 200 bytes, cut between UTF-8 characters.
        {HEADING + "#" + std::string(198, 'x') + "\xC3\xA8\xC3\xA8\n", 6,
         "direttiva sconosciuta: #" + std::string(198, 'x') + "..."},
        {HEADING + "#block 0x10-0x20\0 AB\n"s, 6, "#block vuole INIZIO-FINE"},
    };
    for (const Case& c : cases) {
        ReadBack read = read_back(c.script);
        EXPECT_EQ(read.problem.what, c.what) << c.script;
        EXPECT_EQ(read.problem.line, c.line) << c.script;
    }
}

}  // namespace
