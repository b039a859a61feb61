// An insertion never writes a broken image: careless edits of the script are refused with
// their place, a script that does not match its image or its table is refused, the image as
// the output is replaced whole or not at all, and tables that cannot lie in the image are
// errors, in the dump and in the insertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/images.h"
#include "e2e/insert_fixture.h"
#include "e2e/program.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Two strings of a pointer table, one of a table that ends them at a fixed length, one of a
// table with max= that cuts it before any end code, one of a table with max= that it ends
// before, and a block.
class InsertSafety : public Insert {
protected:
    void SetUp() override {
        Insert::SetUp();
        image = Image(0x100)
                    .put(0, le16(0x40) + le16(0x43) + le16(0x60) + le16(0x70) + le16(0x80))
                    .put(0x40, "AB\0CDE\0"s)
                    .put(0x60, "FGHIJ")
                    .put(0x70, "KLMNOPQ")
                    .put(0x80, "X\0"s)
                    .put(0x90, "RSTUV")
                    .bytes;
        script = dump(image, {"ptr:0:2", "ptr:4:1,until=fixed:5", "ptr:6:1,max=4", "ptr:8:1,max=4", "0x90-0x95"});
    }

    std::string image, script;
};

// Each edit is refused with the line it is on (and the column where it is known) among the
// reasons it brings about, the status is 1 and no new image is made.
TEST_F(InsertSafety, CarelessEditsAreRefusedWithTheirPlace) {
    const std::string TOKENS = " (i token sono <line>, <section>, <message>, <$XX> e <@T:I>)";
    const std::string NOT_A_STRING = " non e' l'inizio di una stringa dell'immagine: nessun puntatore delle tabelle ci "
                                     "porta, se non dentro un'altra";
    const std::string first = "#string 0x40 ", second_text = "#string 0x43 4 0:1\nCDE<message>\n";
    struct Case {
        const char* what;
        std::string script;
        std::string at;      // where the error is: the line where this stands last
        std::string error;   // after "tblextract: script.txt:LINE"
    };
    const Case cases[] = {
        {"the end code deleted", replaced(script, "AB<message>", "AB"), "AB\n\n#string 0x43",
         ": lo #string 0x40 non finisce con <message>: il gioco leggerebbe avanti nella stringa dopo"},
        {"the text emptied", replaced(script, "AB<message>\n", ""), first,
         ": lo #string 0x40 e' vuoto: deve tenere almeno il suo <message>"},
        {"an end code in the middle", replaced(script, "AB<message>", "A<message>B<message>"), "A<message>B",
         ":11: lo #string 0x40 ha del testo dopo il suo primo <message>, che il gioco non leggerebbe"},
        {"an offset changed", replaced(script, "#string 0x43 4", "#string 0x44 4"), "#string 0x44",
         ": lo #string 0x44" + NOT_A_STRING},
        {"a length changed", replaced(script, "#string 0x43 4", "#string 0x43 40"), "#string 0x43",
         ": lo #string 0x43 e' lungo 4 byte nell'immagine, non 40"},
        {"a pointer moved to another string", replaced(replaced(script, " 0:1\n", " 0:0\n"), " 3 0:0\n", " 3 0:1\n"),
         first, ": il puntatore 0:1 porta a 0x43, non a 0x40"},
        {"a string doubled", replaced(script, second_text, second_text + "\n" + second_text), "#string 0x43",
         ": il puntatore 0:1 compare due volte (anche alla riga " + line_of(script, "#string 0x43") + ")"},
        {"a table's start changed", replaced(script, "ptr:0x0:2", "ptr:0x1:2"), "#pointers 0",
         ": ptr:0x1:2,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message: nessun puntatore porta dentro "
         "l'immagine: la mappa dei valori e' sbagliata"},
        {"a table's stride changed", replaced(script, "ptr:0x0:2,size=2,le,stride=2", "ptr:0x0:2,size=2,le,stride=4"),
         "#string 0x43", ": lo #string 0x43" + NOT_A_STRING},
        {"a marker in another string", replaced(script, "CDE<message>", "C<@2:0>DE<message>"), "C<@2:0>",
         ":2: il marcatore <@2:0> porta nell'immagine fuori da lo #string 0x43: un marcatore resta nella stringa in cui "
         "il puntatore porta"},
        {"a text over its table's max", replaced(script, "X<message>", "XYZW<message>"), "#string 0x80",
         ": lo #string 0x80 supera il max=4 delle sue tabelle (ne vuole 5 byte)"},
        {"a string with no end code made longer", replaced(script, "\nKLMN\n", "\nKLMNO\n"), "#string 0x70",
         ": lo #string 0x70 supera la sua lunghezza di 1 byte (ne vuole 5, ne ha 4): non ha un codice di fine, resta "
         "com'e' e dov'e'"},
        {"a control token misspelt", replaced(script, "AB<message>", "AB<mesage>"), "AB<mesage>",
         ":3: token sconosciuto <mesage>" + TOKENS},
        {"CR-only line ends", replaced(script, "\n", "\r"), "#tblextract",
         ": le righe finiscono con CR soltanto: lo script le vuole finite con LF o CR LF"},
        {"a directive's long word", script + "#" + std::string(300, 'x') + "\n", "#xxx",
         ": direttiva sconosciuta: #" + std::string(199, 'x') + "..."},
        {"a pointer of bytes that begin no character", replaced(script, "#string 0x43 4 0:1", "#string 0x43 4 " + std::string(300, '\x80')),
         "#string 0x43", ": #string: puntatore non valido: ..."},
        {"a directive's word of as many bytes as are shown", script + "#" + std::string(199, 'x') + "\n", "#xxx",
         ": direttiva sconosciuta: #" + std::string(199, 'x')},
    };
    for (const Case& c : cases) {
        write_file(dir + "/script.txt", c.script);
        PipeRun run = insert();
        EXPECT_EQ(run.status, 1) << c.what;
        // The edit's own error, among those it brings about.
        EXPECT_NE(run.err.find("tblextract: script.txt:" + line_of(c.script, c.at) + c.error + "\n"), std::string::npos)
            << c.what << "\n" << run.err;
        EXPECT_FALSE(exists("new.bin")) << c.what;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << c.what << ": " << entry.path() << " left behind";
    }
    // An output that was there stays as it was.
    write_file(dir + "/new.bin", "kept");
    write_file(dir + "/script.txt", cases[0].script);
    EXPECT_EQ(insert().status, 1);
    EXPECT_EQ(read_file(dir + "/new.bin"), "kept");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " left behind";
    fs::remove(dir + "/new.bin");
    // Edited within its length, a string that no end code ends stays where it is, and so does
    // the rest.
    write_file(dir + "/script.txt", replaced(script, "\nKLMN\n", "\nKLMM\n"));
    PipeRun same_length = insert();
    EXPECT_EQ(same_length.status, 0) << same_length.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), Image(image.size()).put(0, image).put(0x73, "M").bytes);
}

