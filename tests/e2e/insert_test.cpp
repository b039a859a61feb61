// Putting an edited script back from the command line: an unchanged dump gives back the very
// image for every layout the dump knows; edits land where they must, or nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/images.h"
#include "e2e/insert_fixture.h"
#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using namespace std::string_literals;

TEST_F(Insert, AnUnchangedScriptGivesBackTheImage) {
    struct Case {
        const char* what;
        std::string image;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"NES: 2 bytes, a delta for the bank and a header",
         Image(0x50).put(0x10, le16(0x8020) + le16(0x8026)).put(0x30, "HELLO\0WORLD\0"s).bytes,
         {"ptr:0x10:2,delta=-0x8000,header=0x10"}},
        {"LoROM, 3 bytes, a copier header",
         Image(0x8300).put(0x200, le24(0x808010) + le24(0x818000)).put(0x210, "AB\0"s).put(0x8200, "CD\0"s).bytes,
         {"ptr:0x200:2,size=3,lorom,header=0x200"}},
        {"HiROM, a mirror bank", Image(0x40).put(0, le24(0xC00020) + le24(0x400023)).put(0x20, "AB\0CD\0"s).bytes,
         {"ptr:0:2,size=3,hirom"}},
        {"GBA: 4 bytes", Image(0x40).put(0, le32(0x08000020) + le32(0x08000023)).put(0x20, "AB\0CD\0"s).bytes,
         {"ptr:0:2,size=4,delta=-0x8000000"}},
        {"big-endian with a stride", Image(0x40).put(0, be16(0x20) + "x" + be16(0x23)).put(0x20, "AB\0CD\0"s).bytes,
         {"ptr:0:2,be,stride=3"}},
        {"relative", Image(0x40).put(0x10, le16(0x10) + le16(0x11)).put(0x20, "AB\0CD\0"s).bytes, {"ptr:0x10:2,relative"}},
        {"until the next", Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "ABCD\0"s).bytes, {"ptr:0:2,until=next"}},
        {"a fixed length", Image(0x40).put(0, le16(0x20) + le16(0x24)).put(0x20, "ABCDEFGH").bytes, {"ptr:0:2,until=fixed:3"}},
        {"shared and out of order", Image(0x40).put(0, le16(0x23) + le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0"s).bytes,
         {"ptr:0:3"}},
        {"into a string and into a pair",
         Image(0x40).put(0, le16(0x20) + le16(0x22) + le16(0x24)).put(0x20, "ABC\x81\x42\0"s).bytes, {"ptr:0:3"}},
        {"pairs, parameters and lines",
         Image(0x40).put(0, le16(0x20)).put(0x20, "\xF0\x07" "A\x81\x42\x0A" "B\0"s).bytes, {"ptr:0:1"}},
        {"what reads back only as bytes",
         Image(0x40).put(0, le16(0x20)).put(0x20, "\x61<\x0A#A\x0A" "QZ\x01\0"s).bytes, {"ptr:0:1"}},
        {"a pointer outside the image", Image(0x40).put(0, le16(0x20) + le16(0x9000)).put(0x20, "AB\0"s).bytes,
         {"ptr:0:2"}},
        {"a pointer to the image's end", Image(0x40).put(0, le16(0x20) + le16(0x40)).put(0x20, "AB\0"s).bytes,
         {"ptr:0:2"}},
        {"blocks and two tables",
         Image(0x40).put(0, le16(0x20) + le16(0x23)).put(0x10, le16(0x23)).put(0x20, "AB\0CD\0"s).bytes,
         {"0:0x40", "ptr:0:2", "0x20-0x26", "ptr:0x10:1"}},
        {"out of order, the first into the middle of the second's string",
         Image(0x40).put(0, le16(0x22) + le16(0x20)).put(0x20, "ABCD\0"s).bytes, {"ptr:0:2"}},
        {"an empty block", Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).bytes, {"0x10:0", "ptr:0:1"}},
        {"bytes after a table that would lead into a string",
         Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "ABCD\0"s).bytes, {"ptr:0:1"}},
        {"one place inside a string from two tables, the later with the lower index",
         Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x10, le16(0x22)).put(0x20, "ABCD\0"s).bytes,
         {"ptr:0:2", "ptr:0x10:1"}},
        {"a string at the first byte, an empty message, pointers at the last bytes",
         Image(0x40).put(0, "AB\0\0"s).put(0x3C, le16(0) + le16(3)).bytes, {"ptr:0x3C:2"}},
    };
    for (const Case& c : cases) {
        dump(c.image, c.items);
        PipeRun run = insert();
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        // Nothing was edited: every text is recognised as the dump's, none encoded again.
        EXPECT_NE(run.err.find("(0 codificati di nuovo)"), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_EQ(read_file(dir + "/new.bin"), c.image) << c.what;
        std::remove((dir + "/new.bin").c_str());
    }
}

TEST_F(Insert, TheSummaryAndTheImageReplacedInPlace) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    PipeRun same = insert({}, "game.bin");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err,
              "Lo script e' stato inserito in game.bin: 2 stringhe e 0 blocchi (0 codificati di nuovo), 6 byte di testo, "
              "0 puntatori riscritti.\nSpazio 0x20-0x26: 6 byte usati, 0 liberi.\n");
    EXPECT_EQ(read_file(dir + "/game.bin"), image);

    // A failure leaves the image as it was; success replaces it.
    edit(script, "CD<message>", "CDx<message>");
    EXPECT_EQ(insert({}, "game.bin").status, 1);
    EXPECT_EQ(read_file(dir + "/game.bin"), image);
    edit(script, "CD<message>", "DC<message>");
    EXPECT_EQ(insert({"-q"}, "game.bin").status, 0);
    EXPECT_EQ(read_file(dir + "/game.bin"), Image(image.size()).put(0, image.substr(0, 0x23)).put(0x23, "DC\0"s).bytes);
}

