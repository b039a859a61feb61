// Insertions of dumps of generated games, edited as translators and careless users edit them
// (texts translated, longer and shorter, end codes deleted or doubled, text after the end,
// directives' numbers changed, lines deleted, doubled or swapped, markers moved, tokens
// misspelt, a byte-order mark, CR LF line ends), from the command line. When the insertion
// says it is done, the new image dumps back, through the script's own tables and blocks, as
// the script says, string by string; when it refuses, it names a place and makes no image.
// TBLEXTRACT_GENERATED_CASES sets how many (a twelfth of it); TBLEXTRACT_GENERATED_SEED starts
// them elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "support/fake_console.h"
#include "support/game_text.h"
#include "support/scratch.h"
#include "support/script_reader.h"
#include "support/table_fixture.h"

namespace {

constexpr int SHARDS = 4;

uint64_t setting(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

struct Outcome {
    int status;
    std::string errors;
};

Outcome run(const std::vector<std::string>& arguments) {
    CommandLine line = parse_command_line(arguments);
    EXPECT_TRUE(line.action == ProgramAction::Batch || line.action == ProgramAction::Insert);
    FakeConsole console;
    int status = line.action == ProgramAction::Insert ? run_insert(console, line.batch) : run_batch(console, line.batch);
    return {status, console.errors};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

bool is_text(const std::string& line) { return !line.starts_with("#") && !line.starts_with("//"); }

// The lines of a kind, by index.
std::vector<size_t> lines_where(const std::vector<std::string>& lines, bool text) {
    std::vector<size_t> found;
    for (size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty() && is_text(lines[i]) == text) found.push_back(i);
    return found;
}

// The letters and digits that read back as a code of the table, for translated texts.
std::string table_letters(const PreparedTable& table) {
    std::string letters;
    for (const auto& [text, code] : table.editable->best)
        if (text.size() == 1 && std::isalnum((unsigned char)text[0])) letters += text;
    return letters.empty() ? std::string("a") : letters;
}

// A number in a directive changed a little: the first of its words that is a number from at.
std::string nudged(Choices& choices, const std::string& line, size_t word) {
    std::vector<std::string> words;
    for (size_t at = 0; at <= line.size();) {
        size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (word >= words.size()) return line;
    long long value = std::strtoll(words[word].c_str(), nullptr, 0);
    value += choices.one_in(2) ? (long long)choices.between(1, 16) : -(long long)choices.between(1, 16);
    char text[32];
    std::snprintf(text, sizeof text, words[word].starts_with("0x") ? "0x%llX" : "%lld", std::max(value, 0LL));
    words[word] = text;
    std::string result;
    for (size_t i = 0; i < words.size(); ++i) result += (i ? " " : "") + words[i];
    return result;
}

std::string replace_first(std::string text, const std::string& what, const std::string& by) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), by);
    return text;
}

// One edit of the script, of the kinds translators and careless users make.
void edit(Choices& choices, std::vector<std::string>& lines, const std::string& letters) {
    std::vector<size_t> texts = lines_where(lines, true);
    std::vector<size_t> directives = lines_where(lines, false);
    auto some_text = [&]() -> std::string* { return texts.empty() ? nullptr : &lines[texts[choices.below((uint32_t)texts.size())]]; };
    auto word = [&](size_t length) {
        std::string w;
        for (size_t i = 0; i < length; ++i) w += letters[choices.below((uint32_t)letters.size())];
        return w;
    };
    std::string* line = some_text();
    // Translations most of the time, then every kind of careless edit.
    uint32_t kind = choices.below(30);
    switch (kind < 15 ? 0 : kind - 14) {
    case 0:  // a translation: the letters of a line, shorter or longer
        if (line) {
            std::string translated;
            for (size_t at = 0; at < line->size();) {
                if ((*line)[at] == '<') {
                    size_t end = line->find('>', at);
                    if (end == std::string::npos) end = line->size() - 1;
                    translated += line->substr(at, end - at + 1);
                    at = end + 1;
                } else {
                    size_t end = line->find('<', at);
                    if (end == std::string::npos) end = line->size();
                    translated += word(choices.spread(1, (end - at) * 2 + 2));
                    at = end;
                }
            }
            *line = translated;
        }
        break;
    case 4: if (line) *line = replace_first(*line, "<message>", ""); break;
    case 5: if (line) *line += word(choices.between(1, 5)); break;
    case 6: if (line) line->insert(choices.below((uint32_t)line->size() + 1), "<message>"); break;
    case 7: if (line) line->clear(); break;
    case 8: case 9: {  // a number of a directive: an offset, a length, a pointer table's start
        if (directives.empty()) break;
        std::string& directive = lines[directives[choices.below((uint32_t)directives.size())]];
        if (directive.starts_with("#string")) directive = nudged(choices, directive, choices.between(1, 2));
        else if (directive.starts_with("#pointers")) directive = replace_first(directive, ":", ":1");
        else if (directive.starts_with("#block")) directive = replace_first(directive, "-", "1-");
        break;
    }
    case 10: {  // a line deleted, doubled, or two swapped
        size_t at = 1 + choices.below((uint32_t)lines.size() - 1);
        switch (choices.below(3)) {
        case 0: lines.erase(lines.begin() + (long)at); break;
        case 1: lines.insert(lines.begin() + (long)at, lines[at]); break;
        default: if (at + 1 < lines.size()) std::swap(lines[at], lines[at + 1]); break;
        }
        break;
    }
    case 11: {  // a marker moved to another line
        for (size_t i : texts) {
            size_t at = lines[i].find("<@");
            if (at == std::string::npos) continue;
            size_t end = lines[i].find('>', at);
            std::string marker = lines[i].substr(at, end - at + 1);
            lines[i].erase(at, marker.size());
            if (std::string* other = some_text()) other->insert(choices.below((uint32_t)other->size() + 1), marker);
            break;
        }
        break;
    }
    case 12:  // a token misspelt
        if (line) {
            static const char* tokens[][2] = {{"<line>", "<lin>"}, {"<message>", "<MESSAGE>"}, {"<$", "<$G"}, {"<@", "<@;"}};
            const auto& token = tokens[choices.below(4)];
            *line = replace_first(*line, token[0], token[1]);
        }
        break;
    case 13: if (line) *line += word(choices.between(100, 3000)); break;
    default: if (line) *line = word(choices.between(1, 3)) + *line; break;
    }
}

// The script's pointer tables and blocks, as the command line takes them.
std::vector<std::string> items_of(const ReadScript& script) {
    std::vector<std::string> items;
    for (const std::string& directive : script.directives) {
        if (directive.starts_with("#pointers ")) items.push_back(directive.substr(directive.find(' ', 10) + 1));
        if (directive.starts_with("#block ")) items.push_back(directive.substr(7));
    }
    return items;
}

// True when the string's room is filled after its text: one of its tables gives it a fixed
// length, or no message code ends it.
bool filled_after(const ScriptPiece& piece, const std::vector<std::string>& items, const std::string& bytes,
                  const std::string& message) {
    std::istringstream refs(piece.refs);
    for (std::string ref; refs >> ref;) {
        size_t table = (size_t)std::atoi(ref.c_str());
        if (table < items.size() && items[table].find("until=fixed") != std::string::npos) return true;
    }
    return message.empty() || !bytes.ends_with(message);
}

// again shows text and then only what some run of fill bytes (00) shows.
bool shows_filled(const TableTexts& texts, const std::string& text, const std::string& again) {
    if (!again.starts_with(text)) return false;
    std::string rest = again.substr(text.size()), fill;
    for (size_t bytes = 1; bytes <= rest.size(); ++bytes) {
        fill += "<$00>";
        if (shown_text(texts, fill) == rest) return true;
    }
    return false;
}

class GeneratedInsertions : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedInsertions, AnAcceptedScriptDumpsBackAsItSays) {
    const uint64_t cases = setting("TBLEXTRACT_GENERATED_CASES", 2400) / 12;
    const uint64_t first_seed = setting("TBLEXTRACT_GENERATED_SEED", 1);
    ScratchDir dir;
    const std::string tbl = dir.path + "/game.tbl", image = dir.path + "/game.bin", script = dir.path + "/script.txt",
                      redump = dir.path + "/again.txt", output = dir.path + "/new.bin";
    size_t accepted = 0;
    for (uint64_t n = (uint64_t)GetParam(); n < cases; n += SHARDS) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        PointerGame bank = pointer_game(choices, game, choices.spread(1000, 40000));
        write_file(tbl, game.lines);
        write_file(image, bank.image);
        std::vector<std::string> arguments = {"-q", "-t", tbl, "-o", script, image};
        arguments.insert(arguments.end(), bank.tables.begin(), bank.tables.end());
        if (choices.one_in(3)) arguments.push_back(std::to_string(choices.below((uint32_t)bank.image.size())) + ":40");
        Outcome dumped_first = run(arguments);
        ASSERT_EQ(dumped_first.status, 0) << "seed " << seed << ": " << dumped_first.errors;