// A #string whose offset was changed would write over other bytes: the script is refused
// for that alone, and an edit elsewhere that would be refused too is not told, since the
// directives, not the texts, are wrong.
TEST_F(InsertSafety, DirectivesThatDisagreeWithTheImageAreAllThatIsTold) {
    std::string changed = replaced(replaced(script, "#string 0x43 4", "#string 0x44 4"), "AB<message>", "AB<mesage>");
    write_file(dir + "/script.txt", changed);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tblextract: script.txt:" + line_of(changed, "#string 0x44") + ": lo #string 0x44 non e' l'inizio"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("<mesage>"), std::string::npos) << run.err;
    EXPECT_FALSE(exists("new.bin"));
}

// A marker written twice names both its lines; a --space over the pointers names the range
// whose fill would write over them.
TEST_F(Insert, TheOtherPartOfAClashIsNamed) {
    std::string image = Image(0x40).put(0, le16(0x20) + le16(0x22)).put(0x20, "ABCD\0"s).bytes;
    std::string script = dump(image, {"ptr:0:2"});
    ASSERT_NE(script.find("\nAB<@0:1>CD<message>\n"), std::string::npos) << script;
    std::string twice = replaced(script, "AB<@0:1>CD<message>", "AB<@0:1>C\nD<@0:1><message>");
    write_file(dir + "/script.txt", twice);
    PipeRun run = insert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tblextract: script.txt:" + line_of(twice, "D<@0:1>") +
                                                         ": il puntatore 0:1 compare due volte (anche alla riga " +
                                                         line_of(twice, "AB<@0:1>") + ")");

    // A marker after the string's last byte would lead to whatever follows it.
    std::string past_end = replaced(script, "AB<@0:1>CD<message>", "ABCD<message><@0:1>");
    write_file(dir + "/script.txt", past_end);
    PipeRun after = insert();
    EXPECT_EQ(after.status, 1);
    EXPECT_EQ(after.err.substr(0, after.err.find('\n')),
              "tblextract: script.txt:" + line_of(past_end, "ABCD") +
                  ":14: il marcatore <@0:1> sta prima del primo byte di lo #string 0x20 o dopo l'ultimo: un marcatore "
                  "sta dentro la stringa");

    // A string moved into a --space over the pointers is named by its line; a block over a
    // string's freed bytes, by the range whose fill it meets.
    std::string longer = replaced(script, "AB<@0:1>CD<message>", "ABX<@0:1>CD<message>");
    write_file(dir + "/script.txt", longer);
    PipeRun over = insert({"--space", "0x0-0x10"});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err.substr(0, over.err.find('\n')),
              "tblextract: script.txt:" + line_of(longer, "#pointers") +
                  ": il puntatore 0:0 e quello che scrive la riga " + line_of(longer, "#string 0x20") +
                  " vogliono byte diversi a 0x0");
    std::string blocked = replaced(dump(image, {"ptr:0:2", "0x20-0x25"}), "AB<@0:1>CD<message>", "ABX<@0:1>CD<message>");
    write_file(dir + "/script.txt", blocked);
    PipeRun under = insert({"--space", "0x30-0x40"});
    EXPECT_EQ(under.status, 1);
    EXPECT_EQ(under.err.substr(0, under.err.find('\n')),
              "tblextract: script.txt:" + line_of(blocked, "#block") +
                  ": un testo e il riempimento dello spazio 0x20-0x25 vogliono byte diversi a 0x20");

    // A block edited over strings left as they are, which all stay: the strings keep their
    // bytes, and the block wants others there.
    std::string under_block = dump(image, {"ptr:0:2", "0x20-0x25"});
    std::string block_text = under_block.substr(under_block.find('\n', under_block.find("#block")) + 1);
    std::string edited_block = replaced(under_block, block_text, replaced(block_text, "AB", "BA"));
    write_file(dir + "/script.txt", edited_block);
    PipeRun kept = insert();
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err.substr(0, kept.err.find('\n')),
              "tblextract: script.txt:" + line_of(edited_block, "#block") +
                  ": un testo e quello che scrive la riga " + line_of(edited_block, "#string 0x20") +
                  " vogliono byte diversi a 0x20")
        << kept.err;
    EXPECT_FALSE(exists("new.bin"));
}