// A longer string goes where there is room for it, the strings after it close up behind, and
// every byte outside the space and the pointers stays as it was.
TEST_F(Insert, ALongerStringMovesIntoTheSpaceGiven) {
    std::string image = Image(0x60).put(0, le16(0x20) + le16(0x23) + le16(0x26)).put(0x20, "AB\0CD\0EF\0"s).bytes;
    std::string script = dump(image, {"ptr:0:3"});
    edit(script, "CD<message>", "CDCDCD<line>\nX<message>");
    PipeRun run = insert({"--space", "0x40-0x50", "--fill", "EE"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Spazio 0x20-0x29: 6 byte usati, 3 liberi.\nSpazio 0x40-0x50: 9 byte usati, 7 liberi.\n"),
              std::string::npos)
        << run.err;
    // The strings that fit where they stand stay; the freed bytes are filled, the rest of
    // --space is left as it was.
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 6), le16(0x20) + le16(0x40) + le16(0x26));
    EXPECT_EQ(made.substr(0x20, 9), "AB\0\xEE\xEE\xEE" "EF\0"s);
    EXPECT_EQ(made.substr(0x40, 16), "CDCDCD\x0AX\0"s + std::string(7, '\xFF'));
    for (size_t at = 6; at < made.size(); ++at) {
        bool written = (at >= 0x23 && at < 0x26) || (at >= 0x40 && at < 0x49);
        if (!written) {
            EXPECT_EQ(made[at], image[at]) << at;
        }
    }

    // A dump of the new image reads the edited text where the pointer now leads.
    write_file(dir + "/new.tbl", TABLE);
    PipeRun again = run_piped(dir, "", with_arguments({"-t", "game.tbl", "new.bin", "ptr:0:3"}));
    EXPECT_NE(again.out.find("#string 0x40 9 0:1\nCDCDCD<line>\nX<message>\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("#string 0x26 3 0:2\nEF<message>\n"), std::string::npos) << again.out;
}

// Strings apart from each other: one that grows leaves its range for the next that fits it,
// and a space may begin where the strings' bytes end.
TEST_F(Insert, AStringThatGrowsTakesTheFirstRangeThatHoldsIt) {
    std::string image =
        Image(0x60).put(0, le16(0x20) + le16(0x30) + le16(0x40)).put(0x20, "AB\0"s).put(0x30, "CD\0"s).put(0x40, "EF\0"s).bytes;
    std::string script = dump(image, {"ptr:0:3"});
    struct Case {
        std::string line, by, space, pointers;
        std::vector<std::pair<int, std::string>> bytes;  // at, what the new image holds there
    };
    const Case cases[] = {
        {"AB<message>", "ABCD<message>", "0x50-0x60", le16(0x50) + le16(0x30) + le16(0x40),
         {{0x20, "\xEE\xEE\xEE"}, {0x30, "CD\0"s}, {0x40, "EF\0"s}, {0x50, "ABCD\0\xFF"s}}},
        {"CD<message>", "CDEFG<message>", "0x43-0x60", le16(0x20) + le16(0x43) + le16(0x40),
         {{0x20, "AB\0"s}, {0x30, "\xEE\xEE\xEE"}, {0x40, "EF\0"s}, {0x43, "CDEFG\0\xFF"s}}},
        {"AB<message>", "ABCD<message>", "0x1B-0x20", le16(0x1B) + le16(0x30) + le16(0x40),
         {{0x1B, "ABCD\0"s}, {0x20, "\xEE\xEE\xEE"}, {0x30, "CD\0"s}, {0x40, "EF\0"s}}},
    };
    for (const Case& c : cases) {
        edit(script, c.line, c.by);
        PipeRun run = insert({"--space", c.space, "--fill", "EE"});
        ASSERT_EQ(run.status, 0) << c.by << run.err;
        std::string made = read_file(dir + "/new.bin");
        EXPECT_EQ(made.substr(0, 6), c.pointers) << c.by;
        for (const auto& [at, bytes] : c.bytes) EXPECT_EQ(made.substr((size_t)at, bytes.size()), bytes) << c.by << " at " << at;
    }
}

// Strings that meet free their bytes together: a string that grows takes its own and the next
// one's, when that one has moved too.
TEST_F(Insert, FreedBytesThatMeetAreOne) {
    std::string image = Image(0x60).put(0, le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    std::string edited = replaced(replaced(script, "AB<message>", "ABXY<message>"), "CD<message>", "CDXY<message>");
    write_file(dir + "/script.txt", edited);
    PipeRun run = insert({"--space", "0x40-0x50"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x20) + le16(0x40));
    EXPECT_EQ(made.substr(0x20, 6), "ABXY\0\0"s);
    EXPECT_EQ(made.substr(0x40, 6), "CDXY\0\xFF"s);
}

// A string that moves gets pointers in its table's own layout, through the map back to a value;
// a SNES pointer keeps the mirror bank of the value it replaces.
TEST_F(Insert, MovedPointersKeepTheirLayout) {
    struct Case {
        const char* what;
        std::string pointers;
        int at;
        std::string item, moved;  // the table, and the new bytes of its second pointer
    };
    const Case cases[] = {
        {"2 bytes", le16(0x20) + le16(0x23), 0, "ptr:0:2", le16(0x30)},
        {"NES bank", le16(0x8020) + le16(0x8023), 0, "ptr:0:2,delta=-0x8000", le16(0x8030)},
        {"big-endian with a stride", be16(0x20) + "x" + be16(0x23), 0, "ptr:0:2,be,stride=3", be16(0x30)},
        {"relative", le16(0x10) + le16(0x11), 0x10, "ptr:0x10:2,relative", le16(0x1E)},
        {"LoROM in a mirror bank", le24(0x808020) + le24(0x808023), 0, "ptr:0:2,size=3,lorom", le24(0x808030)},
        {"HiROM in a mirror bank", le24(0xC00020) + le24(0x400023), 0, "ptr:0:2,size=3,hirom", le24(0x400030)},
        {"GBA", le32(0x08000020) + le32(0x08000023), 0, "ptr:0:2,size=4,delta=-0x8000000", le32(0x08000030)},
    };
    for (const Case& c : cases) {
        std::string image = Image(0x40).put(c.at, c.pointers).put(0x20, "AB\0CD\0"s).bytes;
        std::string script = dump(image, {c.item});
        edit(script, "CD<message>", "CDE<message>");
        PipeRun run = insert({"--space", "0x30-0x40"});
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
        std::string made = read_file(dir + "/new.bin");
        size_t second = (size_t)c.at + c.pointers.size() - c.moved.size();
        EXPECT_EQ(made.substr((size_t)c.at, second - (size_t)c.at), image.substr((size_t)c.at, second - (size_t)c.at))
            << c.what;
        EXPECT_EQ(made.substr(second, c.moved.size()), c.moved) << c.what;
        EXPECT_EQ(made.substr(0x20, 6), "AB\0\0\0\0"s) << c.what;
        EXPECT_EQ(made.substr(0x30, 4), "CDE\0"s) << c.what;
    }
}

// A string of a table with a fixed length keeps its slot: a shorter text is filled to it.
TEST_F(Insert, AFixedLengthKeepsItsSlot) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x24)).put(0x20, "ABCDEFGH").bytes;
    std::string script = dump(image, {"ptr:0:2,until=fixed:4"});
    edit(script, "ABCD", "AB");
    PipeRun run = insert({"--fill", "EE"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x20) + le16(0x24));
    EXPECT_EQ(made.substr(0x20, 8), "AB\xEE\xEE" "EFGH");
}

