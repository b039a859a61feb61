// Editable dumps of games read through generated standard tables (letters, DTE and longer
// texts, codes of up to eight bytes over shorter ones, end tokens with and without text, line
// breaks, linked entries, a second table that switches lead to), put back from the command
// line: the unchanged script inserts back to the very image; a script whose strings were
// translated either inserts and then dumps back, string by string, as it says, or is refused
// with a place and no image. TBLEXTRACT_GENERATED_CASES sets how many (a twelfth of it);
// TBLEXTRACT_GENERATED_SEED starts them elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/standard_decoder.h"
#include "support/batch_run.h"
#include "support/scratch.h"
#include "support/script_reader.h"
#include "support/standard_text.h"
#include "table/editable_form.h"

namespace {

constexpr int SHARDS = 4;


std::string pointer_bytes(size_t value) { return {(char)(value & 0xFF), (char)(value >> 8)}; }

// A bank of strings, each of the table's codes and an end token's code, after a table of
// two-byte pointers to them; then room for longer strings.
struct StandardBank {
    std::string image;
    std::string pointers;  // the "ptr:..." operand
    int64_t free_start = 0;
};

StandardBank standard_bank(Choices& choices, const StandardGame& game) {
    std::vector<std::string> ends;
    const std::vector<std::string>& codes = game.codes[0];
    StandardTable table = load_standard_table(game.files[0], {}).table;
    for (const StandardEntry& entry : table.entries)
        if (entry.kind == StandardKind::End) ends.push_back(std::string(entry.code_bytes()));
    uint32_t count = choices.between(1, 60);
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < count; ++i) {
        std::string text = choices.one_in(8) ? "" : standard_image(choices, game, choices.spread(1, 120));
        strings.push_back(text + (ends.empty() ? codes[0] : ends[choices.below((uint32_t)ends.size())]));
    }
    StandardBank bank;
    size_t header = choices.below(16);
    bank.image.assign(header, '\0');
    size_t offset = header + 2 * count;
    for (const std::string& string : strings) {
        bank.image += pointer_bytes(offset);
        offset += string.size();
    }
    for (const std::string& string : strings) bank.image += string;
    bank.free_start = (int64_t)bank.image.size();
    bank.image.append(4096, '\0');
    // Now and then the generator gives the table no end token: its strings end where the
    // next begins.
    bank.pointers = "ptr:" + std::to_string(header) + ":" + std::to_string(count) + (ends.empty() ? ",until=next" : ",until=message");
    return bank;
}

// What a translator writes with the first table: its texts that stand as they are (one that
// begins with # or / not first: the line would be a directive or a comment), linked entries'
// texts with their bytes, and <line>.
struct Translator {
    std::vector<std::string> texts;
    std::vector<uint32_t> parameters;
    bool lines = false;
    std::vector<std::string> end_forms;  // how each end token of the first table shows

    explicit Translator(const StandardTable& table) {
        for (const StandardEntry& entry : table.entries) {
            std::optional<std::string> text = standard_editable_text(entry);
            bool no_text = without_line_breaks(entry.text).empty();
            if (entry.kind == StandardKind::End) {
                if (no_text) end_forms.push_back(std::string(MESSAGE_TOKEN));
                else if (text) end_forms.push_back(*text);
                continue;
            }
            if (entry.kind == StandardKind::Break || (entry.kind == StandardKind::Text && no_text)) lines = true;
            if (!text) continue;
            texts.push_back(*text);
            parameters.push_back(entry.kind == StandardKind::Linked ? entry.parameters : 0);
        }
    }

    // The end form a text ends with, or nothing.
    std::optional<std::string> ending(const std::string& text) const {
        std::optional<std::string> found;
        for (const std::string& form : end_forms)
            if (text.ends_with(form) && (!found || form.size() > found->size())) found = form;
        return found;
    }

    std::string translation(Choices& choices) const {
        std::string text;
        for (uint32_t n = choices.between(0, 30); n > 0 && !texts.empty(); --n) {
            if (lines && choices.one_in(10)) {
                text += LINE_TOKEN;
                continue;
            }
            size_t at = choices.below((uint32_t)texts.size());
            if (text.empty() && (texts[at][0] == '#' || texts[at][0] == '/')) continue;
            text += texts[at];
            for (uint32_t p = parameters[at]; p > 0; --p) text += byte_token(choices.byte());
        }
        return text;
    }
};

