// Insertions at the edges of what a script may hold: codes that share bytes with parameter
// entries, pairs and control codes; a script past half a mebibyte; one that ends right after
// a heading; a block given many times; one string given twice with pointers of its own; a
// pointer moved by hand from the image's end onto a string; more pointers than it takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/images.h"
#include "e2e/insert_fixture.h"
#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using namespace std::string_literals;

// A text edited through a table whose codes overlap: it goes in as the bytes that read back
// as it, or it is refused with its place.
TEST_F(Insert, TextsThroughCodesThatShareBytes) {
    struct Case {
        const char* what;
        std::string table;
        std::string image;  // a string at 0x20, its pointer at 0
        std::string edited;
        std::string bytes;  // where the pointer leads, when it goes in
        std::string err;    // when it is refused
    };
    const Case cases[] = {
        {"a parameter entry on the message code's byte", "41=A\r\n42=B\r\nM:FF\r\np:00=par\r\n", "AB\xFF", "BA<message>",
         "BA\xFF", ""},
        {"a pair's bytes as tokens", TABLE, "\x81\x42" "AB\0"s, "<$81><$42>BA<message>", "\x81\x42" "BA\0"s, ""},
        {"the line and the message on one code", "41=A\r\n42=B\r\nL:0A\r\nM:0A\r\n", "AB\x0A", "A<line>B<message>", "",
         "tblextract: script.txt:9:2: la codifica di \"<line>\" non si rilegge uguale\n"},
    };
    for (const Case& c : cases) {
        write_file(dir + "/game.tbl", c.table);
        std::string image = Image(0x40).put(0, le16(0x20)).put(0x20, c.image).bytes;
        std::string script = dump(image, {"ptr:0:1"});
        size_t text = script.find('\n', script.find("#string ")) + 1;
        write_file(dir + "/script.txt", script.substr(0, text) + c.edited + "\n");
        std::filesystem::remove(dir + "/new.bin");
        PipeRun run = insert({"--space", "0x30-0x40"});
        if (c.err.empty()) {
            EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
            std::string made = read_file(dir + "/new.bin");
            size_t target = (uint8_t)made[0] | (size_t)(uint8_t)made[1] << 8;
            EXPECT_EQ(made.substr(target, c.bytes.size()), c.bytes) << c.what;
        } else {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.err, c.err + "tblextract: new.bin: non e' stato scritto niente\n") << c.what;
            EXPECT_FALSE(exists("new.bin")) << c.what;
        }
    }
}

// The script is read in pieces of half a mebibyte: a NUL just at the second piece's start,
// in a comment, leaves the edited block after it in; at the start of a text, it is refused.
TEST_F(Insert, AScriptPastHalfAMebibyte) {
    std::string image = Image(0x40).put(0x20, "AB\0C"s).bytes;
    std::string script = dump(image, {"0x20-0x24"});
    std::string heading = script.substr(0, script.find("#block"));
    constexpr size_t PIECE = 512 * 1024;
    std::string in_comment = heading + "//" + std::string(PIECE - heading.size() - 2, 'x');
    write_file(dir + "/script.txt", in_comment + "\0yy\n#block 0x20-0x24\nBA<message>C\n"s);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 4), "BA\0C"s);

    const std::string block = "\n#block 0x20-0x24\n";
    std::string at_text = heading + "//" + std::string(PIECE - heading.size() - 2 - block.size(), 'x') + block;
    ASSERT_EQ(at_text.size(), PIECE);
    write_file(dir + "/script.txt", at_text + "\0A<message>C\n"s);
    std::filesystem::remove(dir + "/new.bin");
    run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: script.txt:9:1: il carattere \"\\x00\" non ha un codice nella tabella\n"
                       "tblextract: new.bin: non e' stato scritto niente\n");
}

// A script many times its image's size (pages of comments) is read as it streams rather than
// held whole: it inserts as one held whole does, and its problems are told with their places.
TEST_F(Insert, AScriptFarLargerThanItsImage) {
    std::string image = Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).put(0x30, "BA\0C"s).bytes;
    std::string script = dump(image, {"ptr:0:1", "0x30-0x34"});
    std::string comments = "// " + std::string(3 << 20, 'x') + "\n";
    size_t block = script.find("#block");
    std::string large = script.substr(0, block) + comments + script.substr(block);
    write_file(dir + "/script.txt", replaced(large, "BA<message>\nC", "AB<message>\nC"));
    PipeRun run = insert();
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0x20, 3), "AB\0"s);
    EXPECT_EQ(made.substr(0x30, 4), "AB\0C"s);

    write_file(dir + "/script.txt", replaced(large, "BA<message>\nC", "BA<message>\nC<message>"));
    std::filesystem::remove(dir + "/new.bin");
    run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: script.txt:" + line_of(large, "#block ") + ": il #block 0x30-0x34 supera la sua lunghezza "
                       "di 1 byte (ne vuole 5, ne ha 4)\n"
                       "tblextract: new.bin: non e' stato scritto niente\n");
    EXPECT_FALSE(exists("new.bin"));
}