        PreparedTable table = prepare_editable_table(game.lines);
        std::vector<std::string> lines = lines_of(read_file(script));
        for (unsigned edits = choices.between(1, 3); edits > 0; --edits) edit(choices, lines, table_letters(table));
        std::string edited = choices.one_in(20) ? joined(lines, "\r\n") : joined(lines);
        if (choices.one_in(20)) edited = "\xEF\xBB\xBF" + edited;
        write_file(script, edited);
        std::remove(output.c_str());
        Outcome inserted = run({"--insert", script, "-t", tbl, "-o", output, image});
        std::string where = "seed " + std::to_string(seed) + ": " + inserted.errors;
        if (inserted.status != 0) {
            ASSERT_EQ(inserted.status, 1) << where;
            ASSERT_FALSE(std::filesystem::exists(output)) << where;
            ASSERT_NE(inserted.errors.find("tblextract: "), std::string::npos) << where;
            continue;
        }
        ++accepted;
        // The new image, dumped through the script's own tables and blocks.
        TableTexts texts(table);
        ReadScript wanted = read_script(edited.starts_with("\xEF") ? edited.substr(3) : edited);
        ASSERT_TRUE(wanted.error.empty()) << where << wanted.error;
        std::vector<std::string> again_arguments = {"-q", "-e", "-t", tbl, "-o", redump, output};
        std::vector<std::string> items = items_of(wanted);
        std::vector<std::string> tables;
        for (const std::string& item : items)
            if (item.starts_with("ptr:")) tables.push_back(item);
        again_arguments.insert(again_arguments.end(), items.begin(), items.end());
        Outcome dumped = run(again_arguments);
        std::string all_items;
        for (const std::string& item : items) all_items += " [" + item + "]";
        ASSERT_EQ(dumped.status, 0) << where << dumped.errors << all_items;
        ReadScript got = read_script(read_file(redump));
        ASSERT_TRUE(got.error.empty()) << where;
        // Each part of the script, and the new image's part with its first pointer (a block:
        // in order).
        std::map<std::string, const ScriptPiece*> by_pointer;
        std::vector<const ScriptPiece*> blocks;
        for (const ScriptPiece& piece : got.pieces) {
            if (!piece.is_string) {
                blocks.push_back(&piece);
                continue;
            }
            std::istringstream refs(piece.refs);
            for (std::string ref; refs >> ref;) by_pointer[ref] = &piece;
        }
        size_t block = 0;
        for (const ScriptPiece& piece : wanted.pieces) {
            const ScriptPiece* again = nullptr;
            if (piece.is_string) {
                std::istringstream refs(piece.refs);
                std::string first;
                refs >> first;
                again = by_pointer.count(first) ? by_pointer[first] : nullptr;
            } else if (block < blocks.size()) {
                again = blocks[block++];
            }
            ASSERT_NE(again, nullptr) << where << "part at " << piece.offset;
            MarkerPlaces marked, marked_again;
            std::optional<std::string> bytes = bytes_of(texts, piece.text, &marked);
            std::optional<std::string> bytes_again = bytes_of(texts, again->text, &marked_again);
            std::optional<std::string> shown = shown_text(texts, piece.text);
            std::optional<std::string> shown_again = shown_text(texts, again->text);
            ASSERT_TRUE(bytes && bytes_again && shown && shown_again) << where;
            // What the new image shows is what the script says; a block's or a fixed string's
            // room is filled after its text.
            bool filled = !piece.is_string || filled_after(piece, tables, *bytes, game.message);
            // (Bytes the script gives as <$XX> may read together with the fill after them.)
            std::string rest = bytes_again->size() >= bytes->size() ? bytes_again->substr(bytes->size()) : "x";
            bool filled_bytes = bytes_again->starts_with(*bytes) && rest.find_first_not_of('\0') == std::string::npos;
            bool same = *shown_again == *shown ||
                        (filled && (shows_filled(texts, *shown, *shown_again) || filled_bytes));
            ASSERT_TRUE(same) << where << "the part at " << piece.offset << " dumps back as other text:\n"
                              << *shown << "\n" << *shown_again;
            std::sort(marked.begin(), marked.end());
            std::sort(marked_again.begin(), marked_again.end());
            ASSERT_EQ(marked, marked_again) << where << "the part at " << piece.offset;
        }
    }
    // The edits leave some scripts that insert: the property is not empty.
    if (cases >= 40) {
        EXPECT_GT(accepted, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, GeneratedInsertions, ::testing::Range(0, SHARDS));

}  // namespace
