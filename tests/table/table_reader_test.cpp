/*
 * Feeds table files to the reader as raw bytes and compares the entries, control codes, options,
 * rejected lines and notes that come out. The tests go from the grammar of a single line to where
 * lines end, how they are numbered, the limits on line and file size, and what carries over
 * between loads. Entries are compared in file order, as nothing is prepared here. Codes and
 * options land in the settings passed in, so a test that wants a clean start makes new ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/table_fixture.h"
#include "table/table_model.h"
#include "table/table_reader.h"

namespace {

// What a load leaves behind, in one comparable shape.
struct Loaded {
    std::string entries;
    std::string codes;
    std::string options;  // "u1 a0 b0": unmatched_mode, append_output, break_style
    std::vector<std::string> rejected;
};

std::string describe_options(const TableOptions& options) {
    char text[32];
    std::snprintf(text, sizeof text, "u%d a%d b%d", (int)options.unmatched_mode, (int)options.append_output,
                  (int)options.break_style);
    return text;
}

// Fresh settings on each call keep one case's codes and options from reaching the next.
Loaded load(const std::string& bytes) {
    TableSettings settings;
    LoadedTable loaded = load_table_bytes(bytes, settings);
    return {describe_entries(loaded.table.entries), describe_codes(settings.control_codes),
            describe_options(settings.options), loaded.rejected};
}

struct GrammarCase {
    std::string lines;  // joined by CR LF, and CR LF after the last
    std::string entries;
    std::string codes;
    std::string options;
    std::vector<std::string> rejected;
};

// Must stand above the cases that copy it, since objects at namespace scope are initialized in the
// order of their definitions.
const std::string DEFAULTS = "u1 a0 b0";

// An entry code of one or two digits is one byte; with more, the last two of at most four digits
// are the second byte, so 412 gives 04 12 and 41234 gives 41 23. Control codes fit a reading in
// steps of two characters: "A 0D" splits into "A " and "0D" for 0A+0D, but "0A 0D" into "0A" and "
// 0" for 0A+00. The number after ?L: stops at four digits, so 00012 reads as 1 and is taken, while
// 00001 reads as 0 and is rejected.
const GrammarCase grammar_cases[] = {
    {"41=A", "01 41=A", "", DEFAULTS, {}},
    {"A=t\r\na=t", "01 0A=t | 01 0A=t", "", DEFAULTS, {}},
    {"0=z", "01 00=z", "", DEFAULTS, {}},
    {"9=n\r\n99=m\r\n9F9=k", "01 09=n | 01 99=m | 81 09 F9=k", "", DEFAULTS, {}},
    {"4142=AB", "81 41 42=AB", "", DEFAULTS, {}},
    {"412=x", "81 04 12=x", "", DEFAULTS, {}},
    {"41234=x", "81 41 23=x", "", DEFAULTS, {}},
    {"41 42=x", "01 41=x", "", DEFAULTS, {}},
    {"41 = A", "01 41= A", "", DEFAULTS, {}},
    {"41==", "01 41==", "", DEFAULTS, {}},
    {"41=  ", "01 41=  ", "", DEFAULTS, {}},
    {"41=\xE8\xA4z", "01 41=\xE8\xA4z", "", DEFAULTS, {}},
    {"41=", "", "", DEFAULTS, {"41="}},
    {"4 =A\r\n4x=A\r\n0x41=A\r\n41 text\r\n4", "", "", DEFAULTS, {"4 =A", "4x=A", "0x41=A", "41 text", "4"}},
    {"0x41=A\r\n42=B", "01 42=B", "", DEFAULTS, {"0x41=A"}},
    {"p:41=txt", "02 41=txt", "", DEFAULTS, {}},
    {"P: 42 = t", "02 42= t", "", DEFAULTS, {}},
    {"pfoo: 43junk=y", "02 43=y", "", DEFAULTS, {}},
    {"xP:41=t\r\np:41\r\np:41=\r\np 41=x\r\np: =x", "", "", DEFAULTS, {"xP:41=t", "p:41", "p:41=", "p 41=x", "p: =x"}},
    {"L: 0A", "", "L0A", DEFAULTS, {}},
    {"L:0A0D", "", "L0A+0D", DEFAULTS, {}},
    {"L: 0A ", "", "L0A+00", DEFAULTS, {}},
    {"L: 0A 0D", "", "L0A+00", DEFAULTS, {}},
    {"L: A 0D", "", "L0A+0D", DEFAULTS, {}},
    {"L: A0D", "", "LA0+0D", DEFAULTS, {}},
    {"M: 5", "", "M05", DEFAULTS, {}},
    {"Line:0A\r\nsection:  7F\r\nm:FF00", "", "L0A S7F MFF+00", DEFAULTS, {}},
    {"L:\t0A\r\nL 0A\r\nL:", "", "", DEFAULTS, {"L:\t0A", "L 0A", "L:"}},
    {"L: 0A\r\nl: 0B\r\n*0C", "", "L0A", DEFAULTS, {"l: 0B", "*0C"}},
    {"/00\r\nM:01", "", "M00", DEFAULTS, {"M:01"}},
    {"*A\r\n/00", "", "L0A M00", DEFAULTS, {}},
    {"*0A0D", "", "L0A", DEFAULTS, {}},
    {"*\r\n/x1", "", "", DEFAULTS, {"*", "/x1"}},
    {" 41=A\r\n#41=A\r\n;x\r\n//x", "", "", DEFAULTS, {" 41=A", "#41=A", ";x", "//x"}},
    {"?0\r\n?2xyz", "", "", "u2 a0 b0", {}},
    {"?3\r\n?\r\n?C", "", "", DEFAULTS, {"?3", "?", "?C"}},
    {"?a", "", "", "u1 a1 b0", {}},
    {"?B: 12", "", "", "u1 a0 b1", {}},
    {"?b:2\r\n?Bxx: 0", "", "", "u1 a0 b0", {}},
    {"?B:3\r\n?B 1\r\n?B:", "", "", DEFAULTS, {"?B:3", "?B 1", "?B:"}},
    {"?L: 9\r\n?L: 00012\r\n?s:0007\r\n?M:1\r\n?P: 1234\r\n?P: 0\r\n?p: 123456789", "", "", DEFAULTS, {}},
    {"?L: 0\r\n?L: 00001\r\n?L:\r\n?m: x", "", "", DEFAULTS, {"?L: 0", "?L: 00001", "?L:", "?m: x"}},
    {"?P:\r\n?p: \r\n?p: x1\r\n?P 12", "", "", DEFAULTS, {"?P:", "?p: ", "?p: x1", "?P 12"}},
};

TEST(TableReader, EachKindOfLineFollowsItsGrammar) {
    for (const GrammarCase& c : grammar_cases) {
        // The final CR LF matters: with a CR elsewhere in the text, a last line without one would
        // be ignored and its case would test nothing.
        Loaded got = load(c.lines + "\r\n");
        EXPECT_EQ(got.entries, c.entries) << c.lines;
        EXPECT_EQ(got.codes, c.codes) << c.lines;
        EXPECT_EQ(got.options, c.options) << c.lines;
        EXPECT_EQ(got.rejected, c.rejected) << c.lines;
    }
}

struct LineEndCase {
    const char* what;
    std::string bytes;
    std::string entries;
    std::vector<std::string> rejected;
    // The empty default lets cases that expect no notes leave the field out.
    std::vector<std::string> notes = {};  // "LINE:NOTE:ignored", NOTE the TableNote's number
};

// Built from the enum so that the cases do not depend on its numbering, and defined before them
// because they use it while being initialized.
const std::string CR_WITHOUT_LF = std::to_string((int)TableNote::CrWithoutLf);

// One CR anywhere makes CR the line end, and the byte after it is dropped whatever it is. So
// "41=A\r42=B\r" loses the second 4, and the line "2=B" loads as code 02. Without a CR, LF ends
// the lines and the last one needs no end. Strings holding a NUL pass their length, and "\0" is
// kept apart from "41=A" because the digits would otherwise join it as one octal escape.
const LineEndCase line_end_cases[] = {
    {"CR LF line ends", "41=A\r\n42=B\r\n", "01 41=A | 01 42=B", {}},
    {"LF line ends", "41=A\n42=B\n", "01 41=A | 01 42=B", {}},
    {"LF line ends, the last line without one", "41=A\n\n42=B", "01 41=A | 01 42=B", {}},
    {"a byte-order mark before LF lines", "\xEF\xBB\xBF" "41=A\n42=B\n", "01 41=A | 01 42=B", {}},
    {"a byte-order mark anywhere else is text", "41=\xEF\xBB\xBF\n\xEF\xBB\xBF", "01 41=\xEF\xBB\xBF", {"\xEF\xBB\xBF"}},
    {"CR line ends lose each next first byte, with a note", "41=A\r42=B\r43=C\r", "01 41=A | 01 02=B | 01 03=C", {},
     {"1:" + CR_WITHOUT_LF + ":"}},
    {"with a CR anywhere, LF ends no line", "41=A\n42=B\r\n43=C\n", "01 41=A\n42=B", {}},
    {"a last line without CR is ignored", "41=A\r\n42=B", "01 41=A", {}},
    {"a last line ended by a bare CR counts", "41=A\r\n42=B\r", "01 41=A | 01 42=B", {}},
    {"empty lines are skipped", "\r\n41=A\r\n\r\n\r\n", "01 41=A", {}},
    {"a NUL ends the text", std::string("41=A\0B\r\n", 8), "01 41=A", {}},
    {"a line opening with NUL is rejected", std::string("\0" "41=A\r\n", 7), "", {""}},
    {"CR CR LF drops the second CR", "41=A\r\r\n42=B\r\n", "01 41=A", {"\n42=B"}, {"1:" + CR_WITHOUT_LF + ":"}},
    {"whatever follows a CR is dropped, a NUL too", std::string("41=A\r\0" "42=B\r\n", 12), "01 41=A | 01 42=B", {},
     {"1:" + CR_WITHOUT_LF + ":"}},
    {"an empty file", "", "", {}},
    {"two bad lines form one block", "zz\r\nyy\r\n", "", {"zz", "yy"}},
    {"two bad lines ended by LF", "zz\nyy", "", {"zz", "yy"}},
};

TEST(TableReader, LinesEndAtCrAndTheByteAfterItOrAtLf) {
    for (const LineEndCase& c : line_end_cases) {
        TableSettings settings;
        LoadedTable got = load_table_bytes(c.bytes, settings);
        EXPECT_EQ(describe_entries(got.table.entries), c.entries) << c.what;
        EXPECT_EQ(got.rejected, c.rejected) << c.what;
        EXPECT_EQ(got.notes, c.notes) << c.what;
    }
}

// Rejected lines and notes give the line they are on, counted in the file's own line ends;
// what a line loads with but does not read is noted.
TEST(TableReader, NotesAndRejectedLinesNameTheirLine) {
    for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
        TableSettings settings;
        std::string lines = "zz" + end + end + "434445=three" + end + "/7F=<END>" + end + "*75" + end + "yy" + end;
        LoadedTable got = load_table_bytes(lines, settings);
        EXPECT_EQ(describe_entries(got.table.entries), "81 43 44=three") << end.size();
        EXPECT_EQ(describe_codes(settings.control_codes), "L75 M7F");
        EXPECT_EQ(got.rejected, (std::vector<std::string>{"zz", "yy"}));
        EXPECT_EQ(got.rejected_numbers, (std::vector<size_t>{1, 6}));
        EXPECT_EQ(got.notes, (std::vector<std::string>{"3:" + std::to_string((int)TableNote::CodeTooLong) + ":45",
                                                        "4:" + std::to_string((int)TableNote::IgnoredAfterCode) + ":=<END>"}));
    }
    TableSettings settings;
    // A * line takes a single byte, so 0D is left over and reported, while the L: form would read
    // it as the second byte of a pair.
    EXPECT_EQ(load_table_bytes("41=a\r\n*0A0D\r\n4142=b\r\n", settings).notes,
              (std::vector<std::string>{"2:" + std::to_string((int)TableNote::IgnoredAfterCode) + ":0D"}));
}

// A line of up to TABLE_LINE_MAX bytes is kept whole; a longer one is rejected, and only its
// first TABLE_LINE_MAX bytes reach the listener.
TEST(TableReader, LinesUpToTheLimitAreKept) {
    // The three bytes taken off make room for "41=", so the first line is exactly TABLE_LINE_MAX
    // long and the second, with its y, is one byte over.
    std::string text(TABLE_LINE_MAX - 3, 'x');
    std::string bytes = "41=" + text + "\r\n42=" + text + "y\r\n";
    // These lines show that reading goes on properly after the overlong one: 3000 of them and the
    // first line make 3001 entries.
    for (int i = 0; i < 3000; ++i) bytes += "8140=k\r\n";
    TableSettings settings;
    LoadedTable loaded = load_table_bytes(bytes, settings);
    ASSERT_EQ(loaded.table.entries.size(), 3001u);
    EXPECT_EQ(loaded.table.entries[0].text, text);
    ASSERT_EQ(loaded.rejected.size(), 1u);
    // "42=" and the text fill the limit exactly, so only the y is missing from what the listener
    // got.
    EXPECT_EQ(loaded.rejected[0], "42=" + text);
    EXPECT_EQ(loaded.rejected_numbers, (std::vector<size_t>{2}));
}

// A file of up to the most bytes a table may hold loads; one byte more, the LF of a last
// CR LF too, and the load is refused, leaving the settings as they were.
TEST(TableReader, AFileLargerThanTheLimitIsRefused) {
    const std::string lines = "41=A\r\nL:0A\r\n";  // 12 bytes
    struct Case {
        std::string bytes;
        TableLoadEnd end;
    };
    // Each refused case is the one before it plus a single byte, 13 against the limit of 12. The
    // extra byte is part of a new line, the LF of the last CR LF, or one more digit, so the limit
    // goes by file size and not by what the lines hold.
    const Case cases[] = {
        {lines, TableLoadEnd::Complete},
        {lines + "4", TableLoadEnd::TooLarge},
        {"41=AB\r\nL:0A\r", TableLoadEnd::Complete},
        {"41=AB\r\nL:0A\r\n", TableLoadEnd::TooLarge},
        {"41=A\nL:0A\n42", TableLoadEnd::Complete},
        {"41=A\nL:0A\n424", TableLoadEnd::TooLarge},
    };
    for (const Case& c : cases) {
        TableSettings settings;
        LoadedTable loaded = load_table_bytes(c.bytes, settings, c.end, 12);
        bool complete = c.end == TableLoadEnd::Complete;
        // The unfinished last line "42" adds no entry, so the complete cases all end with one. A
        // refused load gives none and must leave no line code in the settings either.
        EXPECT_EQ(loaded.table.entries.size(), complete ? 1u : 0u) << c.bytes;
        EXPECT_EQ(describe_codes(settings.control_codes), complete ? "L0A" : "") << c.bytes;
    }
}

// A file that gave no entries leaves its codes and options for the next file of the run.
TEST(TableReader, CodesAndOptionsCarryOverToTheNextLoad) {
    // Shared by both loads on purpose, as this is where codes and options live between files.
    TableSettings settings;
    LoadedTable first = load_table_bytes("L:0A\r\n?A\r\n?0\r\n", settings);
    EXPECT_TRUE(first.table.entries.empty());

    // The line code is still 0A from the first file, so both L:0B and *0C are rejected as second
    // definitions. Options differ: ?1 replaces the earlier ?0, and the append option, not
    // mentioned again, stays on.
    LoadedTable second = load_table_bytes("L:0B\r\n*0C\r\n?1\r\n41=a\r\n", settings);
    EXPECT_EQ(describe_entries(second.table.entries), "01 41=a");
    EXPECT_EQ(describe_codes(settings.control_codes), "L0A");
    EXPECT_TRUE(settings.options.append_output);
    EXPECT_EQ(settings.options.unmatched_mode, UnmatchedMode::Bracketed);
    EXPECT_EQ(second.rejected, (std::vector<std::string>{"L:0B", "*0C"}));
}

}  // namespace
