// Every way of decoding against the straightforward decoder, on tables and images shaped like
// real games': runs of letters with pairs, long texts, two-byte characters, parameters and
// breaks between them, images of hundreds of bytes to hundreds of kilobytes, blocks anywhere
// and buffers that cut texts and windows. TBLEXTRACT_GENERATED_CASES sets how many cases (the
// default suits every change); TBLEXTRACT_GENERATED_SEED starts them elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/extract_fixture.h"
#include "support/game_text.h"
#include "support/reference_decoder.h"
#include "support/scratch.h"
#include "support/table_fixture.h"

namespace {

constexpr int SHARDS = 8;

// A block of the image: from anywhere, most often from the start, to its end or short of it,
// and now and then past it or empty.
struct Block {
    int32_t offset;
    int32_t budget;
};

Block block_of(Choices& choices, size_t size) {
    int32_t offset = choices.one_in(3) ? 0 : (int32_t)choices.below((uint32_t)size + 2);
    int32_t rest = (int32_t)size - offset;
    switch (choices.below(6)) {
    case 0: return {offset, rest + (int32_t)choices.below(4)};
    case 1: return {offset, (int32_t)choices.below(3) - 1};
    case 2: return {offset, rest};
    default: return {offset, (int32_t)choices.below((uint32_t)std::max(rest, 0) + 2)};
    }
}

class GeneratedGames : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedGames, EveryMethodWritesWhatTheImageHolds) {
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400);
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    // Buffers that cut long texts and windows, and some too small for a window at all.
    const size_t buffer_sizes[] = {FILE_BUFFER_SIZE, 16, 61, 300, 1100, 4096, 65537};
    const DecodeMethod methods[] = {DecodeMethod::Best, DecodeMethod::Portable, DecodeMethod::Careful};
    for (uint64_t n = (uint64_t)GetParam(); n < cases; n += SHARDS) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        TableSettings settings;
        LoadedTable loaded = load_table_bytes(game.lines, settings);
        ASSERT_TRUE(loaded.rejected.empty()) << "seed " << seed << ": " << loaded.rejected[0];
        PreparedTable table = prepare_table(std::move(loaded.table), settings);
        // Most images are a few kilobytes; one in twelve runs to 200 KB.
        size_t size = choices.one_in(12) ? choices.spread(20000, 200000) : choices.spread(300, 20000);
        std::string image = game_image(choices, game, size);
        Block block = block_of(choices, size);
        ReferenceResult expected = reference_decode(table, image, (size_t)block.offset, block.budget);
        for (DecodeMethod method : methods) {
            size_t buffer_size = buffer_sizes[choices.below(7)];
            DecodedBlock got = decode_block_of(table, image, block.budget, block.offset, buffer_size, method);
            std::string where = "seed " + std::to_string(seed) + ", method " + std::to_string((int)method) +
                                ", buffers " + std::to_string(buffer_size) + ", block " + std::to_string(block.offset) +
                                ":" + std::to_string(block.budget) + " of " + std::to_string(size);
            size_t differs = (size_t)(std::mismatch(got.output.begin(), got.output.end(), expected.output.begin(),
                                                    expected.output.end()).first - got.output.begin());
            ASSERT_TRUE(got.output == expected.output) << where << ": " << got.output.size() << " bytes written, "
                                                       << expected.output.size() << " held, first difference at "
                                                       << differs;
            ASSERT_EQ(got.counts.char_count, expected.chars) << where;
            ASSERT_EQ(got.counts.section_count, expected.sections) << where;
            ASSERT_EQ(got.counts.message_count, expected.messages) << where;
        }
    }
}

// The inputs on which the windows once wrote a wrong script, by every method.
TEST(CasesOnceWrong, EveryMethodWritesTheExpectedScript) {
    const std::string from = std::string(CASES_DIR) + "/window-decoder-extra-letter";
    PreparedTable table = prepare_table_lines(read_file(from + "/table.tbl"));
    std::string image = read_file(from + "/image.bin");
    std::string expected = read_file(from + "/expected.txt");
    for (DecodeMethod method : {DecodeMethod::Best, DecodeMethod::Portable, DecodeMethod::Careful})
        EXPECT_TRUE(decode_block_of(table, image, (int32_t)image.size(), 0, FILE_BUFFER_SIZE, method).output == expected)
            << (int)method;
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedGames, ::testing::Range(0, SHARDS));

}  // namespace