// A string that a fixed-length table's pointer leads inside is held to its slot too, though
// its first byte is another table's: a longer text does not fit.
TEST_F(Insert, AStringAFixedTableLeadsIntoKeepsItsSlot) {
    std::string image = Image(0x40).put(0, le16(0x21) + le16(0x20)).put(0x20, "ABC\0D"s).bytes;
    std::string script = dump(image, {"ptr:0:1,until=fixed:4", "ptr:2:1"});
    ASSERT_NE(script.find("#string 0x20 5 1:0\nA<@0:0>BC<message>\nD\n"), std::string::npos) << script;
    edit(script, "D", "DD");
    PipeRun run = insert({"--space", "0x30-0x40"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: script.txt:8: lo #string 0x20 supera la sua lunghezza di 1 byte (ne vuole 6, ne ha 5)\n"
                       "tblextract: new.bin: non e' stato scritto niente\n");
    EXPECT_FALSE(exists("new.bin"));
}

TEST_F(Insert, AShorterTextIsFilled) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0XYZ"s).bytes;
    std::string script = dump(image, {"ptr:0:2", "0x26-0x29"});
    edit(script, "AB<message>", "A<message>");
    edit(read_file(dir + "/script.txt"), "XYZ", "Q");
    PipeRun run = insert({"--fill", "5a"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 4), le16(0x20) + le16(0x23));
    EXPECT_EQ(made.substr(0x20, 9), "A\0\x5A" "CD\0Q\x5A\x5A"s);

    // The fill's digits, each of them and either case.
    for (const auto& [fill, byte] : {std::pair{"0F", '\x0F'}, std::pair{"F0", '\xF0'}, std::pair{"9b", '\x9B'},
                                     std::pair{"af", '\xAF'}, std::pair{"A5", '\xA5'}}) {
        ASSERT_EQ(insert({"--fill", fill}).status, 0) << fill;
        EXPECT_EQ(read_file(dir + "/new.bin").substr(0x22, 1), std::string(1, byte)) << fill;
    }
}