// The script with some of its strings' texts translated, each on a line of its own and its
// end token kept.
std::string translated_script(Choices& choices, const std::string& script, const Translator& translator) {
    std::string edited;
    size_t at = 0;
    while (at < script.size()) {
        size_t next = script.find("\n#string ", at);
        size_t end = next == std::string::npos ? script.size() : next + 1;
        std::string part = script.substr(at, end - at);
        at = end;
        size_t text_at = part.find('\n') + 1;
        if (!part.starts_with("#string ") || !choices.one_in(2)) {
            edited += part;
            continue;
        }
        std::string text;
        for (char c : part.substr(text_at))
            if (c != '\n') text += c;
        std::optional<std::string> ending = translator.ending(text);
        std::string translation = ending ? translator.translation(choices) + *ending : "";
        if (translation.empty() || translation[0] == '#' || translation[0] == '/') {
            edited += part;
            continue;
        }
        edited += part.substr(0, text_at) + translation + "\n\n";
    }
    return edited;
}

class GeneratedStandardInsertions : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedStandardInsertions, ScriptsInsertBackAsTheySay) {
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 12;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    ScratchDir dir;
    const std::string image = dir.path + "/game.bin", script = dir.path + "/script.txt", edited = dir.path + "/edited.txt",
                      redump = dir.path + "/again.txt", output = dir.path + "/new.bin";
    size_t accepted = 0, translated = 0;
    for (uint64_t n = (uint64_t)GetParam(); n < cases; n += SHARDS) {
        uint64_t seed = first_seed + n;
        std::string where = "seed " + std::to_string(seed);
        Choices choices(seed);
        StandardGame game = standard_game(choices);
        std::vector<std::string> tables;
        for (size_t t = 0; t < game.files.size(); ++t) {
            tables.push_back("-t");
            tables.push_back(dir.path + "/table" + std::to_string(t) + ".tbl");
            write_file(tables.back(), game.files[t]);
        }
        StandardBank bank = standard_bank(choices, game);
        write_file(image, bank.image);
        auto with_tables = [&](std::vector<std::string> arguments, std::vector<std::string> items) {
            arguments.push_back("--table-format=standard");
            arguments.insert(arguments.end(), tables.begin(), tables.end());
            arguments.insert(arguments.end(), items.begin(), items.end());
            return arguments;
        };
        BatchOutcome dumped = run_command_line(with_tables({"-q", "-o", script}, {image, bank.pointers}));
        ASSERT_EQ(dumped.status, 0) << where << ": " << dumped.errors;

        // Unchanged, it gives back the same image.
        std::filesystem::remove(output);
        BatchOutcome same = run_command_line(with_tables({"--insert", script, "-q", "-o", output}, {image}));
        ASSERT_EQ(same.status, 0) << where << ": " << same.errors;
        ASSERT_EQ(read_file(output), bank.image) << where;

        Translator translator(load_standard_table(game.files[0], {}).table);
        std::string text = translated_script(choices, read_file(script), translator);
        if (text == read_file(script)) continue;
        ++translated;
        write_file(edited, text);
        std::filesystem::remove(output);
        std::string space = "--space=" + std::to_string(bank.free_start) + "-" + std::to_string(bank.image.size());
        BatchOutcome inserted = run_command_line(with_tables({"--insert", edited, "-q", space, "-o", output}, {image}));
        where += ": " + inserted.errors;
        if (inserted.status != 0) {
            ASSERT_EQ(inserted.status, 1) << where;
            ASSERT_FALSE(std::filesystem::exists(output)) << where;
            ASSERT_NE(inserted.errors.find("tblextract: "), std::string::npos) << where;
            continue;
        }
        ++accepted;
        BatchOutcome again = run_command_line(with_tables({"-q", "-o", redump}, {output, bank.pointers}));
        ASSERT_EQ(again.status, 0) << where << again.errors;
        ReadScript wanted = read_script(text);
        ReadScript found = read_script(read_file(redump));
        ASSERT_EQ(wanted.error, "") << where;
        ASSERT_EQ(found.error, "") << where;
        std::vector<std::string> wanted_texts, found_texts;
        for (const ScriptPiece& piece : wanted.pieces) wanted_texts.push_back(piece.text);
        for (const ScriptPiece& piece : found.pieces) found_texts.push_back(piece.text);
        ASSERT_EQ(found_texts.size(), wanted_texts.size()) << where;
        for (size_t i = 0; i < wanted_texts.size(); ++i)
            ASSERT_EQ(found_texts[i], wanted_texts[i]) << where << "string " << i;
    }
    // The translations insert often enough for the property to say something.
    if (cases >= 40) {
        EXPECT_GT(translated, 0u);
        EXPECT_GT(accepted, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedStandardInsertions, ::testing::Range(0, SHARDS));

}  // namespace
