// The encoder on tables shaped like real games' (letters, DTE pairs and longer texts, two-byte
// characters, parameters, breaks) and on texts a translator writes with them: its one pass and
// its search over the decoder's states give the same encoding, the bytes show what the text
// says, and no encoding is longer than the straightforward fewest-byte one where the decoder
// never reads two bytes as one. TBLEXTRACT_GENERATED_CASES sets how many tables (a tenth of
// it), TBLEXTRACT_GENERATED_SEED where they start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "insert/encoder.h"
#include "support/game_text.h"
#include "support/script_edits.h"
#include "support/script_reader.h"
#include "support/table_fixture.h"

namespace {

constexpr int SHARDS = 4;

// Whether the decoder never takes the byte after a code: no two-byte characters, parameters
// or two-byte breaks.
bool reads_bytes_alone(const GameTable& game) {
    if (!game.leads.empty() || !game.parameters.empty() || game.message.size() > 1) return false;
    for (const std::string& code : game.breaks)
        if (code.size() > 1) return false;
    return true;
}

class GeneratedEncodings : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedEncodings, OnePassAndSearchAgreeAndTheBytesShowTheText) {
    const uint64_t tables = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 10;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    size_t encoded_texts = 0;
    size_t tried_texts = 0;
    std::vector<uint64_t> seeds;
    for (uint64_t n = (uint64_t)GetParam(); n < tables; n += SHARDS) seeds.push_back(first_seed + n);
    // A table of pairs and letters of several codes each, whose search meets a place's
    // decoder states out of their order, as few of the first tables do.
    if (GetParam() == 0) seeds.push_back(377);
    for (uint64_t seed : seeds) {
        Choices choices(seed);
        GameTable game = game_table(choices);
        PreparedTable table = prepare_editable_table(game.lines);
        TableTexts texts(table);
        EncoderTable encoder = encoder_table(table);
        EncodeWork work;
        bool alone = reads_bytes_alone(game);
        for (int t = 0; t < 12; ++t) {
            std::string text = translated_text(choices, texts);
            ++tried_texts;
            std::optional<uint8_t> following;
            if (choices.one_in(3)) following = choices.byte();
            std::string where = "seed " + std::to_string(seed) + ", text " + std::to_string(t) + ": " + text;
            Encoding best = encode_text(table, encoder, text, following, work, EncodeMethod::Best);
            Encoding careful = encode_text(table, encoder, text, following, work, EncodeMethod::Careful);
            ASSERT_EQ(best.encoded.has_value(), careful.encoded.has_value()) << where;
            if (!best.encoded) {
                EXPECT_EQ(best.problem.index, careful.problem.index) << where;
                EXPECT_EQ(best.problem.why, careful.problem.why) << where;
                EXPECT_EQ(best.problem.text, careful.problem.text) << where;
                // Only a break that shares its code with another kind reads back otherwise (the
                // decoder takes 00 for the message when the line code is 00 too).
                if (best.problem.why == EncodeFailure::DoesNotReadBack) {
                    EXPECT_TRUE(best.problem.text == LINE_TOKEN || best.problem.text == SECTION_TOKEN ||
                                best.problem.text == MESSAGE_TOKEN)
                        << where;
                }
                if (alone && best.problem.why == EncodeFailure::NoCode) {
                    EXPECT_FALSE(bytes_of(texts, text).has_value()) << where << " at " << best.problem.index;
                }
                continue;
            }
            ++encoded_texts;
            const EncodedText& a = *best.encoded;
            const EncodedText& b = *careful.encoded;
            ASSERT_EQ(a.bytes, b.bytes) << where;
            ASSERT_EQ(a.messages, b.messages) << where;
            ASSERT_EQ(a.first_message_end, b.first_message_end) << where;
            ASSERT_EQ(a.markers.size(), b.markers.size()) << where;
            for (size_t m = 0; m < a.markers.size(); ++m) {
                EXPECT_EQ(a.markers[m].offset, b.markers[m].offset) << where;
                EXPECT_EQ(a.markers[m].index, b.markers[m].index) << where;
            }
            std::string bytes(a.bytes.begin(), a.bytes.end());
            std::optional<std::string> shown = shown_text(texts, text);
            ASSERT_TRUE(shown.has_value()) << where;
            std::string image = bytes + (following ? std::string(1, (char)*following) : std::string());
            EXPECT_EQ(shown_image(table, image, 0, bytes.size()), *shown) << where;
            std::optional<std::string> fewest = bytes_of(texts, text);
            ASSERT_TRUE(fewest.has_value()) << where;
            if (alone) {
                EXPECT_EQ(bytes.size(), fewest->size()) << where;
            } else {
                EXPECT_GE(bytes.size(), fewest->size()) << where;
            }
        }
    }
    // Most generated texts must encode, or the comparisons above say little.
    if (tried_texts >= 120) {
        EXPECT_GT(encoded_texts * 2, tried_texts);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedEncodings, ::testing::Range(0, SHARDS));

}  // namespace