// Whatever goes wrong is said with its place, the status is 1 and the new image is not made.
TEST_F(Insert, NothingIsWrittenWhenSomethingDoesNotFit) {
    std::string image = Image(0x10100).put(0, le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0XYZ"s).bytes;
    std::string script = dump(image, {"ptr:0:2", "0x26-0x29"});
    struct Case {
        const char* what;
        std::string line, by;
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {"a string one byte too long", "CD<message>", "CDE<message>", {},
         "tblextract: script.txt:11: lo #string 0x23 non entra dove i suoi puntatori arrivano (0x0-0x10000): vuole 4 "
         "byte, ne restano 3 (al piu' 3 di seguito); --space ne da' altro\n"},
        // After its end code nothing of a string is ever read.
        {"a line added after a text", "CD<message>", "CD<message>\nE", {},
         "tblextract: script.txt:13:1: lo #string 0x23 ha del testo dopo il suo primo <message>, che il gioco non "
         "leggerebbe\n"},
        {"a line added after the empty line that ends a text", "CD<message>\n", "CD<message>\n\nE", {},
         "tblextract: script.txt:14:1: lo #string 0x23 ha del testo dopo il suo primo <message>, che il gioco non "
         "leggerebbe\n"},
        {"a block one byte too long", "XYZ", "XYZW", {},
         "tblextract: script.txt:14: il #block 0x26-0x29 supera la sua lunghezza di 1 byte (ne vuole 4, ne ha 3)\n"},
        {"a character that the table lacks", "CD<message>", "C\xC3\xA8<message>", {},
         "tblextract: script.txt:12:2: il carattere \"\xC3\xA8\" non ha un codice nella tabella\n"},
        {"a NUL byte, and text after it", "CD<message>", "C\0D<message>"s, {},
         "tblextract: script.txt:12:2: il carattere \"\\x00\" non ha un codice nella tabella\n"},
        // Two bytes lead no farther than 0xFFFF: that space is out of their reach.
        {"a space the pointer cannot reach", "CD<message>", "CDE<message>", {"--space", "0x10000-0x10100"},
         "tblextract: script.txt:11: lo #string 0x23 non entra dove i suoi puntatori arrivano (0x0-0x10000): vuole 4 "
         "byte, ne restano 3 (al piu' 3 di seguito); --space ne da' altro\n"},
        {"a pointer left out", "#string 0x23 3 0:1\nCD<message>", "", {},
         "tblextract: script.txt:7: il puntatore 0:1 non compare nello script (ne' in uno #string, ne' come <@0:1>, ne' in "
         "#unmapped)\n"},
        {"a byte token that is no byte", "CD<message>", "C<$G1><message>", {},
         "tblextract: script.txt:12:2: token sconosciuto <$G1> (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)\n"},
        {"a marker without its index", "CD<message>", "C<@0:>D<message>", {},
         "tblextract: script.txt:12:2: token sconosciuto <@0:> (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)\n"},
        {"a control token misspelt", "CD<message>", "C<lin>D<message>", {},
         "tblextract: script.txt:12:2: token sconosciuto <lin> (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)\n"},
        {"a character of three bytes", "CD<message>", "C\xE0\xA2\xA0<message>", {},
         "tblextract: script.txt:12:2: il carattere \"\xE0\xA2\xA0\" non ha un codice nella tabella\n"},
        {"a marker in a block", "XYZ", "X<@0:1>YZ", {},
         "tblextract: script.txt:14: <@T:I> vale solo in uno #string, non in un #block\n"},
        {"a table that runs past the image's end",
         "#pointers 0 ptr:0x0:2,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message",
         "#pointers 0 ptr:0x0:0x9000,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message", {},
         "tblextract: script.txt:7: i puntatori della tabella 0 vanno oltre la fine dell'immagine (65792 byte)\n"},
        {"a pointer of a table the script lacks", "#string 0x23 3 0:1", "#string 0x23 3 0:1 1:0", {},
         "tblextract: script.txt:11: il puntatore 1:0 non c'e' nelle tabelle dello script\n"},
        {"a pointer past its table's count", "#string 0x23 3 0:1", "#string 0x23 3 0:1 0:2", {},
         "tblextract: script.txt:11: il puntatore 0:2 non c'e' nelle tabelle dello script\n"},
        {"a space that overlaps a block", "CD<message>", "CD<message>", {"--space", "0x28-0x30"},
         "tblextract: script.txt: lo spazio 0x28-0x30 e il #block 0x26-0x29 si sovrappongono\n"},
        {"a space that overlaps the strings'", "CD<message>", "CD<message>", {"--space", "0x22-0x30"},
         "tblextract: script.txt: lo spazio 0x22-0x30 si sovrappone a quello delle stringhe o a un altro --space\n"},
    };
    for (const Case& c : cases) {
        edit(script, c.line, c.by);
        write_file(dir + "/new.bin", "old");
        PipeRun run = insert(c.options);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, c.message + "tblextract: new.bin: non e' stato scritto niente\n") << c.what;
        EXPECT_EQ(read_file(dir + "/new.bin"), "old") << c.what;
        std::remove((dir + "/new.bin").c_str());
        EXPECT_EQ(insert(c.options).status, 1);
        EXPECT_FALSE(exists("new.bin")) << c.what;
    }
}