// The script names its table by CRC-32: a table changed since the dump is refused, or taken
// with a note under --force. A script of the first version, which does not name it, and one
// that an editor began with a byte-order mark, are read.
TEST_F(InsertSafety, TheTableAndTheScriptsVersions) {
    write_file(dir + "/game.tbl", TABLE + "5A=zz\r\n");
    PipeRun changed = insert();
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find("tblextract: script.txt: la tabella non e' quella con cui e' stato estratto lo script "
                               "(ha CRC-32 "),
              std::string::npos)
        << changed.err;
    EXPECT_FALSE(exists("new.bin"));
    PipeRun forced = insert({"--force", "-q"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("tblextract: game.tbl: nota: la tabella non e' quella"), std::string::npos) << forced.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), image);

    write_file(dir + "/game.tbl", TABLE);
    std::string first_version = replaced(script, "#tblextract-script 2\n", "#tblextract-script 1\n");
    first_version.erase(first_version.find("#table-crc32 "), first_version.find('\n', first_version.find("#table-crc32 ")) -
                                                                 first_version.find("#table-crc32 ") + 1);
    for (const std::string& version : {first_version, "\xEF\xBB\xBF" + script}) {
        write_file(dir + "/script.txt", version);
        fs::remove(dir + "/new.bin");
        PipeRun run = insert({"-q"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(dir + "/new.bin"), image);
    }
}

