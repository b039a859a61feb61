// The encoder on tables shaped like real games' (letters, DTE pairs and longer texts, two-byte
// characters, parameters, breaks) and on texts a translator writes with them: its one pass and
// its search over the decoder's states give the same encoding, the bytes show what the text
// says, and no encoding is longer than the straightforward fewest-byte one where the decoder
// never reads two bytes as one. TBLEXTRACT_GENERATED_CASES sets how many tables (a tenth of
// it), TBLEXTRACT_GENERATED_SEED where they start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Encodes the text both ways and checks that they agree, that the bytes show the text, and
// that no encoding is longer than the fewest bytes (as long, where alone). Result: whether
// it encoded.
bool check_both_ways(const PreparedTable& table, const EncoderTable& encoder, const TableTexts& texts,
                     const std::string& text, std::optional<uint8_t> following, bool alone, EncodeWork& work,
                     const std::string& where) {
    Encoding best = encode_text(table, encoder, text, following, work, EncodeMethod::Best);
    Encoding careful = encode_text(table, encoder, text, following, work, EncodeMethod::Careful);
    EXPECT_EQ(best.encoded.has_value(), careful.encoded.has_value()) << where;
    if (best.encoded.has_value() != careful.encoded.has_value()) return false;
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
        return false;
    }
    const EncodedText& a = *best.encoded;
    const EncodedText& b = *careful.encoded;
    EXPECT_EQ(a.bytes, b.bytes) << where;
    EXPECT_EQ(a.messages, b.messages) << where;
    EXPECT_EQ(a.first_message_end, b.first_message_end) << where;
    EXPECT_EQ(a.markers.size(), b.markers.size()) << where;
    for (size_t m = 0; m < std::min(a.markers.size(), b.markers.size()); ++m) {
        EXPECT_EQ(a.markers[m].offset, b.markers[m].offset) << where;
        EXPECT_EQ(a.markers[m].index, b.markers[m].index) << where;
    }
    std::string bytes(a.bytes.begin(), a.bytes.end());
    std::optional<std::string> shown = shown_text(texts, text);
    EXPECT_TRUE(shown.has_value()) << where;
    std::string image = bytes + (following ? std::string(1, (char)*following) : std::string());
    if (shown) {
        EXPECT_EQ(shown_image(table, image, 0, bytes.size()), *shown) << where;
    }
    std::optional<std::string> fewest = bytes_of(texts, text);
    EXPECT_TRUE(fewest.has_value()) << where;
    if (fewest && alone) {
        EXPECT_EQ(bytes.size(), fewest->size()) << where;
    } else if (fewest) {
        EXPECT_GE(bytes.size(), fewest->size()) << where;
    }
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
            if (check_both_ways(table, encoder, texts, text, following, alone, work, where)) ++encoded_texts;
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
    // Most generated texts must encode, or the comparisons above say little.
    if (tried_texts >= 120) {
        EXPECT_GT(encoded_texts * 2, tried_texts);
    }
}

// A letter table with DTE pairs, as most fan translations have: each text one byte's code,
// accented letters in two bytes of UTF-8, some letters only inside pairs, the breaks, now and
// then a few texts of three or four letters, and texts of those letters with tokens among them.
struct DteTable {
    std::string lines;
    std::vector<std::string> letters;  // what the texts are spelt with, those without a code too
    bool longer = false;               // some texts of three or four letters too (an MTE table)
};

DteTable dte_table(Choices& choices) {
    static const char* const LETTERS[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "l", "m", "n", "o", "p", "q",
                                          "r", "s", "t", "u", "v", "z", " ", ".", ",", "!", "?", "'", "\xc3\xa0",
                                          "\xc3\xa8", "\xc3\xa9", "\xc3\xac", "\xc3\xb2", "\xc3\xb9"};
    std::vector<uint8_t> free_bytes;
    for (unsigned byte = 1; byte < 256; ++byte) free_bytes.push_back((uint8_t)byte);
    for (size_t i = free_bytes.size(); i > 1; --i) std::swap(free_bytes[i - 1], free_bytes[choices.below((uint32_t)i)]);
    auto line = [&](const std::string& text) {
        char code[4];
        std::snprintf(code, sizeof code, "%02X", free_bytes.back());
        free_bytes.pop_back();
        return std::string(code) + "=" + text + "\r\n";
    };
    DteTable table;
    table.lines = "L:" + line("").substr(0, 2) + "\r\n";
    table.lines += "M:00\r\n";
    std::vector<std::string> ascii;
    const uint32_t missing = choices.one_in(3) ? 0 : choices.between(2, 8);
    for (const char* letter : LETTERS) {
        table.letters.push_back(letter);
        if (std::string(letter).size() == 1) ascii.push_back(letter);
        if (!choices.one_in(missing + 1) || missing == 0) table.lines += line(letter);
    }
    const uint32_t pairs = choices.one_in(4) ? choices.between(0, 10) : choices.between(40, 120);
    for (uint32_t n = 0; n < pairs && free_bytes.size() > 1; ++n)
        table.lines += line(ascii[choices.below((uint32_t)ascii.size())] + ascii[choices.below((uint32_t)ascii.size())]);
    // Now and then a few longer texts, which the longest texts from the start do not suit.
    table.longer = choices.one_in(4);
    for (uint32_t n = table.longer ? choices.between(1, 12) : 0; n > 0 && free_bytes.size() > 1; --n) {
        std::string text;
        for (uint32_t letters = choices.between(3, 4); letters > 0; --letters) text += ascii[choices.below(8)];
        table.lines += line(text);
    }
    return table;
}

// The text of a message: words of the table's letters, the common ones most often, with
// breaks, byte tokens and now and then what no code writes.
std::string dte_text(Choices& choices, const DteTable& table) {
    std::string text;
    size_t length = choices.spread(1, 300);
    while (text.size() < length) {
        uint32_t kind = choices.below(40);
        if (kind == 0) text += "<line>";
        else if (kind == 1) text += "<$" + std::string(1, "0123456789ABCDEF"[choices.below(16)]) + "F>";
        else if (kind == 2 && choices.one_in(8)) text += choices.one_in(2) ? "<" : "#";
        else if (kind == 3 && choices.one_in(4)) text += "<message>";
        else text += table.letters[choices.one_in(3) ? choices.below((uint32_t)table.letters.size()) : choices.below(8)];
    }
    return text;
}

TEST_P(GeneratedEncodings, OnLetterTablesWithPairsTheLongestTextsAreTheFewestBytes) {
    const uint64_t tables = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 10;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    size_t encoded_texts = 0, tried_texts = 0;
    for (uint64_t n = (uint64_t)GetParam(); n < tables; n += SHARDS) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        DteTable game = dte_table(choices);
        PreparedTable table = prepare_editable_table(game.lines);
        TableTexts texts(table);
        EncoderTable encoder = encoder_table(table);
        ASSERT_EQ(encoder.texts_of_one_or_two_bytes, !game.longer) << "seed " << seed << "\n" << game.lines;
        EncodeWork work;
        for (int t = 0; t < 12; ++t) {
            std::string text = dte_text(choices, game);
            ++tried_texts;
            std::optional<uint8_t> following;
            if (choices.one_in(3)) following = choices.byte();
            std::string where = "seed " + std::to_string(seed) + ", text " + std::to_string(t) + ": " + text;
            if (check_both_ways(table, encoder, texts, text, following, true, work, where)) ++encoded_texts;
            if (HasFailure()) return;
        }
    }
    if (tried_texts >= 120) {
        EXPECT_GT(encoded_texts * 3, tried_texts);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedEncodings, ::testing::Range(0, SHARDS));

}  // namespace