// A block over a pointer table: the pointer's bytes and the block's must agree, whichever of
// them was edited.
TEST_F(Insert, APointerAndATextThatWantOtherBytes) {
    std::string image = Image(0x60).put(0, le16(0x20) + le16(0x23)).put(0x20, "AB\0CD\0"s).bytes;
    std::string script = dump(image, {"0:4", "ptr:0:2"});
    size_t block = script.find("#block 0x0-0x4\n");
    size_t text = script.find('\n', block) + 1;
    size_t after = script.find("\n#", text) + 1;
    ASSERT_NE(block, std::string::npos);
    auto line_of = [](const std::string& text, const std::string& what) {
        return std::to_string(std::count(text.begin(), text.begin() + (long)text.find(what), '\n') + 1);
    };

    std::string edited = script.substr(0, text) + "<$21><$01><$23><$00>\n" + script.substr(after);
    write_file(dir + "/script.txt", edited);
    PipeRun kept = insert();
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, "tblextract: script.txt:" + line_of(edited, "#pointers") +
                            ": il puntatore 0:0 e quello che scrive la riga " + line_of(edited, "#block") +
                            " vogliono byte diversi a 0x0\ntblextract: new.bin: non e' stato scritto niente\n");

    // The first string grows and moves, the second stays: the first pointer changes, and
    // differs from the block in both its bytes; the first of them is named.
    edit(edited, "AB<message>", "ABCDEF<message>");
    PipeRun moved = insert({"--space", "0x40-0x50"});
    EXPECT_EQ(moved.status, 1);
    std::string pointers_line = line_of(edited, "#pointers");
    std::string with_block = " e quello che scrive la riga " + line_of(edited, "#block") + " vogliono byte diversi a ";
    EXPECT_EQ(moved.err, "tblextract: script.txt:" + pointers_line + ": il puntatore 0:0" + with_block +
                             "0x0\ntblextract: new.bin: non e' stato scritto niente\n");
    EXPECT_FALSE(exists("new.bin"));

    // The block written with the pointers' new values agrees with them.
    std::string grown = script;
    grown.replace(grown.find("\nAB<message>\n") + 1, 11, "ABCDEF<message>");
    size_t grown_text = grown.find('\n', grown.find("#block 0x0-0x4\n")) + 1;
    write_file(dir + "/script.txt",
               grown.substr(0, grown_text) + "<$40><$00><$23><$00>\n" + grown.substr(grown.find("\n#", grown_text) + 1));
    PipeRun agreed = insert({"--space", "0x40-0x50"});
    EXPECT_EQ(agreed.status, 0) << agreed.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0, 4), le16(0x40) + le16(0x23));
}

// Pointers that the script leaves out are each named, up to twenty, and the rest counted.
// Past twenty, the places where two parts want other bytes are counted, not listed.
TEST_F(Insert, ManyConflictsAreCounted) {
    // A block over a table of count pointers, each to a string of its own, that writes other
    // bytes over every pointer: a conflict for each.
    auto conflicting = [&](int count) {
        Image image(0x100);
        for (int i = 0; i < count; ++i) image.put(2 * i, le16(0x40 + 2 * i)).put(0x40 + 2 * i, "A\0"s);
        std::string script = dump(image.bytes, {"0:" + std::to_string(2 * count), "ptr:0:" + std::to_string(count)});
        size_t text = script.find('\n', script.find("#block 0x0-")) + 1;
        std::string tokens;
        for (int i = 0; i < 2 * count; ++i) tokens += "<$FF>";
        write_file(dir + "/script.txt", script.substr(0, text) + tokens + "\n" + script.substr(script.find("\n#", text) + 1));
        return script;
    };
    // Twenty are all listed, and no count follows them.
    conflicting(20);
    PipeRun twenty = insert();
    EXPECT_EQ(twenty.status, 1);
    EXPECT_EQ(std::count(twenty.err.begin(), twenty.err.end(), '\n'), 21) << twenty.err;
    EXPECT_NE(twenty.err.find("il puntatore 0:19 e quello che scrive la riga"), std::string::npos) << twenty.err;
    EXPECT_EQ(twenty.err.find("e altri"), std::string::npos) << twenty.err;

    std::string script = conflicting(22);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 22) << run.err;
    EXPECT_NE(run.err.find("il puntatore 0:19 e quello che scrive la riga"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("il puntatore 0:20 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\ntblextract: script.txt: e altri 2 punti in cui due parti dello script vogliono byte diversi\n"
                           "tblextract: new.bin: non e' stato scritto niente\n"),
              std::string::npos)
        << run.err;

    // The block kept, every string longer and moved but the first, which takes its own freed
    // bytes and the next one's: 21 new pointers under it.
    std::string longer = read_file(dir + "/script.txt");
    for (size_t at; (at = longer.find("\nA<message>\n")) != std::string::npos;) longer.replace(at, 12, "\nAB<message>\n");
    write_file(dir + "/script.txt", longer);
    PipeRun moved = insert({"--space", "0x80-0x100"});
    EXPECT_EQ(moved.status, 1);
    EXPECT_EQ(std::count(moved.err.begin(), moved.err.end(), '\n'), 22) << moved.err;
    EXPECT_NE(moved.err.find("il puntatore 0:20 e quello che scrive la riga"), std::string::npos) << moved.err;
    EXPECT_EQ(moved.err.find("il puntatore 0:21 "), std::string::npos) << moved.err;
    EXPECT_NE(moved.err.find("\ntblextract: script.txt: e altri 1 punti in cui due parti dello script vogliono byte diversi\n"),
              std::string::npos)
        << moved.err;
}

TEST_F(Insert, ManyPointersLeftOutAreCounted) {
    // 20 left out are all listed; past them, the rest are counted.
    for (int count : {21, 25}) {
        std::string pointers;
        for (int i = 0; i < count; ++i) pointers += le16(0x40);
        std::string table = "ptr:0:" + std::to_string(count);
        std::string script = dump(Image(0x60).put(0, pointers).put(0x40, "AB\0"s).bytes, {table});
        std::string heading = "#string 0x40 3";
        for (int i = 0; i < count; ++i) heading += " 0:" + std::to_string(i);
        edit(script, heading, "#string 0x40 3 0:0");
        PipeRun run = insert();
        EXPECT_EQ(run.status, 1);
        std::string expected;
        for (int i = 1; i <= 20; ++i)
            expected += "tblextract: script.txt:7: il puntatore 0:" + std::to_string(i) +
                        " non compare nello script (ne' in uno #string, ne' come <@0:" + std::to_string(i) +
                        ">, ne' in #unmapped)\n";
        if (count > 21)
            expected += "tblextract: script.txt: e altri " + std::to_string(count - 21) + " puntatori non compaiono nello script\n";
        expected += "tblextract: new.bin: non e' stato scritto niente\n";
        EXPECT_EQ(run.err, expected) << count;
    }
}

