// Tables in the community standard through the program: batch mode finds the format, or is
// told it, reads each kind of line as its author meant it and names the lines it cannot read;
// the program's own format and the dialogue stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using namespace std::string_literals;

class StandardTables : public ExampleFolderTest {
protected:
    PipeRun batch(const std::vector<std::string>& arguments) { return run_piped(dir, "", with_arguments(arguments)); }
};

const std::string GAME_TABLE =
    "@Main\n# a downloaded table\n41=A\n42=B\n20= \n4142=AB\nF0F1F2=xyz\n/00=<END>\\n\\n\n*FE\n$05=<Color>,1\n"
    "!F8=Kanji,1\n01=two\\nlines\n";
const std::string KANJI_TABLE = "@Kanji\n30=\xE5\xAD\x97\n";
const std::string GAME_IMAGE = "ABA \xF0\xF1\xF2\xFE\x05\x07" "A\xF8\x30\x30\x01\x00\x99"s;
const std::string GAME_SCRIPT = "ABA xyz\r\n<Color><$07>A\xE5\xAD\x97<$30>two\r\nlines<END>\r\n\r\n<$99>";

TEST_F(StandardTables, BatchModeFindsTheStandardAndReadsItAsMeant) {
    write_file(dir + "/game.tbl", GAME_TABLE);
    write_file(dir + "/kanji.tbl", KANJI_TABLE);
    write_file(dir + "/game.nes", GAME_IMAGE);
    const std::string note =
        "tblextract: game.tbl:1: @Main: si legge solo come tabella standard: tutta la tabella si legge cosi' "
        "(--table-format=tblextract per l'altro formato)\n";
    PipeRun found = batch({"-t", "game.tbl", "-t", "kanji.tbl", "-o", "out.txt", "game.nes", "0:17"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), GAME_SCRIPT);
    EXPECT_EQ(found.err, note + "Lo script e' stato estratto in out.txt: 29 character(s), 2 section(s), 2 message(s).\n");
    // Told, it says nothing of the format; the blocks run on, as with the program's own tables.
    PipeRun told = batch({"--table-format=standard", "-t", "game.tbl", "-t", "kanji.tbl", "game.nes", "0:8", "8:9"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_EQ(told.out, GAME_SCRIPT);
    EXPECT_EQ(told.err, "");
}

// Each kind of line in the readable script and in the editable one (the block's text after
// its heading), and the editable script put back unchanged gives the same image.
TEST_F(StandardTables, EachKindOfLineAndItsErrors) {
    struct Case {
        std::string table;
        std::string image;
        std::string script;    // with a table that loads
        std::string editable;  // the block's text
        std::string err;       // what is told, T for the table's name
    };
    const Case cases[] = {
        {"41=A\n4142=B\n414243=C\n41424344=D\n", "ABCDABCAB", "DCB", "DCB\n", ""},
        {"41=A\n/00\n", "A\x00" "A"s, "AA", "A<message>\nA\n", ""},
        {"41=A\n/0000=<E>\n", "A\x00\x00" "A"s, "A<E>A", "A<E>A\n", ""},
        {"41=A\n*FEFF\n", "A\xFE\xFF" "A"s, "A\r\nA", "A<line>\nA\n", ""},
        {"41=A\n$05=<W>,0\n$06=<C>,1\n$07=<P>,3\n", "\x05\x06\x01\x07\x01\x02\x03"s, "<W><C><$01><P><$01><$02><$03>",
         "<W><C><$01><P><$01><$02><$03>\n", ""},
        {"41=A\n4142434445464748=eight\n", "ABCDEFGH", "eight", "eight\n", ""},
        // A line break's text ends a line there, but for a line that would begin with # or / (a
        // directive, a comment): that text goes on the line before, or at the start stands as
        // bytes; a text that holds a token stands as bytes too.
        {"41=A\n23=#\n2F=/\n*0A\n3C=<$\n40=<line>\n01=x\\n\\n/y\n02=\\n\\n\n", "#A#/\x0A/A<@\x01\x02" "A"s,
         "#A#/\r\n/A<$<line>x\r\n\r\n/y\r\n\r\nA", "<$23>A#/<line>/A<$3C><$40>x/y<line>\nA\n", ""},
        {"41=A\n0=z\n414=x\n", "A", "A", "A\n",
         "tblextract: T:2: Impossibile interpretare \"0=z\". Un codice e' di byte interi: da 2 a 16 "
         "cifre esadecimali.\ntblextract: T:3: Impossibile interpretare \"414=x\". Un codice e' di "
         "byte interi: da 2 a 16 cifre esadecimali.\n"},
        {"41=A\n42=\n", "A", "A", "A\n", "tblextract: T:2: Impossibile interpretare \"42=\". Manca il testo dopo \"=\".\n"},
        {"41=A\n$05=<C>\n$06=<C>,9\n", "A", "A", "A\n",
         "tblextract: T:2: Impossibile interpretare \"$05=<C>\". Dopo l'ultima virgola va un numero: da 0 a 8 byte "
         "(\"$\"), da 0 a 65535 voci (\"!\").\ntblextract: T:3: Impossibile interpretare \"$06=<C>,9\". Dopo l'ultima "
         "virgola va un numero: da 0 a 8 byte (\"$\"), da 0 a 65535 voci (\"!\").\n"},
        {"41=A\n/41\n", "A", "A", "A\n",
         "tblextract: T:2: Impossibile interpretare \"/41\". Il suo codice e' gia' in una riga prima.\n"},
        {"41=A\nL:0A\n", "A", "A", "A\n", "tblextract: T:2: Impossibile interpretare \"L:0A\".\n"},
    };
    for (const Case& c : cases) {
        write_file(dir + "/case.tbl", c.table);
        write_file(dir + "/case.nes", c.image);
        std::string block = "0:" + std::to_string(c.image.size());
        PipeRun run = batch({"--table-format=standard", "-q", "-t", "case.tbl", "case.nes", block});
        EXPECT_EQ(run.status, 0) << c.table;
        EXPECT_EQ(run.out, c.script) << c.table;
        std::string err = c.err;
        for (size_t at; (at = err.find("T:")) != std::string::npos;) err.replace(at, 1, "case.tbl");
        EXPECT_EQ(run.err, err) << c.table;

        PipeRun editable = batch({"--table-format=standard", "-q", "-e", "-t", "case.tbl", "-o", "case.txt", "case.nes", block});
        EXPECT_EQ(editable.status, 0) << c.table << editable.err;
        std::string script = read_file(dir + "/case.txt");
        EXPECT_EQ(script.rfind("#tblextract-script 3\n", 0), 0u) << script;
        EXPECT_NE(script.find("\n#table-format standard\n"), std::string::npos) << script;
        EXPECT_EQ(script.substr(script.find('\n', script.find("#block ")) + 1), c.editable) << c.table;
        std::filesystem::remove(dir + "/new.nes");
        PipeRun inserted = batch({"--insert", "case.txt", "-q", "-t", "case.tbl", "-o", "new.nes", "case.nes"});
        EXPECT_EQ(inserted.status, 0) << c.table << inserted.err;
        EXPECT_EQ(read_file(dir + "/new.nes"), c.image) << c.table;
    }
}

TEST_F(StandardTables, TablesThatCannotBeUsedAreRefused) {
    write_file(dir + "/game.tbl", GAME_TABLE);
    write_file(dir + "/other.tbl", "@Other\n30=o\n");
    write_file(dir + "/game.nes", GAME_IMAGE);
    write_file(dir + "/empty.tbl", "# nothing\n\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string note = "tblextract: game.tbl:1: @Main: si legge solo come tabella standard: tutta la tabella si "
                             "legge cosi' (--table-format=tblextract per l'altro formato)\n";
    const Case cases[] = {
        {{"-t", "game.tbl", "game.nes", "0:4"},
         note + "tblextract: game.tbl:11: passa alla tabella Kanji, ma nessuna tabella data con -t ha quel nome (@Kanji)\n"},
        {{"-t", "game.tbl", "-t", "other.tbl", "game.nes", "0:4"},
         note + "tblextract: game.tbl:11: passa alla tabella Kanji, ma nessuna tabella data con -t ha quel nome (@Kanji)\n"},
        {{"-t", "game.tbl", "-t", "missing.tbl", "game.nes", "0:4"}, note + "tblextract: missing.tbl: non esiste\n"},
        {{"--table-format=standard", "-t", "empty.tbl", "game.nes", "0:4"}, "tblextract: empty.tbl: Non contiene niente!\n"},
        {{"--table-format=tblextract", "-t", "demo.tbl", "-t", "other.tbl", "game.nes", "0:4"},
         "tblextract: other.tbl: piu' tabelle (-t) valgono solo per le tabelle standard\n"},
        {{"-t", "demo.tbl", "-t", "other.tbl", "game.nes", "0:4"},
         "tblextract: other.tbl: piu' tabelle (-t) valgono solo per le tabelle standard\n"},
    };
    for (const Case& c : cases) {
        PipeRun run = batch(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments[1];
        EXPECT_EQ(run.out, "") << c.arguments[1];
        EXPECT_EQ(run.err, c.err) << c.arguments[1];
    }
    PipeRun wrong = batch({"--table-format=atlas", "-t", "game.tbl", "game.nes", "0:4"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err.rfind("tblextract: l'opzione --table-format vuole auto, standard o tblextract\n", 0), 0u) << wrong.err;
}

// The program's own tables read as they always have, auto or told; and a table from a pipe,
// which cannot be read twice, in the program's own format unless told.
TEST_F(StandardTables, TheProgramsOwnTablesStayAsTheyWere) {
    PipeRun plain = batch({"-t", "demo.tbl", "demo.nes", "0:9"});
    PipeRun told = batch({"--table-format=tblextract", "-t", "demo.tbl", "demo.nes", "0:9"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, WORKED_OUTPUT);
    EXPECT_EQ(told.out, plain.out);
    EXPECT_EQ(told.err, plain.err);
    write_file(dir + "/game.tbl", GAME_TABLE);
    write_file(dir + "/game.nes", GAME_IMAGE);
    PipeRun piped = run_piped(dir, GAME_TABLE, with_arguments({"-t", "/dev/stdin", "game.nes", "0:3"}));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "ABA");
    EXPECT_NE(piped.err.find("Impossibile interpretare \"@Main\""), std::string::npos) << piped.err;
    PipeRun piped_told =
        run_piped(dir, "41=A\n4142=B\n", with_arguments({"--table-format=standard", "-t", "/dev/stdin", "game.nes", "0:3"}));
    EXPECT_EQ(piped_told.status, 0) << piped_told.err;
    EXPECT_EQ(piped_told.out, "BA");
}

// The dialogue reads only its own format: a standard table's lines are rejected as they
// always were, on the screen it always showed.
TEST_F(StandardTables, TheDialogueKeepsItsOwnFormat) {
    write_file(dir + "/game.tbl", GAME_TABLE);
    write_file(dir + "/game.nes", GAME_IMAGE);
    PipeRun run = run_piped(dir, "game\ngame\ngame\n0\n4\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nImpossibile interpretare \"@Main\".\nImpossibile interpretare \"# a downloaded table\".\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Impossibile interpretare \"$05=<Color>,1\"."), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir + "/game.txt"), "ABA ");
}

// Strings that pointer tables lead to, through a standard table and the one it switches to:
// the editable script as the table's author meant it, the same image back when it is put
// back unchanged, and a translation that dumps back as it was written.
TEST_F(StandardTables, PointerDumpsAndTheirInsertion) {
    write_file(dir + "/main.tbl", "@Main\n41=A\n42=B\n43=C\n4142=<AB>\n414243=abc\n/FF=<END>\\n\n/FE\n$05=<C>,2\n"
                                  "$06=<W>,0\n$07=<P>,3\n*0A\n!F8=Kanji,1\n");
    write_file(dir + "/kanji.tbl", KANJI_TABLE);
    const std::string strings[] = {"ABC\xFF", "AB\x05\x01\x02\x0A" "C\xFE"s, "\x06\x07\x01\x02\x03\xF8\x30" "A\xFF"s};
    std::string image = "\x06\x00\x0A\x00\x12\x00"s + strings[0] + strings[1] + strings[2] + std::string(32, '\0');
    write_file(dir + "/game.bin", image);
    const std::vector<std::string> tables = {"-t", "main.tbl", "-t", "kanji.tbl"};
    auto with_tables = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), tables.begin(), tables.end());
        return arguments;
    };
    PipeRun dumped = batch(with_tables({"-q", "-e", "-o", "script.txt", "game.bin", "ptr:0:3,until=message"}));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::string script = read_file(dir + "/script.txt");
    const std::string texts = "#string 0x6 4 0:0\nabc<END>\n\n"
                              "#string 0xA 8 0:1\n<AB><C><$01><$02><line>\nC<message>\n\n"
                              "#string 0x12 9 0:2\n<W><P><$01><$02><$03><$F8>\xE5\xAD\x97" "A<END>\n\n";
    EXPECT_EQ(script.substr(script.find("#string ")), texts);
    EXPECT_NE(script.find("\n#pointers 0 ptr:0x0:3,size=2,le,stride=2,plain,delta=0x0,header=0x0,until=message\n"),
              std::string::npos);

    PipeRun same = batch(with_tables({"--insert", "script.txt", "-q", "-o", "same.bin", "game.bin"}));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(read_file(dir + "/same.bin"), image);

    std::string edited = script;
    edited.replace(edited.find("abc<END>"), 8, "CBAabc<END>");
    edited.replace(edited.find("<C><$01><$02><line>\nC<message>"), 30, "<C><$09><$08>BB<line>\nabc<AB><message>");
    write_file(dir + "/edited.txt", edited);
    PipeRun inserted = batch(with_tables({"--insert", "edited.txt", "-q", "--space", "0x1B-0x3B", "-o", "new.bin", "game.bin"}));
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    std::string made = read_file(dir + "/new.bin");
    EXPECT_EQ(made.substr(0, 6), "\x06\x00\x1B\x00\x12\x00"s);
    EXPECT_EQ(made.substr(6, 7), "CBAABC\xFF");
    EXPECT_EQ(made.substr(0x1B, 14), "AB\x05\x09\x08" "BB\x0A" "ABC" "AB\xFE"s);
    PipeRun again = batch(with_tables({"-q", "-e", "-o", "again.txt", "new.bin", "ptr:0:3,until=message"}));
    ASSERT_EQ(again.status, 0) << again.err;
    std::string redumped = read_file(dir + "/again.txt");
    EXPECT_EQ(redumped.substr(redumped.find("#string ")),
              "#string 0x6 7 0:0\nCBAabc<END>\n\n#string 0x1B 14 0:1\n<AB><C><$09><$08>BB<line>\nabc<AB><message>\n\n"
              "#string 0x12 9 0:2\n<W><P><$01><$02><$03><$F8>\xE5\xAD\x97" "A<END>\n\n");

    // A text of the table a switch leads to is not written anew: the insertion names it.
    std::string switched = script;
    switched.replace(switched.find("A<END>\n\n", switched.find("0x12 9")), 6, "AA<END>");
    write_file(dir + "/switched.txt", switched);
    PipeRun refused = batch(with_tables({"--insert", "switched.txt", "-q", "-o", "refused.bin", "game.bin"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tblextract: switched.txt:17:27: il carattere \"\xE5\xAD\x97\" non ha un codice nella tabella\n"
                           "tblextract: refused.bin: non e' stato scritto niente\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused.bin"));

    // The insertion reads the table as the dump did; told otherwise, it says so.
    PipeRun other = batch({"--insert", "script.txt", "--table-format=tblextract", "-t", "main.tbl", "-o", "other.bin", "game.bin"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "tblextract: script.txt: e' stato estratto con la tabella letta nel formato standard: "
                         "--table-format=tblextract non vale qui\n");
}

// Pointers that lead inside a string of a standard table: their markers stand where they
// lead, in the text and in the original kept as comments, and move with an edited text.
TEST_F(StandardTables, MarkersInsideAString) {
    write_file(dir + "/main.tbl", "41=A\n42=B\n43=C\n4142=<AB>\n414243=abc\n/FF=<END>\\n\n");
    std::string image = "\x06\x00\x08\x00\x0B\x00" "ABABC\xFF"s + std::string(16, '\0');
    write_file(dir + "/game.bin", image);
    PipeRun dumped = batch({"--table-format=standard", "-q", "-e", "--keep-original", "-t", "main.tbl", "-o", "script.txt",
                            "game.bin", "ptr:0:3,until=message"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::string script = read_file(dir + "/script.txt");
    EXPECT_EQ(script.substr(script.find("#string ")), "#string 0x6 6 0:0\n//<AB><@0:1>abc<@0:2><END>\n<AB><@0:1>abc<@0:2><END>\n\n");
    script.replace(script.rfind("<AB><@0:1>abc<@0:2><END>"), 24, "CC<@0:1>abcBA<@0:2><END>");
    write_file(dir + "/script.txt", script);
    PipeRun inserted = batch({"--insert", "script.txt", "-q", "-t", "main.tbl", "--space", "0xC-0x1C", "-o", "new.bin", "game.bin"});
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    // The old string's room is freed, and filled.
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0, 0x14), "\x0C\x00\x0E\x00\x13\x00"s + std::string(6, '\0') + "CCABCBA\xFF");

    // A pointer inside a place splits it into its bytes, the marker between them; the marker
    // after the place stands once, and the script goes back as the same image.
    image = "\x08\x00\x0A\x00\x0B\x00\x0D\x00" "ABABC\xFF"s + std::string(16, '\0');
    write_file(dir + "/game.bin", image);
    dumped = batch({"--table-format=standard", "-q", "-e", "-t", "main.tbl", "-o", "script.txt", "game.bin",
                    "ptr:0:4,until=message"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    script = read_file(dir + "/script.txt");
    EXPECT_EQ(script.substr(script.find("#string ")), "#string 0x8 6 0:0\n<AB><@0:1><$41><@0:2><$42><$43><@0:3><END>\n\n");
    inserted = batch({"--insert", "script.txt", "-q", "-t", "main.tbl", "-o", "new.bin", "game.bin"});
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_EQ(read_file(dir + "/new.bin"), image);
}

// The fill after the last of strings that end where the next begins is not read with its last
// byte through a standard table either (A and 00 make Z).
TEST_F(StandardTables, TheFillAfterChainedStringsIsNotReadWithTheirLastByte) {
    write_file(dir + "/main.tbl", "41=A\n42=B\n43=C\n4100=Z\n");
    std::string image = "\x20\x00\x24\x00\x27\x00\x2B\x00"s + std::string(0x18, '\0') + "BBBBCBACCCABBBB" + std::string(0x11, 'C');
    write_file(dir + "/game.bin", image);
    PipeRun dumped = batch({"--table-format=standard", "-q", "-t", "main.tbl", "-o", "script.txt", "game.bin",
                            "ptr:0:3,until=next", "ptr:6:1,until=fixed:4"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::string script = read_file(dir + "/script.txt");
    script.replace(script.find("BBBB\n#string 0x24"), 4, "BB");
    write_file(dir + "/script.txt", script);
    PipeRun refused = batch({"--insert", "script.txt", "-q", "-t", "main.tbl", "-o", "new.bin", "game.bin"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("lo #string 0x27 finisce con un codice che il riempimento dopo di esso (00)"), std::string::npos)
        << refused.err;
    PipeRun other_fill = batch({"--insert", "script.txt", "-q", "-t", "main.tbl", "--fill", "43", "-o", "new.bin", "game.bin"});
    ASSERT_EQ(other_fill.status, 0) << other_fill.err;
    EXPECT_EQ(read_file(dir + "/new.bin").substr(0x20, 11), "BBCBACCCACC");
}

}  // namespace
