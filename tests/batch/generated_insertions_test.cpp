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
        BatchOutcome inserted = run_command_line({"--insert", script, "-t", tbl, "-o", output, image});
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

}  // namespace