// A script that ends right after a block's heading empties the block; one that gives a block
// forty times in one text puts it in once; two texts for one block are named in order.
TEST_F(Insert, BlocksCutShortOrGivenAgain) {
    std::string image = Image(0x40).put(0x20, "AB\0C"s).bytes;
    std::string script = dump(image, {"0x20-0x24"});
    std::string heading = script.substr(0, script.find("#block"));
    for (const std::string& end : {"#block 0x20-0x24\n"s, "#block 0x20-0x24"s}) {
        write_file(dir + "/script.txt", heading + end);
        std::filesystem::remove(dir + "/new.bin");
        PipeRun run = insert();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 4), std::string(4, '\0')) << end;
    }
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "#block 0x20-0x24\nAB<message>C\n";
    write_file(dir + "/script.txt", heading + forty);
    PipeRun same = insert();
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), image);
    write_file(dir + "/script.txt", heading + "#block 0x20-0x24\nAB<message>C\n#block 0x20-0x24\nBA<message>C\n");
    std::filesystem::remove(dir + "/new.bin");
    PipeRun both = insert();
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "tblextract: script.txt:7: un testo e quello che scrive la riga 9 vogliono byte diversi a 0x20\n"
                        "tblextract: new.bin: non e' stato scritto niente\n");
}

// One string that two pointers share, given twice, each with a pointer and a text of its
// own: each pointer leads to its own text. Given forty times as it was, it leaves the image.
TEST_F(Insert, OneStringGivenTwiceWithAPointerEach) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x20)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    write_file(dir + "/script.txt",
               replaced(script, "#string 0x20 3 0:0 0:1\nAB<message>\n", "#string 0x20 3 0:0\nAB<message>\n#string 0x20 3 0:1\nCBA<message>\n"));
    PipeRun run = insert({"--space", "0x30-0x40"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x20) + le16(0x30));
    EXPECT_EQ(made.substr(0x20, 3), "AB\0"s);
    EXPECT_EQ(made.substr(0x30, 4), "CBA\0"s);

    // Forty times, each with one of forty pointers, all unchanged: the same image.
    std::string pointers;
    for (int i = 0; i < 40; ++i) pointers += le16(0xC0);
    image = Image(0x100).put(0, pointers).put(0xC0, "AB\0"s).bytes;
    script = dump(image, {"ptr:0:40"});
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "#string 0xC0 3 0:" + std::to_string(i) + "\nAB<message>\n";
    write_file(dir + "/script.txt", script.substr(0, script.find("#string")) + forty);
    PipeRun unchanged = insert();
    ASSERT_EQ(unchanged.status, 0) << unchanged.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), image);
}

// A pointer to the image's end leads nowhere: moved by hand onto a string, it is refused with
// the line, as a pointer that leads elsewhere is.
TEST_F(Insert, APointerMovedFromTheImagesEndIsRefused) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x40)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    std::string moved = replaced(replaced(script, "#unmapped 0:1 0x40\n", ""), "#string 0x20 3 0:0\n", "#string 0x20 3 0:0 0:1\n");
    write_file(dir + "/script.txt", moved);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: script.txt:8: il puntatore 0:1 porta fuori dall'immagine, non a 0x20\n"
                       "tblextract: new.bin: non e' stato scritto niente\n");
    EXPECT_FALSE(exists("new.bin"));
}