TEST_F(Insert, AnImageOtherThanTheScriptsNeedsForce) {
    std::string image = Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1"});
    std::string changed = Image(0x40).put(0, image).put(0x3F, "Q").bytes;
    write_file(dir + "/game.bin", changed);
    PipeRun refused = insert();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("tblextract: script.txt: l'immagine non e' quella da cui e' stato estratto lo script"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(exists("new.bin"));
    edit(script, "AB<message>", "BA<message>");
    PipeRun forced = insert({"--force", "-q"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("tblextract: game.bin: nota: l'immagine non e' quella"), std::string::npos) << forced.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), Image(0x40).put(0, changed).put(0x20, "BA").bytes);
}

// text with its first "from" made "to".

TEST_F(Insert, ScriptsItCannotRead) {
    std::string image = Image(0x40).put(0, le16(0x20)).put(0x20, "AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:1"});
    struct Case {
        const char* what;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"another version", "#tblextract-script 4\n" + script.substr(script.find('\n') + 1),
         "tblextract: script.txt:1: e' uno script di un'altra versione (4); questa legge le versioni da 1 a 3\n"},
        {"not a script", "AB\n", "tblextract: script.txt: non e' uno script modificabile di tblextract (la prima riga non e' "
                                 "#tblextract-script)\n"},
        {"an unknown directive", script + "#blocks 0-1\n", "tblextract: script.txt:11: direttiva sconosciuta: #blocks\n"},
        {"text outside a part", script.substr(0, script.find("#pointers")) + "AB\n" + script.substr(script.find("#pointers")),
         "tblextract: script.txt:7: testo fuori da un #block o da uno #string\n"},
        // Twelve digits at most make a marker's number; with more, its "<" is a lone one.
        {"a marker's number too long", replaced(script, "AB<message>", "A<@0:1234567890123>B<message>"),
         "tblextract: script.txt:9:2: token sconosciuto <@0:1234567890123> (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)\n"},
    };
    for (const Case& c : cases) {
        write_file(dir + "/script.txt", c.script);
        PipeRun run = insert();
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message) << c.what << "\n" << run.err;
        EXPECT_FALSE(exists("new.bin"));
    }
    // Each text is read again from where it begins: a device, which may let itself be
    // positioned but has no size, is no such file.
    std::filesystem::remove(dir + "/script.txt");
    std::filesystem::create_symlink("/dev/null", dir + "/script.txt");
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: script.txt: lo script va dato come file su disco, che si possa rileggere\n");
    EXPECT_FALSE(exists("new.bin"));
}

// A text is the same however its lines are laid out: other line ends, other breaks between
// lines, comments and the original kept above it leave it as it was, not encoded again.
TEST_F(Insert, ATextLaidOutOtherwiseIsTheSame) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x2C)).put(0x20, "HELLO\x0AWORLD\0AB\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    ASSERT_NE(script.find("\nHELLO<line>\nWORLD<message>\n"), std::string::npos) << script;
    std::string crlf;
    for (char c : script) crlf += c == '\n' ? "\r\n" : std::string(1, c);
    std::string broken = script;
    broken.replace(broken.find("HELLO<line>\nWORLD<message>\n"), 26, "// a note\nHEL\nLO<line>WORLD\n\n<message>\n");
    for (const std::string& laid_out : {crlf, broken}) {
        write_file(dir + "/script.txt", laid_out);
        PipeRun run = insert();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("(0 codificati di nuovo)"), std::string::npos) << laid_out << run.err;
        EXPECT_EQ(read_file(dir + "/new.bin"), image) << laid_out;
    }

    PipeRun kept = run_piped(dir, "", with_arguments({"-q", "--keep-original", "-t", "game.tbl", "-o", "script.txt",
                                                      "game.bin", "ptr:0:2"}));
    ASSERT_EQ(kept.status, 0) << kept.err;
    ASSERT_NE(read_file(dir + "/script.txt").find("//HELLO<line>\n//WORLD<message>\nHELLO"), std::string::npos);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("(0 codificati di nuovo)"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), image);
}

// A block longer than the comparison takes at a time, its script's line ends turned into
// CR LF by an editor: still the same text, compared piece by piece, in many lines or in one.
TEST_F(Insert, ALongBlockLaidOutOtherwiseIsTheSame) {
    for (const std::string line : {"HELLO\x0AWORLD\x0A", "HELLO"}) {
        std::string text;
        while (text.size() < 200000) text += line;
        std::string image = Image(text.size() + 0x10).put(0x10, text).bytes;
        std::string script = dump(image, {"0x10-" + std::to_string(text.size() + 0x10)});
        std::string crlf;
        for (char c : script) crlf += c == '\n' ? "\r\n" : std::string(1, c);
        write_file(dir + "/script.txt", crlf);
        PipeRun run = insert();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("(0 codificati di nuovo)"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(dir + "/new.bin"), image);
    }
}

