/*
 * Checks how the batch program's arguments become a request, a help answer or a refusal. Blocks
 * are first parsed on their own from a table of texts; whole argument lists then go through
 * parse_command_line, and the action it returns is checked before the request or the error text is
 * relied on. The tests share no state, so each can run alone and in any order. Refusals are
 * compared as complete strings, so changing a message's wording means changing it here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/command_line.h"

namespace {

// One text and what it must parse to. When valid is false, start and count are placeholders that
// the test does not compare.
struct BlockCase {
    std::string text;
    bool valid;
    int32_t start, count;
};

// The number after a dash is an end that is not included: "3-9" gives 9 - 3 = 6, and "5-5" is a
// valid block of 0. Hexadecimal needs a 0x prefix or an h suffix in either case, so "1Ah:2" starts
// at 26 while "1A:2" is refused. 2147483647 is the largest int32_t, and one more is refused rather
// than wrapped.
const BlockCase block_cases[] = {
    {"0:9", true, 0, 9},
    {"3-9", true, 3, 6},
    {"0x10:0x20", true, 16, 32},
    {"10h-20H", true, 16, 16},
    {"1Ah:2", true, 26, 2},
    {"0xaf:0XfF", true, 175, 255},
    {"Ffh-100h", true, 255, 1},
    {"5-5", true, 5, 0},
    {"2147483647:2147483647", true, 2147483647, 2147483647},
    {"9-3", false, 0, 0},
    {"1A:2", false, 0, 0},
    {"2147483648:1", false, 0, 0},
    {"0x:1", false, 0, 0},
    {"h:1", false, 0, 0},
    {":5", false, 0, 0},
    {"5:", false, 0, 0},
    {"5", false, 0, 0},
    {"-5:3", false, 0, 0},
    {"1:2:3", false, 0, 0},
    {" 1:2", false, 0, 0},
};

TEST(CommandLine, BlocksAreStartAndCountOrStartAndEnd) {
    for (const BlockCase& c : block_cases) {
        std::optional<BlockRange> block = parse_block(c.text);
        ASSERT_EQ(block.has_value(), c.valid) << c.text;
        // A refused text leaves the optional empty, so it must not be dereferenced below.
        if (!block) continue;
        EXPECT_EQ(block->start, c.start) << c.text;
        EXPECT_EQ(block->count, c.count) << c.text;
    }
}

TEST(CommandLine, OptionsStandAnywhereBeforeTheirEnd) {
    // "--" ends the options but not the operands: "8-9" after it is still read as the second
    // block, from 8 with a count of 9 - 8 = 1.
    CommandLine line = parse_command_line({"rom.bin", "-q", "--table=t.tbl", "0:4", "--output", "out", "-a", "--", "8-9"});
    ASSERT_EQ(line.action, ProgramAction::Batch) << line.error;
    const BatchRequest& request = line.batch;
    EXPECT_EQ(request.table, "t.tbl");
    EXPECT_EQ(request.image, "rom.bin");
    EXPECT_EQ(request.output, "out");
    EXPECT_TRUE(request.append);
    EXPECT_TRUE(request.quiet);
    // Asserted, not just expected, because the next lines index the second item.
    ASSERT_EQ(request.items.size(), 2u);
    EXPECT_EQ(request.items[1].block->start, 8);
    EXPECT_EQ(request.items[1].block->count, 1);

    CommandLine to_standard_output = parse_command_line({"-t", "t.tbl", "-o", "-", "rom", "0:1"});
    ASSERT_EQ(to_standard_output.action, ProgramAction::Batch);
    EXPECT_EQ(to_standard_output.batch.output, "");
    // After "--" a name may start with a dash.
    CommandLine dashed = parse_command_line({"-t", "t.tbl", "--", "-rom", "0:1"});
    ASSERT_EQ(dashed.action, ProgramAction::Batch) << dashed.error;
    EXPECT_EQ(dashed.batch.image, "-rom");
}

// Every usual way of writing the options gives the same request.
TEST(CommandLine, OptionsTakeEveryPosixForm) {
    // Short options can share a dash, and one that takes a value ends the group: in "-aqtgame.tbl"
    // the rest after t is the value, while in "-qao" nothing follows o, so the next argument is.
    const std::vector<std::vector<std::string>> forms = {
        {"-q", "-a", "-t", "game.tbl", "-o", "out.txt", "rom", "0:1"},
        {"-qa", "-tgame.tbl", "-oout.txt", "rom", "0:1"},
        {"-aqtgame.tbl", "-o", "out.txt", "rom", "0:1"},
        {"-qao", "out.txt", "--table", "game.tbl", "rom", "0:1"},
        {"--quiet", "--append", "--table=game.tbl", "--output=out.txt", "rom", "0:1"},
        {"rom", "-qa", "--output", "out.txt", "0:1", "-t", "game.tbl"},
        {"-qa", "-t", "game.tbl", "-o", "out.txt", "--", "rom", "0:1"},
    };
    for (const std::vector<std::string>& arguments : forms) {
        CommandLine line = parse_command_line(arguments);
        ASSERT_EQ(line.action, ProgramAction::Batch) << line.error << " " << arguments[0];
        EXPECT_EQ(line.batch.table, "game.tbl") << arguments[0];
        EXPECT_EQ(line.batch.output, "out.txt") << arguments[0];
        EXPECT_EQ(line.batch.image, "rom") << arguments[0];
        EXPECT_TRUE(line.batch.append && line.batch.quiet) << arguments[0];
        // One item shows that no option value was also counted as a block.
        EXPECT_EQ(line.batch.items.size(), 1u) << arguments[0];
    }
    // A value that looks like an option is still the value.
    CommandLine dashed = parse_command_line({"-o", "-q", "-t", "--x", "rom", "0:1"});
    ASSERT_EQ(dashed.action, ProgramAction::Batch) << dashed.error;
    EXPECT_EQ(dashed.batch.output, "-q");
    EXPECT_EQ(dashed.batch.table, "--x");
    // The "-q" was used up as the value of -o, so it must not switch quiet on as well.
    EXPECT_FALSE(dashed.batch.quiet);
}

// The Windows program takes /? for help as well; the other never does, and takes it for a
// name.
TEST(CommandLine, HelpIsAskedTheWayTheSystemAsks) {
    for (const char* help : {"--help", "-h"}) {
        EXPECT_TRUE(is_help_argument(help, false)) << help;
        EXPECT_TRUE(is_help_argument(help, true)) << help;
    }
    EXPECT_TRUE(is_help_argument("/?", true));
    EXPECT_FALSE(is_help_argument("/?", false));
    // Near misses: the argument must match whole, so "--helpful" does not count for starting with
    // "--help".
    for (const char* other : {"-t", "--helpful", "/h", "?", "help", ""}) {
        EXPECT_FALSE(is_help_argument(other, true)) << other;
        EXPECT_FALSE(is_help_argument(other, false)) << other;
    }
}

TEST(CommandLine, WhatIsMissingOrWrongIsSaid) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // In a group only the unknown letter is reported, "-z" for "-qz". A shortened long name such
    // as "--tab" is not completed to "--table".
    const Case cases[] = {
        {{"rom", "0:1"}, "tblextract: manca la tabella (-t FILE)"},
        {{"-t"}, "tblextract: l'opzione -t vuole un nome di file"},
        {{"-t", "t.tbl"}, "tblextract: manca il file da estrarre"},
        {{"-t", "t.tbl", "rom"}, "tblextract: manca almeno un blocco (INIZIO:QUANTI o INIZIO-FINE)"},
        {{"-t", "t.tbl", "rom", "0:1", "nine"}, "tblextract: blocco non valido: nine (INIZIO:QUANTI o INIZIO-FINE)"},
        {{"-t", "t.tbl", "--output=", "rom", "0:1"}, "tblextract: l'opzione --output vuole un nome di file"},
        {{"-t", "t.tbl", "-z", "rom", "0:1"}, "tblextract: opzione non riconosciuta: -z"},
        {{"-t", "t.tbl", "-qz", "rom", "0:1"}, "tblextract: opzione non riconosciuta: -z"},
        {{"-t", "t.tbl", "--tab", "x", "rom", "0:1"}, "tblextract: opzione non riconosciuta: --tab"},
        {{"-t", "t.tbl", "--append=yes", "rom", "0:1"}, "tblextract: l'opzione --append non vuole un valore"},
        {{"rom", "0:1", "-qt"}, "tblextract: l'opzione -t vuole un nome di file"},
    };
    for (const Case& c : cases) {
        CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.action, ProgramAction::Refused) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
    // No arguments at all is not a missing table: it selects the dialogue instead of a refusal.
    EXPECT_EQ(parse_command_line({}).action, ProgramAction::Dialogue);
    EXPECT_EQ(parse_command_line({"-h"}).action, ProgramAction::Help);
    EXPECT_EQ(parse_command_line({"--version"}).action, ProgramAction::Version);
}

}  // namespace