// The image given as the output is replaced by a new file renamed over it, or not at all:
// never written into, where a full disk, a file-size limit or a signal would cut it short.
TEST_F(InsertSafety, TheImageIsReplacedWholeOrNotAtAll) {
    std::string edited = replaced(script, "AB<message>", "BA<message>");
    std::string new_image = Image(image.size()).put(0, image).put(0x40, "BA").bytes;
    write_file(dir + "/script.txt", edited);

    // With a second name it cannot be replaced: refused, under either name.
    fs::create_hard_link(dir + "/game.bin", dir + "/twin.bin");
    for (const char* output : {"game.bin", "twin.bin"}) {
        PipeRun run = insert({}, output);
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, std::string("tblextract: ") + output +
                               ": impossibile scrivere la nuova immagine: non si puo' sostituire con un file nuovo (ha "
                               "altri nomi, non e' un file normale o la sua cartella non accetta file nuovi) e scriverci "
                               "sopra lo lascerebbe a meta' se qualcosa va storto; con -o scegli un altro file\n")
            << output;
        EXPECT_EQ(read_file(dir + "/game.bin"), image) << output;
    }
    fs::remove(dir + "/twin.bin");

    // A file-size limit below the image's size, and a signal as the new image is closed.
    PipeOptions limited = with_arguments({"--insert", "script.txt", "-t", "game.tbl", "-o", "game.bin", "game.bin"});
    limited.file_size_limit = (long)image.size() / 2;
    PipeRun too_large = run_piped(dir, "", limited);
    EXPECT_EQ(too_large.status, 1);
    EXPECT_EQ(too_large.err, "tblextract: game.bin: impossibile scrivere tutta la nuova immagine: file troppo grande\n");
    PipeOptions signalled = with_arguments({"--insert", "script.txt", "-t", "game.tbl", "-o", "game.bin", "game.bin"});
    signalled.signal_at_close_of_size = (long)image.size();
    PipeRun killed = run_piped(dir, "", signalled);
    EXPECT_EQ(killed.status, 128 + SIGTERM) << killed.err;
    EXPECT_EQ(read_file(dir + "/game.bin"), image);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " left behind";

    // And when all goes well, it is replaced.
    PipeRun done = insert({"-q"}, "game.bin");
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(read_file(dir + "/game.bin"), new_image);
}

// A table whose pointers cannot lie in the image, whatever its numbers, is an error; so is a
// block past the image's end, in the dump as in the insertion; and a text far longer than any
// room is refused before it is read whole.
TEST_F(InsertSafety, WhatCannotLieInTheImage) {
    PipeRun dumped = run_piped(dir, "", with_arguments({"-q", "-t", "game.tbl", "-o", "o.txt", "game.bin",
                                                        "ptr:0:16777217,stride=0x10000000000"}));
    EXPECT_EQ(dumped.status, 1);
    EXPECT_NE(dumped.err.find("i puntatori vanno oltre la fine dell'immagine (256 byte)"), std::string::npos) << dumped.err;
    // One pointer whose second byte would be past the image's last.
    PipeRun one = run_piped(dir, "", with_arguments({"-q", "-t", "game.tbl", "-o", "o.txt", "game.bin", "ptr:0xFF:1"}));
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, "tblextract: ptr:0xFF:1,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message: i puntatori "
                       "vanno oltre la fine dell'immagine (256 byte)\n");
    // One whose last byte is the image's last lies in it.
    PipeRun last = run_piped(dir, "", with_arguments({"-q", "-t", "game.tbl", "-o", "o.txt", "game.bin", "ptr:0xFE:1,delta=-0xFF00"}));
    EXPECT_EQ(last.status, 0) << last.err;
    write_file(dir + "/script.txt", replaced(script, "ptr:0x0:2,size=2,le,stride=2", "ptr:0x0:16777217,size=2,le,stride=1099511627776"));
    PipeRun inserted = insert();
    EXPECT_EQ(inserted.status, 1);
    EXPECT_NE(inserted.err.find("i puntatori della tabella 0 vanno oltre la fine dell'immagine (256 byte)"),
              std::string::npos)
        << inserted.err;

    PipeRun past_end = run_piped(dir, "", with_arguments({"-q", "-e", "-t", "game.tbl", "-o", "o.txt", "game.bin", "0x101:0"}));
    EXPECT_EQ(past_end.status, 1);
    EXPECT_EQ(past_end.err, "tblextract: blocco 0x101:0: inizia oltre l'ultimo byte di game.bin (256 byte)\n");

    // 64 MiB of letters for a string of four bytes: refused at once, in bounded memory.
    write_file(dir + "/script.txt", replaced(script, "AB<message>", std::string(64 << 20, 'A') + "<message>"));
    PipeRun huge = insert();
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.err.substr(0, huge.err.find(" di quanto")),
              "tblextract: script.txt:" + line_of(script, "#string 0x40 ") +
                  ": lo #string 0x40 non entra: il suo testo e' piu' lungo");
    if (!built_with_sanitizers()) {
        EXPECT_LT(huge.peak_kib, 64 * 1024);
    }
}

}  // namespace