// An insertion takes fewer than 2^32 pointers: tables that hold more are refused with that
// limit, each table that does not fit the image with its line.
TEST_F(Insert, MorePointersThanItTakes) {
    std::string image = Image(0x40).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"0x20-0x23"});
    std::string heading = script.substr(0, script.find("#block"));
    const std::string table = " ptr:0x0:2147483647,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message\n";
    for (int tables : {2, 3}) {
        std::string pointers;
        std::string err;
        for (int t = 0; t < tables; ++t) {
            pointers += "#pointers " + std::to_string(t) + table;
            err += "tblextract: script.txt:" + std::to_string(7 + t) + ": i puntatori della tabella " + std::to_string(t) +
                   " vanno oltre la fine dell'immagine (64 byte)\n";
        }
        // Two such tables hold 2^32 - 2 pointers; three, more than 2^32 - 1.
        if (tables == 3) err += "tblextract: script.txt:9: piu' di 4294967295 puntatori in una volta\n";
        write_file(dir + "/script.txt", heading + pointers);
        PipeRun run = insert();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, err + "tblextract: new.bin: non e' stato scritto niente\n") << tables;
    }
    // Two such tables and one of a single pointer hold 2^32 - 1: not more than it takes; one
    // more pointer in a fourth table is, and that table is named.
    const std::string one = " ptr:0x0:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message\n";
    const std::string too_far = "tblextract: script.txt:7: i puntatori della tabella 0 vanno oltre la fine dell'immagine (64 byte)\n"
                                "tblextract: script.txt:8: i puntatori della tabella 1 vanno oltre la fine dell'immagine (64 byte)\n";
    write_file(dir + "/script.txt", heading + "#pointers 0" + table + "#pointers 1" + table + "#pointers 2" + one);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, too_far + "tblextract: new.bin: non e' stato scritto niente\n");
    write_file(dir + "/script.txt", heading + "#pointers 0" + table + "#pointers 1" + table + "#pointers 2" + one + "#pointers 3" + one);
    run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, too_far + "tblextract: script.txt:10: piu' di 4294967295 puntatori in una volta\n"
                                 "tblextract: new.bin: non e' stato scritto niente\n");
}

// A string that runs to the image's end without an end code keeps its place and its length,
// as one that no end code ends does anywhere.
TEST_F(Insert, AStringThatRunsToTheImagesEnd) {
    std::string image = Image(0x40).put(0, le16(0x3F)).put(0x3F, "A").bytes;
    std::string script = dump(image, {"ptr:0:1"});
    ASSERT_NE(script.find("#string 0x3F 1 0:0\nA\n"), std::string::npos) << script;
    write_file(dir + "/script.txt", replaced(script, "#string 0x3F 1 0:0\nA\n", "#string 0x3F 1 0:0\nB\n"));
    PipeRun run = insert();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), Image(0x40).put(0, le16(0x3F)).put(0x3F, "B").bytes);

    // One whose message code is the image's last byte ends with it, and may grow elsewhere.
    image = Image(0x40).put(0, le16(0x3C)).put(0x3C, "ABC\0"s).bytes;
    script = dump(image, {"ptr:0:1"});
    write_file(dir + "/script.txt", replaced(script, "ABC<message>", "ABCD<message>"));
    PipeRun longer = insert({"--space", "0x10-0x20"});
    ASSERT_EQ(longer.status, 0) << longer.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), Image(0x40).put(0, le16(0x10)).put(0x10, "ABCD\0"s).put(0x3C, "\0\0\0\0"s).bytes);
}

// What looks like a token is named as one; a "<" with a blank before its ">" is a character.
TEST_F(Insert, WhatLooksLikeAToken) {
    std::string image = Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1"});
    const std::string TOKENS = " (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)";
    const std::pair<std::string, std::string> cases[] = {
        {"A<xy>B<message>", "9:2: token sconosciuto <xy>" + TOKENS},
        {"A<x y>B<message>", "9:2: il carattere \"<\" non ha un codice nella tabella"},
        {"A<B<message>", "9:2: il carattere \"<\" non ha un codice nella tabella"},
        {"A%B>B<message>", "9:2: il carattere \"%\" non ha un codice nella tabella"},
        // Forty bytes from "<" to ">" are too many for a token.
        {"A<" + std::string(38, 'X') + ">B<message>", "9:2: token sconosciuto <" + std::string(38, 'X') + ">" + TOKENS},
        {"A<" + std::string(39, 'X') + ">B<message>", "9:2: il carattere \"<\" non ha un codice nella tabella"},
    };
    for (const auto& [text, err] : cases) {
        write_file(dir + "/script.txt", replaced(script, "AB<message>", text));
        PipeRun run = insert();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tblextract: script.txt:" + err + "\ntblextract: new.bin: non e' stato scritto niente\n");
    }
}

