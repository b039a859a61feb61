// Texts encoded side by side give what each gives encoded alone, in their order: on generated
// tables of the program's own format and standard ones, batches large enough to be shared out
// among lanes, texts that encode and texts that do not mixed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "insert/encode_lanes.h"
#include "insert/side_by_side.h"
#include "support/game_text.h"
#include "support/script_edits.h"
#include "support/standard_text.h"
#include "support/table_fixture.h"

namespace {

// Builds batches of generated texts, encodes each batch on several lanes at once, then encodes the
// texts again one at a time and compares the results. A text travels as a record with its input
// and a slot for its result; the lanes fill the slots by index, so the comparison can walk the
// batch in its first order. The records only view their texts, so the vector of strings must
// outlive the batch and stay unchanged. Editable tables and standard sets share this path and
// differ in the encoder used for the texts alone.
struct TextToEncode {
    std::string_view text;
    std::optional<uint8_t> following;  // a block's fill, or nothing
    Encoding encoding;                 // the result
};

// Failures compare by place, reason and text, successes by bytes, message data and number of
// markers. The ASSERT keeps an empty optional from being dereferenced below; it returns from this
// helper only, so the caller goes on to the next text.
void expect_same(const Encoding& alone, const Encoding& side_by_side, const std::string& where) {
    ASSERT_EQ(alone.encoded.has_value(), side_by_side.encoded.has_value()) << where;
    if (!alone.encoded) {
        EXPECT_EQ(alone.problem.index, side_by_side.problem.index) << where;
        EXPECT_EQ(alone.problem.why, side_by_side.problem.why) << where;
        EXPECT_EQ(alone.problem.text, side_by_side.problem.text) << where;
        return;
    }
    EXPECT_EQ(alone.encoded->bytes, side_by_side.encoded->bytes) << where;
    EXPECT_EQ(alone.encoded->messages, side_by_side.encoded->messages) << where;
    EXPECT_EQ(alone.encoded->first_message_end, side_by_side.encoded->first_message_end) << where;
    ASSERT_EQ(alone.encoded->markers.size(), side_by_side.encoded->markers.size()) << where;
}

// Texts of about total bytes, a third of them with a fill byte after them.
std::vector<TextToEncode> batch_of(Choices& choices, std::vector<std::string>& texts, size_t total,
                                   const std::function<std::string()>& make_text) {
    size_t bytes = 0;
    while (bytes < total) {
        texts.push_back(make_text());
        bytes += texts.back().size();
    }
    std::vector<TextToEncode> batch;
    // The views are taken only once all the texts are made. A growing vector moves its strings,
    // and a short string keeps its characters inside itself, so a view taken earlier could dangle.
    for (const std::string& text : texts) {
        std::optional<uint8_t> following;
        if (choices.one_in(3)) following = choices.byte();
        batch.push_back({text, following, {}});
    }
    return batch;
}

// Encodes the batch in runs of about as many bytes each, a lane a run, as an insertion does.
void encode_side_by_side(EncodeLanes& lanes, std::vector<TextToEncode>& batch) {
    std::vector<size_t> sizes;
    for (const TextToEncode& each : batch) sizes.push_back(each.text.size());
    std::vector<size_t> runs = runs_of_equal_weight(sizes, 8);
    // The runs are given by their boundaries: run r goes from runs[r] up to runs[r + 1], so three
    // boundaries are two runs. With fewer, nothing would be encoded side by side and the test
    // would prove nothing.
    ASSERT_GT(runs.size(), 2u);
    lanes.prepare(runs.size() - 1);
    std::vector<std::unique_ptr<TaskWorker>> workers;
    run_side_by_side(workers, runs.size() - 1, [&](size_t run) {
        // Each run writes only the slots between its own two boundaries, and the batch does not
        // grow meanwhile, so no two runs touch the same record.
        for (size_t i = runs[run]; i < runs[run + 1]; ++i)
            batch[i].encoding = lanes.encode(run, batch[i].text, batch[i].following);
    });
}

TEST(EncodeLanes, TextsSideBySideEncodeAsEachAlone) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Choices choices(seed);
        GameTable game = game_table(choices);
        PreparedTable table = prepare_editable_table(game.lines);
        TableTexts texts(table);
        std::vector<std::string> owned;
        std::vector<TextToEncode> batch = batch_of(choices, owned, 300 * 1024, [&] { return translated_text(choices, texts); });
        EncodeLanes lanes(table);
        encode_side_by_side(lanes, batch);
        EncoderTable encoder = encoder_table(table);
        // One work object serves all the texts in turn, so the results alone must not depend on
        // what the text before left in it.
        EncodeWork work;
        for (size_t i = 0; i < batch.size(); ++i)
            expect_same(encode_text(table, encoder, batch[i].text, batch[i].following, work), batch[i].encoding,
                        "seed " + std::to_string(seed) + ", text " + std::to_string(i) + ": " + owned[i]);
    }
}

TEST(EncodeLanes, StandardTextsSideBySideEncodeAsEachAlone) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Choices choices(seed);
        StandardGame game = standard_game(choices);
        std::vector<StandardTable> tables;
        for (const std::string& file : game.files) tables.push_back(load_standard_table(file, {}).table);
        StandardSetResult prepared = prepare_standard_set(std::move(tables));
        // In the test's own body a failed ASSERT ends the whole test, the seeds still to come
        // included.
        ASSERT_TRUE(prepared.set.has_value());
        // Refers into prepared, which lives until the end of this seed's round, longer than the
        // lanes and the encoder made from the set.
        const StandardSet& set = *prepared.set;
        std::vector<std::string> owned;
        std::vector<TextToEncode> batch = batch_of(choices, owned, 200 * 1024, [&] {
            return standard_dumped_text(set, standard_image(choices, game, choices.spread(1, 300)));
        });
        EncodeLanes lanes(set);
        encode_side_by_side(lanes, batch);
        StandardEncoder encoder = standard_encoder(set);
        for (size_t i = 0; i < batch.size(); ++i)
            expect_same(encode_standard_text(encoder, batch[i].text, batch[i].following), batch[i].encoding,
                        "seed " + std::to_string(seed) + ", text " + std::to_string(i) + ": " + owned[i]);
    }
}

}  // namespace