// A text whose last lines were deleted, their line ends too, is edited: shorter, and filled,
// at the script's end and before the next part alike.
TEST_F(Insert, ATextCutAtItsEndIsShorter) {
    std::string image = Image(0x40).put(0x20, "HELLO\x0AWORLD").put(0x30, "AB").bytes;
    for (const std::string& second : {std::string(), std::string("0x30-0x32")}) {
        std::vector<std::string> items = {"0x20-0x2B"};
        if (!second.empty()) items.push_back(second);
        std::string script = dump(image, items);
        size_t cut = script.find("HELLO<line>\nWORLD\n");
        ASSERT_NE(cut, std::string::npos) << script;
        write_file(dir + "/script.txt", script.erase(cut + 12, 6));
        PipeRun run = insert({"--fill", "5a"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("(1 codificati di nuovo)"), std::string::npos) << run.err;
        std::string expected = image;
        expected.replace(0x26, 5, std::string(5, '\x5A'));
        EXPECT_EQ(read_file(dir + "/new.bin"), expected) << second;
    }
}

// A string that ends where the next begins may end with a byte that leads pairs: whatever
// comes after it is no concern of its own.
TEST_F(Insert, AStringMayEndWithALeadByte) {
    write_file(dir + "/game.tbl", letters_table("81=x\r\n"));
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "A\x81" "CD\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2,until=next"});
    edit(script, "Ax", "Bx");
    PipeRun run = insert();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 5), "B\x81" "CD\0"s);
}

