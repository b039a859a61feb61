// Insertions of dumps of generated games, edited as translators and careless users edit them
// (texts translated, longer and shorter, end codes deleted or doubled, text after the end,
// directives' numbers changed, lines deleted, doubled or swapped, markers moved, tokens
// misspelt, a byte-order mark, CR LF line ends), from the command line. When the insertion
// says it is done, the new image dumps back, through the script's own tables and blocks, as
// the script says, string by string; when it refuses, it names a place and makes no image.
// TBLEXTRACT_GENERATED_CASES sets how many (a twelfth of it); TBLEXTRACT_GENERATED_SEED starts
// them elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/game_text.h"
#include "support/scratch.h"
#include "support/script_edits.h"
#include "support/script_reader.h"
#include "support/table_fixture.h"

namespace {

constexpr int SHARDS = 4;

// Inserts the edited dumps of the games of every SHARDS-th seed from shard on, count in all,
// each of a spread of text bytes from fewest to most; accepted counts those that inserted.
void insert_generated_games(int shard, uint64_t count, size_t fewest, size_t most, size_t& accepted) {
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    ScratchDir dir;
    const std::string tbl = dir.path + "/game.tbl", image = dir.path + "/game.bin", script = dir.path + "/script.txt",
                      redump = dir.path + "/again.txt", output = dir.path + "/new.bin";
    for (uint64_t n = (uint64_t)shard; n < count; n += SHARDS) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        PointerGame bank = pointer_game(choices, game, choices.spread(fewest, most));
        // Now and then free bytes at the image's end, given as --space: without them, a large
        // game's edits nearly always grow some string that has nowhere to go.
        std::vector<std::string> space;
        if (choices.one_in(2)) {
            size_t end = bank.image.size();
            bank.image.append(choices.spread(64, std::max<size_t>(bank.image.size() / 8, 128)), '\0');
            space = {"--space", std::to_string(end) + "-" + std::to_string(bank.image.size())};
        }
        write_file(tbl, game.lines);
        write_file(image, bank.image);
        std::vector<std::string> arguments = {"-q", "-t", tbl, "-o", script, image};
        arguments.insert(arguments.end(), bank.tables.begin(), bank.tables.end());
        if (choices.one_in(3)) arguments.push_back(std::to_string(choices.below((uint32_t)bank.image.size())) + ":40");
        BatchOutcome dumped_first = run_command_line(arguments);
        ASSERT_EQ(dumped_first.status, 0) << "seed " << seed << ": " << dumped_first.errors;

        PreparedTable table = prepare_editable_table(game.lines);
        std::string edited = edited_script(choices, read_file(script), table);
        write_file(script, edited);
        std::remove(output.c_str());
        std::vector<std::string> insert_arguments = {"--insert", script, "-t", tbl, "-o", output};
        insert_arguments.insert(insert_arguments.end(), space.begin(), space.end());
        insert_arguments.push_back(image);
        BatchOutcome inserted = run_command_line(insert_arguments);
        std::string where = "seed " + std::to_string(seed) + ": " + inserted.errors;
        if (inserted.status != 0) {
            ASSERT_EQ(inserted.status, 1) << where;
            ASSERT_FALSE(std::filesystem::exists(output)) << where;
            ASSERT_NE(inserted.errors.find("tblextract: "), std::string::npos) << where;
            continue;
        }
        ++accepted;
        // The new image, dumped through the script's own tables and blocks.
        ReadScript wanted = read_script(edited.starts_with("\xEF") ? edited.substr(3) : edited);
        ASSERT_TRUE(wanted.error.empty()) << where << wanted.error;
        std::vector<std::string> again_arguments = {"-q", "-e", "-t", tbl, "-o", redump, output};
        std::vector<std::string> items = items_of(wanted);
        if (items.empty()) continue;  // nothing was put back
        again_arguments.insert(again_arguments.end(), items.begin(), items.end());
        BatchOutcome dumped = run_command_line(again_arguments);
        ASSERT_EQ(dumped.status, 0) << where << dumped.errors;
        ReadScript again = read_script(read_file(redump));
        ASSERT_TRUE(again.error.empty()) << where;
        ASSERT_EQ(difference(TableTexts(table), wanted, again), "") << where;
    }
}

