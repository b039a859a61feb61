// The reader of standard tables: each kind of line and why a line is refused, the file's
// line ends and marks, and which lines only the standard reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "table/standard_table.h"

namespace {

using namespace std::string_literals;

// What one load gave: the table, and each refused line's number with the reason, in the order the
// listener was told.
struct Read {
    StandardTable table;
    std::vector<std::pair<size_t, StandardRefusal>> refused;
};

// For input that should load to its end; refused lines don't count against that. The check is an
// EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
Read read_standard(const std::string& bytes) {
    Read read;
    StandardListener listener;
    listener.rejected = [&](const TableLine& line, StandardRefusal why) { read.refused.push_back({line.number, why}); };
    StandardLoad load = load_standard_table(bytes, listener);
    EXPECT_EQ(load.end, TableLoadEnd::Complete);
    read.table = std::move(load.table);
    return read;
}

// An entry as "KIND CODE=text[,N][>ID]" with the line break shown as "\n".
std::string described(const StandardEntry& entry) {
    // The kind's value is the index, so these names must stay in the order of StandardKind.
    static const char* const KINDS[] = {"text", "end", "break", "linked", "switch"};
    static const char digits[] = "0123456789ABCDEF";
    std::string code;
    for (size_t i = 0; i < entry.length; ++i) {
        code += digits[entry.code[i] >> 4];
        code += digits[entry.code[i] & 15];
    }
    std::string text;
    // The break is one character in the entry and is shown as a backslash and an n, so an expected
    // text looks just like the table line it came from.
    for (char c : entry.text) text += c == STANDARD_LINE_BREAK ? std::string("\\n") : std::string(1, c);
    std::string described = std::string(KINDS[(int)entry.kind]) + " " + code + "=" + text;
    // The count is shown for the two kinds that carry one. A switch has no text, so "!F8=Kanji,1"
    // becomes "switch F8=,1>Kanji".
    if (entry.kind == StandardKind::Linked || entry.kind == StandardKind::Switch)
        described += "," + std::to_string(entry.parameters);
    if (entry.kind == StandardKind::Switch) described += ">" + entry.table_id;
    return described;
}

TEST(StandardReader, ReadsEachKindOfLine) {
    // An accepted case leaves why out, and its default is then not looked at.
    struct Case {
        std::string line;
        std::string entry;  // empty: refused, for why
        StandardRefusal why = StandardRefusal::Unreadable;
    };
    // The cases stand on both sides of each limit: a code of 8 bytes is read and one of 9 refused
    // as OddCode, and a count of 8 is read where 9 is BadCount. Only the first "=" splits a line,
    // so " a=b " keeps its blanks and its second sign, and a backslash before anything but n stays
    // as written.
    const Case cases[] = {
        {"41=A", "text 41=A"},
        {"4142=ka", "text 4142=ka"},
        {"F0F1F2=xyz", "text F0F1F2=xyz"},
        {"0102030405060708=eight", "text 0102030405060708=eight"},
        {"41= a=b ", "text 41= a=b "},
        {"FE=<LINE>\\n", "text FE=<LINE>\\n"},
        {"FE=a\\\\b\\x", "text FE=a\\\\b\\x"},
        {"C3=\xC3\xA8", "text C3=\xC3\xA8"},
        {"/00", "end 00="},
        {"/00=<END>\\n\\n", "end 00=<END>\\n\\n"},
        {"/FFFE=", "end FFFE="},
        {"*FE", "break FE=\\n"},
        {"*FEFF", "break FEFF=\\n"},
        {"$05=<Color>,1", "linked 05=<Color>,1"},
        {"$05=<Wait>,0", "linked 05=<Wait>,0"},
        {"$0506=<a,b>,3", "linked 0506=<a,b>,3"},
        {"$05=<Max>,8", "linked 05=<Max>,8"},
        {"!F8=Kanji,1", "switch F8=,1>Kanji"},
        {"!F9=Kanji,0", "switch F9=,0>Kanji"},
        {"4=A", "", StandardRefusal::OddCode},
        {"414=A", "", StandardRefusal::OddCode},
        {"010203040506070809=nine", "", StandardRefusal::OddCode},
        {"41=", "", StandardRefusal::EmptyText},
        {"41", "", StandardRefusal::Unreadable},
        {"4G=A", "", StandardRefusal::Unreadable},
        {" 41=A", "", StandardRefusal::Unreadable},
        {"L:0A", "", StandardRefusal::Unreadable},
        {"p:F0=name", "", StandardRefusal::Unreadable},
        {"*", "", StandardRefusal::Unreadable},
        {"*FE=x", "", StandardRefusal::Unreadable},
        {"/0", "", StandardRefusal::OddCode},
        {"$05=<Color>", "", StandardRefusal::BadCount},
        {"$05=<Color>,9", "", StandardRefusal::BadCount},
        {"$05=<Color>,x", "", StandardRefusal::BadCount},
        {"$05=,1", "", StandardRefusal::EmptyText},
        {"$05", "", StandardRefusal::Unreadable},
        {"!F8=Kanji", "", StandardRefusal::BadCount},
        {"!F8=,1", "", StandardRefusal::Unreadable},
        {"!F8=Kanji,70000", "", StandardRefusal::BadCount},
        {"(76140h)Bloque", "", StandardRefusal::Unreadable},
    };
    // Each case is loaded as a table of its own, so codes that come up in several cases don't meet
    // as DefinedBefore.
    for (const Case& c : cases) {
        Read read = read_standard(c.line + "\n");
        if (c.entry.empty()) {
            EXPECT_TRUE(read.table.entries.empty()) << c.line;
            // An ASSERT, as the next check reads the first element and would run past an empty
            // list.
            ASSERT_EQ(read.refused.size(), 1u) << c.line;
            EXPECT_EQ(read.refused[0].second, c.why) << c.line;
        } else {
            EXPECT_TRUE(read.refused.empty()) << c.line;
            ASSERT_EQ(read.table.entries.size(), 1u) << c.line;
            EXPECT_EQ(described(read.table.entries[0]), c.entry) << c.line;
            EXPECT_EQ(read.table.entries[0].line, 1u);
        }
    }
}

// The "s" after the literal makes it a std::string of full length; as a plain literal it would be
// cut at the NUL, and the lines after it would never be tested.
TEST(StandardReader, TakesTheFileAsEditorsSaveIt) {
    // A byte-order mark, CR LF and LF line ends, comments, empty lines, a last line without
    // its line end; a NUL ends a line's content.
    Read read = read_standard("\xEF\xBB\xBF@Main\r\n# a comment\r\n\r\n41=A\r\n42=B\n\n43=C\0junk\n44=D"s);
    EXPECT_TRUE(read.refused.empty());
    EXPECT_EQ(read.table.id, "Main");
    std::vector<std::string> entries;
    for (const StandardEntry& entry : read.table.entries) entries.push_back(described(entry) + "@" + std::to_string(entry.line));
    EXPECT_EQ(entries, (std::vector<std::string>{"text 41=A@4", "text 42=B@5", "text 43=C@7", "text 44=D@8"}));
    // A CR alone stays in the line (and here in its text).
    EXPECT_EQ(read_standard("41=A\rB\n").table.entries[0].text, "A\rB");
}

// A code is taken once whatever the kind of the later line, so both /41 and $41 are refused after
// 41=A. 4142 only begins with the same byte and is a code of its own.
TEST(StandardReader, RefusesASecondNameAndACodeDefinedBefore) {
    Read read = read_standard("@One\n41=A\n@Two\n/41\n4142=ka\n$41=x,1\n");
    // The first name stays; the second is refused and doesn't replace it.
    EXPECT_EQ(read.table.id, "One");
    ASSERT_EQ(read.table.entries.size(), 2u);
    EXPECT_EQ(described(read.table.entries[1]), "text 4142=ka");
    EXPECT_EQ(read.refused, (std::vector<std::pair<size_t, StandardRefusal>>{
                                {3, StandardRefusal::SecondId}, {4, StandardRefusal::DefinedBefore},
                                {6, StandardRefusal::DefinedBefore}}));
}

TEST(StandardReader, RefusesATooLongLineAndATooLargeFile) {
    // Three bytes over the limit with the "41=" counted. Only that line is lost, and reading goes
    // on with the next one, so 42=B is the single entry.
    Read read = read_standard("41=" + std::string(TABLE_LINE_MAX, 'a') + "\n42=B\n");
    ASSERT_EQ(read.refused.size(), 1u);
    EXPECT_EQ(read.refused[0].first, 1u);
    ASSERT_EQ(read.table.entries.size(), 1u);
    // A line of just TABLE_LINE_MAX bytes and its CR is not too long.
    std::string longest = "41=" + std::string(TABLE_LINE_MAX - 3, 'a');
    EXPECT_EQ(read_standard(longest + "\r\n").table.entries.size(), 1u);
    // The bytes are 10 long, 5 for each line, against a limit of 9.
    StandardLoad large = load_standard_table("41=A\n42=B\n", {}, 9);
    EXPECT_EQ(large.end, TableLoadEnd::TooLarge);
}

// What only the standard reads, through a file, as batch mode looks for it.
std::optional<size_t> standard_only_line(const std::string& bytes) {
    // Every call writes the same path, so each one replaces the file of the call before.
    std::string path = testing::TempDir() + "/standard_only.tbl";
    // Binary mode keeps the line ends as given; text mode on Windows would turn each LF into CR
    // LF.
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    File opened = open_for_reading(path).file;
    FileReader reader(opened, 16);
    StandardLineSearch search = first_standard_only_line(reader);
    EXPECT_EQ(search.end, TableLoadEnd::Complete);
    return search.number;
}

// A longer code makes a line the standard's own: 4142=ka is not, F0F1F2=xyz is, and likewise /7F
// against /FF00 and *75 against *FEFF. A line the standard would refuse, such as $05=<Color>
// without its count or a code of ten bytes, is not reported either.
TEST(StandardReader, FindsTheLinesOnlyTheStandardReads) {
    struct Case {
        std::string line;
        bool only_standard;
    };
    const Case cases[] = {
        {"41=A", false},        {"4142=ka", false},        {"*75", false},          {"/7F", false},
        {"FE=<LINE>\\n", false}, {"# comment", false},      {"L:0A", false},         {"p:F0=name", false},
        {"?B:1", false},        {"41=", false},            {"/0", false},           {"A=t", false},
        {"F0F1F2=xyz", true},   {"/00=<END>", true},       {"/00=", true},          {"/FF00", true},
        {"*FEFF", true},        {"$05=<Color>,1", true},   {"!F8=Kanji,1", true},   {"@Kanji", true},
        {"$05=<Color>", false}, {"0102030405060708090A=x", false},
    };
    for (const Case& c : cases) {
        std::optional<size_t> found = standard_only_line("41=A\r\n" + c.line + "\r\n42=B\r\n");
        EXPECT_EQ(found.has_value(), c.only_standard) << c.line;
        if (found) {
            EXPECT_EQ(*found, 2u) << c.line;
        }
    }
    EXPECT_EQ(standard_only_line("41=A\n$05=<C>,1\n@T\n"), 2u);
}

}  // namespace
