// Pointer dumps of banked games shaped like real ones, from the command line: every string of
// the editable script stands where the straightforward decoder says, position by position as
// it decodes them (or as the bytes' tokens), reads back as the texts the image's bytes show,
// and a string ended by the message code ends at its first one. TBLEXTRACT_GENERATED_CASES sets how many
// cases (the default suits every change, a tenth of the decoders' count); TBLEXTRACT_GENERATED_SEED
// starts them elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "support/fake_console.h"
#include "support/game_text.h"
#include "support/reference_decoder.h"
#include "support/scratch.h"
#include "support/script_reader.h"
#include "support/table_fixture.h"
#include "table/editable_form.h"

namespace {

constexpr int SHARDS = 4;

std::string hex_tokens(const std::string& image, size_t offset, size_t length) {
    std::string tokens;
    for (size_t i = 0; i < length; ++i) tokens += byte_token((uint8_t)image[offset + i]);
    return tokens;
}

// What the editable script writes for a position the straightforward decoder read.
std::string editable_text_of(const ReferencePosition& position, const std::string& image) {
    switch (position.kind) {
    case PositionKind::Line: return std::string(LINE_TOKEN);
    case PositionKind::Section: return std::string(SECTION_TOKEN);
    case PositionKind::Message: return std::string(MESSAGE_TOKEN);
    case PositionKind::Unmatched: return hex_tokens(image, position.offset, position.length);
    case PositionKind::Entry: break;
    }
    return position.text;
}

// Passes over the markers <@t:i> at text[at], noting their tables.
void skip_markers(const std::string& text, size_t& at, std::set<int>& tables) {
    while (text.compare(at, 2, "<@") == 0) {
        tables.insert(std::atoi(text.c_str() + at + 2));
        at = text.find('>', at) + 1;
    }
}

// Follows a string's text along the decoder's positions. Result: empty when each position
// stands as the decoder wrote it or as its bytes' tokens (a marker between a code's two
// tokens too), and the text ends with the last; else what went wrong.
std::string follow(const std::string& text, const std::vector<ReferencePosition>& positions, const std::string& image,
                   std::set<int>& marker_tables) {
    size_t at = 0;
    for (const ReferencePosition& position : positions) {
        skip_markers(text, at, marker_tables);
        // The bytes' tokens first: a text may begin as a token does ("<" before "<$85>").
        std::string first = byte_token((uint8_t)image[position.offset]);
        if (text.compare(at, first.size(), first) == 0) {
            at += first.size();
            if (position.length == 1) continue;
            skip_markers(text, at, marker_tables);
            std::string second = byte_token((uint8_t)image[position.offset + 1]);
            if (text.compare(at, second.size(), second) != 0) return "at " + std::to_string(position.offset + 1);
            at += second.size();
            continue;
        }
        std::string expected = editable_text_of(position, image);
        if (text.compare(at, expected.size(), expected) != 0)
            return "at " + std::to_string(position.offset) + " the decoder wrote \"" + expected + "\", the script \"" +
                   text.substr(at, 40) + "\"";
        at += expected.size();
    }
    skip_markers(text, at, marker_tables);
    return at == text.size() ? "" : "text after the last position: \"" + text.substr(at, 40) + "\"";
}

// The tables of a string's pointers, written "t:i" after its length.
std::set<int> tables_of(const std::string& refs) {
    std::set<int> tables;
    std::istringstream words(refs);
    for (std::string word; words >> word;) tables.insert(std::atoi(word.c_str()));
    return tables;
}

class GeneratedPointerDumps : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedPointerDumps, EveryStringIsWhatTheDecoderReads) {
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 10;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    ScratchDir dir;
    for (uint64_t n = (uint64_t)GetParam(); n < cases; n += SHARDS) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        PointerGame bank = pointer_game(choices, game, choices.spread(1000, 300000));
        write_file(dir.path + "/game.tbl", game.lines);
        write_file(dir.path + "/game.bin", bank.image);
        std::vector<std::string> arguments = {"-q", "-t", dir.path + "/game.tbl", "-o", dir.path + "/game.txt",
                                              dir.path + "/game.bin"};
        arguments.insert(arguments.end(), bank.tables.begin(), bank.tables.end());
        CommandLine line = parse_command_line(arguments);
        ASSERT_EQ(line.action, ProgramAction::Batch) << "seed " << seed;
        FakeConsole console;
        ASSERT_EQ(run_batch(console, line.batch), 0) << "seed " << seed << ": " << console.errors;

        PreparedTable table = prepare_editable_table(game.lines);
        TableTexts texts(table);
        ReadScript script = read_script(read_file(dir.path + "/game.txt"));
        ASSERT_TRUE(script.error.empty()) << "seed " << seed << ": " << script.error;
        size_t strings = 0;
        for (const ScriptPiece& piece : script.pieces) {
            std::string where = "seed " + std::to_string(seed) + ", string " + std::to_string(piece.offset);
            ASSERT_TRUE(piece.is_string) << where;
            ASSERT_TRUE(piece.offset >= 0 && piece.length > 0 && piece.offset + piece.length <= (int64_t)bank.image.size())
                << where;
            ++strings;
            ReferenceResult decoded =
                reference_decode(table, bank.image, (size_t)piece.offset, (int32_t)piece.length, true);
            std::set<int> marker_tables;
            std::string wrong = follow(piece.text, decoded.positions, bank.image, marker_tables);
            ASSERT_EQ(wrong, "") << where;
            // And a reader of the script gets the texts and tokens that the image's bytes show.
            std::optional<std::string> shown = shown_text(texts, piece.text);
            ASSERT_TRUE(shown.has_value()) << where;
            ASSERT_EQ(*shown, shown_image(table, bank.image, (size_t)piece.offset, (size_t)piece.length)) << where;

            // A string that only tables ending with the message code lead to, and with no
            // marker in it, ends at its first message code, or where the image does.
            bool by_message = marker_tables.empty();
            for (int t : tables_of(piece.refs)) {
                const std::string& operand = bank.tables[(size_t)t];
                by_message = by_message && operand.find("until=") == std::string::npos &&
                             operand.find("max=") == std::string::npos;
            }
            if (!by_message) continue;
            for (size_t i = 0; i + 1 < decoded.positions.size(); ++i)
                ASSERT_NE(decoded.positions[i].kind, PositionKind::Message) << where << ": a message ends inside";
            bool ends_with_message = decoded.positions.back().kind == PositionKind::Message;
            ASSERT_TRUE(ends_with_message || piece.offset + piece.length == (int64_t)bank.image.size()) << where;
        }
        ASSERT_GT(strings, 0u) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedPointerDumps, ::testing::Range(0, SHARDS));

}  // namespace