// The fewest bytes where texts overlap, while a string left as it was keeps its own bytes.
TEST_F(Insert, EditedTextsTakeTheFewestBytes) {
    write_file(dir + "/game.tbl", "M:00\r\n41=A\r\n42=B\r\n43=C\r\n44=D\r\n45=E\r\n01=AB\r\n03=ABC\r\n02=CDE\r\n");
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x24)).put(0x20, "ABC\0\x01\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    ASSERT_NE(script.find("#string 0x24 2 0:1\nAB<message>\n"), std::string::npos) << script;
    edit(script, "AB<message>", "ABCDE<message>");
    PipeRun run = insert({"--space", "0x30-0x40"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string made = read_file(dir + "/new.bin");
    // ABC, D, E would take a byte more.
    EXPECT_EQ(made.substr(0x20, 4), "ABC\0"s);
    EXPECT_EQ(made.substr(0x30, 3), "\x01\x02\0"s);
    EXPECT_EQ(made.substr(0, 4), le16(0x20) + le16(0x30));
}

TEST_F(Insert, ArgumentsItRefuses) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--insert", "s.txt", "-t", "game.tbl", "game.bin"}, "--insert vuole la nuova immagine in un file"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin"}, "manca l'immagine in cui inserire lo script"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "game.bin", "0:4"}, "--insert vuole una sola immagine"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "--fill", "5", "game.bin"}, "vuole un byte in due cifre"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "--fill", "0G", "game.bin"}, "vuole un byte in due cifre"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "--space", "0x30-0x20", "game.bin"}, "vuole INIZIO-FINE"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "--space", "0x30-", "game.bin"}, "vuole INIZIO-FINE"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "--space", "0x30-0x30", "game.bin"}, "vuole INIZIO-FINE"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "-e", "game.bin"}, "-a, -e e --keep-original non vanno"},
        {{"--insert", "s.txt", "-t", "game.tbl", "-o", "n.bin", "--keep-original", "game.bin"},
         "-a, -e e --keep-original non vanno"},
        {{"-t", "game.tbl", "--force", "game.bin", "0:4"}, "--space, --fill e --force valgono solo con --insert"},
        {{"-t", "game.tbl", "--space", "0-1", "game.bin", "0:4"}, "--space, --fill e --force valgono solo con --insert"},
        {{"-t", "game.tbl", "--fill", "00", "game.bin", "0:4"}, "--space, --fill e --force valgono solo con --insert"},
    };
    for (const Case& c : cases) {
        PipeRun run = run_piped(dir, "", with_arguments(c.arguments));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Banked games: each string goes only where all its pointers reach, in its own bank and
// its table's window, and a string that does not fit there is named with the stretch it
// needed, even when another bank has room.
TEST_F(Insert, StringsStayInTheBanksTheirPointersReach) {
    struct Case {
        const char* what;
        std::string image;
        std::vector<std::string> tables;
        std::vector<std::pair<std::string, std::string>> edits;  // text lines and what they become
        std::vector<std::string> space;
        std::vector<std::pair<int, std::string>> bytes;  // at, what the new image holds there
        std::string error;                              // instead, the first error's end
    };
    // LoROM: bank 80 holds file offsets 0 to 0x7FFF, bank 81 0x8000 to 0xFFFF.
    std::string lorom = Image(0x10000)
                            .put(0x100, le16(0x8200) + le16(0x8203))
                            .put(0x110, le16(0x8200) + le16(0x8203))
                            .put(0x200, "AB\0CD\0"s)
                            .put(0x8200, "EF\0GH\0"s)
                            .bytes;
    const std::vector<std::string> lorom_tables = {"ptr:0x100:2,lorom,bank=80", "ptr:0x110:2,lorom,bank=81"};
    // NES: two 16 KiB banks after a 16-byte header, each seen through 0x8000-0xBFFF.
    std::string nes = Image(0x8010)
                          .put(0x20, le16(0x8100) + le16(0x8103))
                          .put(0x30, le16(0x8100) + le16(0x8103))
                          .put(0x110, "AB\0CD\0"s)
                          .put(0x4110, "EF\0GH\0"s)
                          .bytes;
    const std::vector<std::string> nes_tables = {"ptr:0x20:2,delta=-0x7FF0,window=0x8000-0xBFFF",
                                                 "ptr:0x30:2,delta=-0x3FF0,window=0x8000-0xBFFF"};
    const Case cases[] = {
        {"LoROM, longer in one bank and shorter in the other", lorom, lorom_tables,
         {{"AB<message>", "ABXYZ<message>"}, {"EF<message>", "E<message>"}, {"GH<message>", "GHIJK<message>"}},
         {"--space", "0x1000-0x1010", "--space", "0x9000-0x9010"},
         {{0x100, le16(0x9000) + le16(0x8203)},
          {0x110, le16(0x8200) + le16(0x9000)},
          {0x200, "\0\0\0CD\0"s},
          {0x1000, "ABXYZ\0\xFF"s},
          {0x8200, "E\0\0\0\0\0"s},
          {0x9000, "GHIJK\0\xFF"s}},
         ""},
        {"LoROM, room only in the other bank", lorom, lorom_tables, {{"AB<message>", "ABXYZ<message>"}},
         {"--space", "0x9000-0x9010"}, {},
         "lo #string 0x200 non entra dove i suoi puntatori arrivano (0x0-0x8000): vuole 6 byte, ne restano 3 (al piu' 3 di "
         "seguito); --space ne da' altro"},
        {"NES, in the window of its bank", nes, nes_tables, {{"GH<message>", "GHIJK<message>"}},
         {"--space", "0x3000-0x3010", "--space", "0x5000-0x5010"},
         {{0x30, le16(0x8100) + le16(0x8FF0)}, {0x4110, "EF\0\0\0\0"s}, {0x5000, "GHIJK\0\xFF"s}, {0x3000, "\xFF\xFF"}},
         ""},
        {"NES, past the window", nes, nes_tables, {{"AB<message>", "ABXYZ<message>"}}, {"--space", "0x4010-0x4020"}, {},
         "lo #string 0x110 non entra dove i suoi puntatori arrivano (0x10-0x4010): vuole 6 byte, ne restano 3 (al piu' 3 "
         "di seguito); --space ne da' altro"},
    };
    for (const Case& c : cases) {
        std::string script = dump(c.image, c.tables);
        for (const auto& [line, by] : c.edits) script = replaced(script, "\n" + line + "\n", "\n" + by + "\n");
        write_file(dir + "/script.txt", script);
        std::remove((dir + "/new.bin").c_str());
        PipeRun run = insert(c.space);
        if (!c.error.empty()) {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_NE(run.err.find(c.error + "\n"), std::string::npos) << c.what << "\n" << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
        std::string made = read_file(dir + "/new.bin");
        for (const auto& [at, bytes] : c.bytes)
            EXPECT_EQ(made.substr((size_t)at, bytes.size()), bytes) << c.what << " at " << at;
        // Nothing else changed: the pointer tables, the strings' bytes and the space used.
        size_t changed = 0;
        for (size_t at = 0; at < made.size(); ++at) changed += made[at] != c.image[at];
        size_t expected = 0;
        for (const auto& [at, bytes] : c.bytes)
            for (size_t i = 0; i < bytes.size(); ++i) expected += bytes[i] != c.image[(size_t)at + i];
        EXPECT_EQ(changed, expected) << c.what;
    }
}

// Strings that end where the next begins stay back to back in their order: a longer one
// shifts those after it, within the stretch they took and a --space right after it when the
// last of them is ended by the message code; the last one otherwise reaches to the string
// after them.
TEST_F(Insert, StringsThatEndWhereTheNextBeginsStayBackToBack) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x22) + le16(0x24)).put(0x20, "ABCDEF\0"s).bytes;
    std::string script = dump(image, {"ptr:0:3,until=next"});
    struct Case {
        const char* what;
        std::string line, by;
        std::vector<std::string> space;
        std::string pointers, bytes;  // from 0 and from 0x20
        std::string error;
    };
    const Case cases[] = {
        {"longer, into a --space after them", "AB", "ABX", {"--space", "0x27-0x30"},
         le16(0x20) + le16(0x23) + le16(0x25), "ABXCDEF\0\xFF"s, ""},
        {"longer, with no room after them", "AB", "ABX", {}, "", "",
         "le stringhe che finiscono dove comincia la successiva (until=next), da lo #string 0x20, non entrano dove "
         "stavano: mancano 1 byte"},
        {"shorter", "CD", "C", {}, le16(0x20) + le16(0x22) + le16(0x23), "ABCEF\0\0"s, ""},
    };
    for (const Case& c : cases) {
        edit(script, c.line, c.by);
        std::remove((dir + "/new.bin").c_str());
        PipeRun run = insert(c.space);
        if (!c.error.empty()) {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << c.what << "\n" << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
        std::string made = read_file(dir + "/new.bin");
        EXPECT_EQ(made.substr(0, 6), c.pointers) << c.what;
        EXPECT_EQ(made.substr(0x20, c.bytes.size()), c.bytes) << c.what;
    }
    // The last of them followed by another string: it reaches to that one.
    std::string followed = Image(0x40).put(0, le16(0x20) + le16(0x22)).put(4, le16(0x24)).put(0x20, "ABCDEF\0"s).bytes;
    script = dump(followed, {"ptr:0:2,until=next", "ptr:4:1"});
    edit(script, "AB", "A");
    PipeRun shorter = insert();
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 6), le16(0x20) + le16(0x21) + le16(0x24));
    EXPECT_EQ(made.substr(0x20, 7), "ACD\0EF\0"s);
}

}  // namespace