// Strings that end where the next begins (until=next) need no end code, but for the last of
// them, after which the game would read on.
TEST_F(Insert, ChainedStringsEndOnlyTheLast) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2,until=next"});
    write_file(dir + "/script.txt", replaced(script, "AB<message>", "ABC"));
    PipeRun first = insert();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 6), "ABCCD\0"s);
    write_file(dir + "/script.txt", replaced(script, "CD<message>", "CD"));
    std::filesystem::remove(dir + "/new.bin");
    PipeRun last = insert();
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.err, "tblextract: script.txt:12: lo #string 0x23 non finisce con <message>: il gioco leggerebbe avanti "
                        "nella stringa dopo\ntblextract: new.bin: non e' stato scritto niente\n");
    // The last grows only into free bytes right after the chain, not into a --space elsewhere.
    write_file(dir + "/script.txt", replaced(script, "CD<message>", "CDEF<message>"));
    PipeRun grown = insert({"--space", "0x30-0x40"});
    EXPECT_EQ(grown.status, 1);
    EXPECT_EQ(grown.err, "tblextract: script.txt:8: le stringhe che finiscono dove comincia la successiva (until=next), da "
                         "lo #string 0x20, non entrano dove stavano: mancano 2 byte\n"
                         "tblextract: new.bin: non e' stato scritto niente\n");
}

// The last of strings that end where the next begins reaches to the string after them: when
// those before it shrink, the room it gains is filled, and the fill must not be read with its
// last byte (here A and the fill 00 read as Z). An edited last string takes another code for
// it; one left as it is, or one with no other, is refused with its place.
TEST_F(Insert, TheFillAfterChainedStringsIsNotReadWithTheirLastByte) {
    const std::string image = Image(0x40)
                                  .put(0, le16(0x20) + le16(0x24) + le16(0x27) + le16(0x2B))
                                  .put(0x20, "BBBBCBACCCABBBB"s)
                                  .bytes;
    const std::vector<std::string> tables = {"ptr:0:3,until=next", "ptr:6:1,until=fixed:4"};
    write_file(dir + "/game.tbl", "41=A\r\n42=B\r\n43=C\r\n4100=Z\r\n");
    std::string script = dump(image, tables);
    write_file(dir + "/script.txt", replaced(script, "BBBB\n#string 0x24", "BB\n#string 0x24"));
    PipeRun kept = insert();
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, "tblextract: script.txt:" + line_of(script, "#string 0x27") +
                            ": lo #string 0x27 finisce con un codice che il riempimento dopo di esso (00) leggerebbe "
                            "insieme, cambiandone il testo: scegli un altro --fill\n"
                            "tblextract: new.bin: non e' stato scritto niente\n");
    EXPECT_FALSE(exists("new.bin"));
    PipeRun other_fill = insert({"--fill", "43"});
    ASSERT_EQ(other_fill.status, 0) << other_fill.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 11), "BBCBACCCACC");

    // Edited, the last string ends with A's other code.
    write_file(dir + "/game.tbl", "41=A\r\n42=B\r\n43=C\r\n4100=Z\r\n5B=A\r\n");
    script = dump(image, tables);
    write_file(dir + "/script.txt", replaced(replaced(script, "BBBB\n#string 0x24", "BB\n#string 0x24"), "CCCA\n", "CCA\n"));
    std::filesystem::remove(dir + "/new.bin");
    PipeRun edited = insert();
    ASSERT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 11), "BBCBACC\x5B\0\0\0"s);
}

// A window of one value: the pointer's one target is all it reaches, and a longer string
// cannot go into the space given.
TEST_F(Insert, AWindowOfOneValue) {
    std::string image = Image(0x40).put(0, le16(0x8010)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1,delta=-0x7FF0,window=0x8010-0x8010"});
    write_file(dir + "/script.txt", replaced(script, "AB<message>", "BA<message>"));
    PipeRun same_length = insert();
    ASSERT_EQ(same_length.status, 0) << same_length.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 3), "BA\0"s);
    write_file(dir + "/script.txt", replaced(script, "AB<message>", "BAB<message>"));
    std::filesystem::remove(dir + "/new.bin");
    PipeRun longer = insert({"--space", "0x30-0x40"});
    EXPECT_EQ(longer.status, 1);
    EXPECT_EQ(longer.err, "tblextract: script.txt:8: lo #string 0x20 non entra dove i suoi puntatori arrivano (0x20-0x21): "
                          "vuole 4 byte, ne restano 1 (al piu' 1 di seguito); --space ne da' altro\n"
                          "tblextract: new.bin: non e' stato scritto niente\n");
    // The same in a HiROM bank.
    image = Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).bytes;
    script = dump(image, {"ptr:0:1,hirom,bank=C0,window=0x20-0x20"});
    write_file(dir + "/script.txt", replaced(script, "AB<message>", "BAB<message>"));
    PipeRun hirom = insert({"--space", "0x30-0x40"});
    EXPECT_EQ(hirom.status, 1);
    EXPECT_EQ(hirom.err, longer.err);
    // And in a LoROM bank.
    image = Image(0x40).put(0, le16(0x8020)).put(0x20, "AB\0"s).bytes;
    script = dump(image, {"ptr:0:1,lorom,bank=80,window=0x8020-0x8020"});
    write_file(dir + "/script.txt", replaced(script, "AB<message>", "BAB<message>"));
    PipeRun lorom = insert({"--space", "0x30-0x40"});
    EXPECT_EQ(lorom.status, 1);
    EXPECT_EQ(lorom.err, longer.err);
}