class GeneratedInsertions : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedInsertions, AnAcceptedScriptDumpsBackAsItSays) {
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 12;
    size_t accepted = 0;
    insert_generated_games(GetParam(), cases, 1000, 40000, accepted);
    // The edits leave some scripts that insert: the property is not empty.
    if (cases >= 40) {
        EXPECT_GT(accepted, 0u);
    }
}

// Games of hundreds of kilobytes of text to a megabyte and more, whose parts are compared with
// their dumps and their edited texts encoded on several lanes.
TEST_P(GeneratedInsertions, AnAcceptedLargeGameDumpsBackAsItSays) {
    const uint64_t cases = std::max<uint64_t>(generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 300, SHARDS);
    size_t accepted = 0;
    insert_generated_games(GetParam(), cases, 200000, 1500000, accepted);
    if (cases >= 4 * SHARDS) {
        EXPECT_GT(accepted, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedInsertions, ::testing::Range(0, SHARDS));

// A #pointers line's number made wrong, or the line made an unknown directive: the tables
// after it are then not known to the runs of a script read side by side.
std::string with_pointers_line_spoilt(Choices& choices, std::string script) {
    std::vector<size_t> lines;
    for (size_t at = script.find("\n#pointers "); at != std::string::npos; at = script.find("\n#pointers ", at + 1))
        lines.push_back(at + 1);
    if (lines.size() < 2) return script;
    size_t line = lines[1 + choices.below((uint32_t)lines.size() - 1)];
    if (choices.one_in(2)) return script.insert(line + 9, "X");
    size_t number = line + 10;
    script[number] = script[number] == '9' ? '0' : (char)(script[number] + 1);
    return script;
}

// A script large enough to be read in runs side by side (blocks all over the image, tables
// among them) reads as the same script read in turn, which it is when far larger than its
// image (a comment after it): the same parts, the same problem at the same place, the same
// new image.
TEST(GeneratedInsertions, ALargeScriptReadSideBySideAsInTurn) {
    const uint64_t cases = std::max<uint64_t>(generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 200, 4);
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    ScratchDir dir;
    const std::string tbl = dir.path + "/game.tbl", image = dir.path + "/game.bin", script = dir.path + "/script.txt",
                      output = dir.path + "/new.bin";
    size_t refused = 0;
    for (uint64_t n = 0; n < cases; ++n) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        PointerGame bank = pointer_game(choices, game, choices.spread(400000, 1500000));
        write_file(tbl, game.lines);
        write_file(image, bank.image);
        // Blocks all over the image before each table, so that #pointers lines stand all
        // through the script.
        std::vector<std::string> arguments = {"-q", "-t", tbl, "-o", script, image};
        for (const std::string& pointers : bank.tables) {
            for (size_t b = bank.image.size() / 48 / bank.tables.size(); b > 0; --b)
                arguments.push_back(std::to_string(choices.below((uint32_t)bank.image.size())) + ":" +
                                    std::to_string(choices.between(1, 64)));
            arguments.push_back(pointers);
        }
        BatchOutcome dumped = run_command_line(arguments);
        ASSERT_EQ(dumped.status, 0) << "seed " << seed << ": " << dumped.errors;
        PreparedTable table = prepare_editable_table(game.lines);
        // As dumped, edited, or with a #pointers line spoilt.
        std::string edited = read_file(script);
        uint32_t how = choices.below(3);
        if (how == 1) edited = edited_script(choices, edited, table);
        if (how == 2) edited = with_pointers_line_spoilt(choices, edited);
        std::string streamed = edited + "\n// " + std::string(9 * bank.image.size() + (2 << 20), 'x') + "\n";
        BatchOutcome outcomes[2];
        std::string images[2];
        for (int way = 0; way < 2; ++way) {
            write_file(script, way == 0 ? edited : streamed);
            std::remove(output.c_str());
            outcomes[way] = run_command_line({"--insert", script, "-t", tbl, "-o", output, image});
            if (std::filesystem::exists(output)) images[way] = read_file(output);
        }
        std::string where = "seed " + std::to_string(seed) + ": " + outcomes[1].errors;
        EXPECT_EQ(outcomes[0].status, outcomes[1].status) << where;
        EXPECT_EQ(outcomes[0].errors, outcomes[1].errors) << where;
        EXPECT_TRUE(images[0] == images[1]) << where;
        if (outcomes[0].status != 0) ++refused;
    }
    // The edits leave some scripts refused and some inserted.
    if (cases >= 12) {
        EXPECT_GT(refused, 0u);
        EXPECT_LT(refused, cases);
    }
}

}  // namespace