// A three-byte LoROM pointer reaches every bank, but its window only some values: a grown
// string passes over freed bytes outside the window, to a --space inside it.
TEST_F(Insert, AWindowNarrowsAPointerThatReachesEveryBank) {
    std::string image = Image(0x100).put(0, "\x20\x80\x00"s + le16(0x80)).put(0x20, "AB\0"s).put(0x80, "CDEFGHIJ\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1,size=3,lorom,window=0x8000-0x803F", "ptr:3:1"});
    write_file(dir + "/script.txt", replaced(replaced(script, "AB<message>", "BAAB<message>"), "CDEFGHIJ<message>", "C<message>"));
    PipeRun run = insert({"--space", "0x30-0x40"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 3), "\x30\x80\x00"s);
    EXPECT_EQ(made.substr(0x30, 5), "BAAB\0"s);
    EXPECT_EQ(made.substr(0x80, 9), "C\0\0\0\0\0\0\0\0"s);

    // The same for such a pointer into the string, after its first byte.
    image = Image(0x100).put(0, le16(0x20) + "\x22\x80\x00"s + le16(0x80)).put(0x20, "ABC\0"s).put(0x80, "CDEFGHIJ\0"s).bytes;
    script = dump(image, {"ptr:0:1", "ptr:2:1,size=3,lorom,window=0x8000-0x803F", "ptr:5:1"});
    write_file(dir + "/script.txt",
               replaced(replaced(script, "AB<@1:0>C<message>", "AB<@1:0>CCC<message>"), "CDEFGHIJ<message>", "C<message>"));
    PipeRun inside = insert({"--space", "0x30-0x40"});
    ASSERT_EQ(inside.status, 0) << inside.err;
    made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 5), le16(0x30) + "\x32\x80\x00"s);
    EXPECT_EQ(made.substr(0x30, 6), "ABCCC\0"s);
}

// A pointer to a string's second byte, after four to its start, is found inside it: the
// string is kept as it was, not encoded again.
TEST_F(Insert, APointerToTheSecondByteAfterManyToTheStart) {
    std::string pointers = le16(0x20) + le16(0x20) + le16(0x20) + le16(0x20) + le16(0x21) + le16(0x24);
    std::string image = Image(0x40).put(0, pointers).put(0x20, "ABC\0DE\0"s).bytes;
    std::string script = dump(image, {"ptr:0:6"});
    ASSERT_NE(script.find("\nA<@0:4>BC<message>\n"), std::string::npos) << script;
    PipeRun run = insert();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("(0 codificati di nuovo)"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), image);
}

// A pointer to a string's start, moved by hand into its text as a marker, is refused: a
// marker stands for a pointer that leads inside the string.
TEST_F(Insert, AMarkerForAPointerOutsideItsString) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x20)).put(0x20, "ABC\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    write_file(dir + "/script.txt", replaced(script, "#string 0x20 4 0:0 0:1\nABC<message>", "#string 0x20 4 0:0\nAB<@0:1>C<message>"));
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: script.txt:9:3: il marcatore <@0:1> porta nell'immagine fuori da lo #string 0x20: un "
                       "marcatore resta nella stringa in cui il puntatore porta\n"
                       "tblextract: new.bin: non e' stato scritto niente\n");

    // So is one to the next string, the byte after the string's last.
    image = Image(0x40).put(0, le16(0x20) + le16(0x24)).put(0x20, "ABC\0DE\0"s).bytes;
    script = dump(image, {"ptr:0:2"});
    std::string moved = replaced(script, "ABC<message>", "AB<@0:1>C<message>");
    write_file(dir + "/script.txt", moved.substr(0, moved.find("#string 0x24")));
    run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tblextract: script.txt:9:3: il marcatore <@0:1> porta nell'immagine fuori da lo #string 0x20"),
              std::string::npos)
        << run.err;
}

// A --space range too small for a string is not written past: the string does not go there.
TEST_F(Insert, ASpaceTooSmallForAString) {
    std::string image = Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1"});
    write_file(dir + "/script.txt", replaced(script, "AB<message>", "ABABA<message>"));
    PipeRun run = insert({"--space", "0x30-0x34"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("lo #string 0x20 non entra"), std::string::npos) << run.err;
    EXPECT_FALSE(exists("new.bin"));
}

// With a pointer inside, a string of a max= table runs on to where the inner pointer's max
// ends: edited within that length it is no longer than its tables let it be.
TEST_F(Insert, AMaxCountsFromAPointerInside) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "ABCDE\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2,max=4"});
    write_file(dir + "/script.txt", replaced(script, "AB<@0:1>CDE<message>", "AB<@0:1>CDD<message>"));
    PipeRun run = insert();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "ABCDD\0"s).bytes);
}

// A string may grow into the bytes another string freed, however much longer its text: the
// strings' own bytes count as room, not only --space's.
TEST_F(Insert, AStringGrowsIntoWhatAnotherFreed) {
    std::string image = Image(0x200).put(0, le16(0x20) + le16(0x40)).put(0x20, "AB\0"s).put(0x40, std::string(150, 'C') + '\0').bytes;
    std::string script = dump(image, {"ptr:0:2"});
    std::string longer = std::string(100, 'D');
    write_file(dir + "/script.txt", replaced(replaced(script, "AB<message>", longer + "<message>"),
                                             std::string(150, 'C') + "<message>", "C<message>"));
    PipeRun run = insert();
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x42) + le16(0x40));
    EXPECT_EQ(made.substr(0x20, 3), "\0\0\0"s);
    EXPECT_EQ(made.substr(0x40, 103), "C\0"s + longer + '\0');
}

// A string at the image's first byte stays there when it fits, as any other does, --space
// or not.
TEST_F(Insert, AStringAtTheFirstByteStays) {
    std::string image = Image(0x40).put(0, "ABC\0"s + le16(0)).bytes;
    std::string script = dump(image, {"ptr:4:1"});
    write_file(dir + "/script.txt", replaced(script, "ABC<message>", "AB<message>"));
    PipeRun run = insert({"--space", "0x20-0x40"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("0 puntatori riscritti"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), Image(0x40).put(0, "AB\0\0"s + le16(0)).bytes);
}

// Freed bytes before where a window lets a string go are passed over, not taken again and
// again: the string goes to a --space in the window.
TEST_F(Insert, FreedBytesBeforeAWindow) {
    std::string image = Image(0x40).put(0, le16(0x8030) + le16(0x10)).put(0x10, "CDEFGHIJKLMN\0"s).put(0x30, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1,delta=-0x8000,window=0x8030-0x803F", "ptr:2:1"});
    write_file(dir + "/script.txt",
               replaced(replaced(script, "AB<message>", "ABAB<message>"), "CDEFGHIJKLMN<message>", "C<message>"));
    PipeRun run = insert({"--space", "0x38-0x40"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x8038) + le16(0x10));
    EXPECT_EQ(made.substr(0x38, 5), "ABAB\0"s);
}

// A pointer that leads inside a string, through a window, bounds where the string may move,
// counted from where its marker stands in the edited text.
TEST_F(Insert, APointerInsideBoundsWhereTheStringMoves) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x8022)).put(0x20, "ABC\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1", "ptr:2:1,delta=-0x8000,window=0x8000-0x8033"});
    std::string edited = replaced(script, "AB<@1:0>C<message>", "A<@1:0>BCCC<message>");
    write_file(dir + "/script.txt", edited);
    PipeRun fits = insert({"--space", "0x32-0x40"});
    ASSERT_EQ(fits.status, 0) << fits.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x32) + le16(0x8033));
    EXPECT_EQ(made.substr(0x32, 6), "ABCCC\0"s);
    std::filesystem::remove(dir + "/new.bin");
    PipeRun past = insert({"--space", "0x34-0x40"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "tblextract: script.txt:8: lo #string 0x20 non entra dove i suoi puntatori arrivano (0x0-0x38): "
                        "vuole 6 byte, ne restano 8 (al piu' 4 di seguito); --space ne da' altro\n"
                        "tblextract: new.bin: non e' stato scritto niente\n");
}

}  // namespace
