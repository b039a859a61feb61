/*
 * Builds random standard tables and byte images from a Choices source, and decodes bytes in a
 * plain way that another decoder's result can be held against. standard_game writes the table
 * files through TableMaker, which records each entry's code, parameter bytes and switch target as
 * it writes the line; standard_image then strings the recorded codes together without parsing the
 * files again. reference_standard_decode works from tables already loaded and keeps a stack of
 * switched tables, while standard_dumped_text and linked_text_shared deal with the editable
 * script's text.
 */
#include "support/standard_text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "extract/standard_decoder.h"
#include "script/standard_script.h"

namespace {

// The casts to uint8_t keep the index in range where char is signed: FE would otherwise shift to a
// negative number, and here gives 15 and 14, "FE".
std::string hex_of(const std::string& code) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : code) {
        hex += digits[(uint8_t)c >> 4];
        hex += digits[(uint8_t)c & 15];
    }
    return hex;
}

// A text as tables write them: letters, now and then a blank, a line break, a two-byte
// UTF-8 letter, or one of the characters that scripts and tables give meanings to.
std::string table_text(Choices& choices, size_t letters) {
    // The 10 passed to below() in the loop is this array's size and must change with it. "\\n" is
    // a backslash and an n, so no text holds a real line end that would split its table line.
    static const char* const SPECIALS[] = {"<", ">", "#", "/", ",", "=", "\\n", "\xC3\xA8", "\xE5\xAD\x97", " "};
    std::string text;
    for (size_t i = 0; i < letters; ++i)
        text += choices.one_in(6) ? std::string(SPECIALS[choices.below(10)]) : std::string(1, (char)('a' + choices.below(26)));
    if (text.empty() || text == " ") text = "x";
    return text;
}

// codes, parameters and switches_to grow together in entry(), so one index describes one entry in
// all three. standard_game fills the fields by position, so a new or moved field changes what its
// initializer sets.
struct TableMaker {
    Choices& choices;
    std::string file;
    std::set<std::string> used;
    std::vector<std::string> codes;
    std::vector<uint32_t> parameters;
    std::vector<int> switches_to;
    bool crlf = false;

    void line(const std::string& text) {
        file += text + (crlf ? "\r\n" : "\n");
        // The extra comment or empty line ends in LF even when crlf is set, so a CR LF file may
        // mix both line ends.
        if (choices.one_in(25)) file += choices.one_in(2) ? "# " + table_text(choices, 5) + "\n" : "\n";
    }

    // A code of length bytes not used yet, or empty; sometimes one that extends a used one.
    std::string new_code(size_t length) {
        // One-byte codes can run short, there being 256 of them, so the search gives up after 20
        // tries and returns an empty code, which entry() skips.
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::string code;
            if (length > 1 && !codes.empty() && choices.one_in(2)) {
                // With length 4 and a used code 41, this gives 41 and three random bytes. With
                // length 2 and a used F0F1F2, it gives F0F1, a shorter code that begins a longer
                // one.
                code = codes[choices.below((uint32_t)codes.size())].substr(0, length);
            }
            while (code.size() < length) code += (char)choices.byte();
            // insert() reports false for a code already in the set, which sends the loop to
            // another try.
            if (used.insert(code).second) return code;
        }
        return "";
    }

    // mark is the character before the code, '\0' for a plain text line; rest is all that follows
    // the code. parameter_count is the number of bytes standard_image puts after the code, and to
    // is the index of the table switched to, or -1.
    void entry(char mark, const std::string& code, const std::string& rest, uint32_t parameter_count, int to) {
        if (code.empty()) return;
        std::string written = mark == '\0' ? "" : std::string(1, mark);
        line(written + hex_of(code) + rest);
        codes.push_back(code);
        parameters.push_back(parameter_count);
        switches_to.push_back(to);
    }
};

// Five characters and the closing NUL, as in "<$0A>", fit the eight bytes of the buffer.
std::string byte_token_text(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "<$%02X>", byte);
    return text;
}

}  // namespace

StandardGame standard_game(Choices& choices) {
    StandardGame game;
    bool second = choices.one_in(3);
    for (int t = 0; t < (second ? 2 : 1); ++t) {
        TableMaker maker{choices, "", {}, {}, {}, {}, choices.one_in(2)};
        if (choices.one_in(5)) maker.file += "\xEF\xBB\xBF";
        // The second table is named every time, since the first table's switch entries refer to it
        // as "Second"; the first table's name is optional.
        if (t == 1 || choices.one_in(3)) maker.line("@" + std::string(t == 1 ? "Second" : "Main"));
        uint32_t letters = t == 1 ? choices.between(5, 40) : choices.between(10, 60);
        // The letters wrap after z, so with more than 26 entries several codes share a text:
        // entries 1 and 27 both read "b".
        for (uint32_t i = 0; i < letters; ++i)
            maker.entry('\0', maker.new_code(1), "=" + std::string(1, (char)('a' + i % 26)), 0, -1);
        for (uint32_t i = choices.below(120); i > 0; --i)
            maker.entry('\0', maker.new_code(1), "=" + table_text(choices, 2), 0, -1);
        for (uint32_t i = choices.below(40); i > 0; --i)
            maker.entry('\0', maker.new_code(choices.between(2, 8)), "=" + table_text(choices, choices.between(1, 8)), 0, -1);
        // The first table asks for at least one end token; the second may have none.
        for (uint32_t i = choices.between(t == 0 ? 1 : 0, 3); i > 0; --i)
            maker.entry('/', maker.new_code(choices.between(1, 2)), choices.one_in(2) ? "" : "=" + table_text(choices, 4), 0, -1);
        for (uint32_t i = choices.below(3); i > 0; --i) maker.entry('*', maker.new_code(choices.between(1, 2)), "", 0, -1);
        for (uint32_t i = choices.below(6); i > 0; --i) {
            // Mostly 0 to 3 parameter bytes, and one time in eight 4 to 8, where 8 is the highest
            // count the reader's tests accept.
            uint32_t count = choices.one_in(8) ? choices.between(4, 8) : choices.below(4);
            maker.entry('$', maker.new_code(choices.between(1, 3)), "=<" + table_text(choices, 4) + ">," + std::to_string(count),
                        count, -1);
        }
        if (t == 0 && second)
            for (uint32_t i = choices.between(1, 2); i > 0; --i) {
                uint32_t count = choices.below(4);
                // The count after the name says how many entries the switch lasts, not how many
                // bytes follow, so 0 parameter bytes are recorded; 1 is the index of the second
                // table in files.
                maker.entry('!', maker.new_code(1), "=Second," + std::to_string(count), 0, 1);
            }
        game.files.push_back(maker.file);
        game.codes.push_back(maker.codes);
        game.parameters.push_back(maker.parameters);
        game.switches_to.push_back(maker.switches_to);
    }
    return game;
}

// Each table needs at least one code to choose from. The last entry is added whole, so the image
// may run some bytes past size.
std::string standard_image(Choices& choices, const StandardGame& game, size_t size) {
    std::string image;
    int table = 0;
    while (image.size() < size) {
        if (choices.one_in(40)) {
            image += (char)choices.byte();
            continue;
        }
        const std::vector<std::string>& codes = game.codes[(size_t)table];
        size_t entry = choices.below((uint32_t)codes.size());
        image += codes[entry];
        for (uint32_t p = game.parameters[(size_t)table][entry]; p > 0; --p) image += (char)choices.byte();
        int to = game.switches_to[(size_t)table][entry];
        // The way back to the first table is left to chance and ignores the switch's count, so a
        // decoder may be in another table than the one a code was drawn from.
        if (to >= 0)
            table = to;
        else if (table != 0 && choices.one_in(3))
            table = 0;
    }
    return image;
}

bool linked_text_shared(const StandardTable& table) {
    std::map<std::string, std::pair<int, bool>> texts;  // how many entries, and whether one is linked
    for (const StandardEntry& entry : table.entries)
        if (std::optional<std::string> text = standard_editable_text(entry)) {
            // A text seen for the first time starts at no entries and not linked. Two plain
            // entries with one text reach a count of 2 but leave the flag false, so they don't
            // count as shared.
            std::pair<int, bool>& seen = texts[*text];
            ++seen.first;
            seen.second = seen.second || entry.kind == StandardKind::Linked;
        }
    for (const auto& [text, seen] : texts)
        if (seen.first > 1 && seen.second) return true;
    return false;
}

std::string standard_dumped_text(const StandardSet& set, const std::string& bytes) {
    // The span only points into bytes, which outlives the reader because both are done with when
    // this function returns.
    FileReader reader(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), FileReader::SameBytes{});
    ScriptCounts counts;
    std::string text = standard_script_text(set, reader, 0, (int64_t)bytes.size(), {}, counts);
    std::erase(text, '\n');
    return text;
}

ReferenceStandard reference_standard_decode(const std::vector<StandardTable>& tables, const std::string& bytes) {
    // Each table's entries by the first byte of their code, not to try them all at each place.
    std::vector<std::vector<std::vector<const StandardEntry*>>> by_first(tables.size());
    for (size_t t = 0; t < tables.size(); ++t) {
        by_first[t].resize(256);
        for (const StandardEntry& entry : tables[t].entries) by_first[t][entry.code[0]].push_back(&entry);
    }
    ReferenceStandard decoded;
    // The stack of switched tables: the table's index and the entries left in it, 0 meaning until
    // an end token. When it is empty, table 0 is in force.
    std::vector<std::pair<size_t, uint32_t>> switched;
    // The loop has no step of its own: a pass either moves at forward or pops a switched table and
    // tries the same byte again, so it must end.
    for (size_t at = 0; at < bytes.size();) {
        size_t table = switched.empty() ? 0 : switched.back().first;
        const StandardEntry* best = nullptr;
        for (const StandardEntry* candidate : by_first[table][(uint8_t)bytes[at]]) {
            const StandardEntry& entry = *candidate;
            // A linked entry fits only with all its parameter bytes. With $05 taking one, a 05 as
            // the last byte doesn't match and falls to a shorter code or to <$05>.
            size_t length = entry.length + (entry.kind == StandardKind::Linked ? entry.parameters : 0);
            if (at + length > bytes.size() || bytes.compare(at, entry.length, entry.code_bytes()) != 0) continue;
            if (best == nullptr || entry.length > best->length) best = &entry;
        }
        if (best == nullptr && !switched.empty()) {
            switched.pop_back();
            continue;
        }
        if (best == nullptr) {
            decoded.output += byte_token_text((uint8_t)bytes[at++]);
            continue;
        }
        for (char c : best->kind == StandardKind::Switch ? std::string() : best->text) {
            decoded.output += c == '\n' ? std::string("\r\n") : std::string(1, c);
            // Counts characters, not bytes, by passing over UTF-8 continuation bytes: C3 A8 adds
            // 1. Line breaks add none.
            if (((uint8_t)c & 0xC0) != 0x80 && c != '\n') decoded.chars += 1;
        }
        size_t taken = best->length;
        if (best->kind == StandardKind::Linked)
            for (; taken < best->length + best->parameters; ++taken) decoded.output += byte_token_text((uint8_t)bytes[at + taken]);
        if (best->kind == StandardKind::End) decoded.ends += 1;
        // The entry is charged to the table it was read from before any new table is pushed; in
        // the other order a switch would use up one of its own count.
        if (!switched.empty()) {
            auto& [in_force, left] = switched.back();
            (void)in_force;
            // With a count of 2, the first entry leaves 1 and the second leaves 0 and pops. An end
            // token in a counted switch is just one more entry.
            if (left == 0 ? best->kind == StandardKind::End : --left == 0) switched.pop_back();
        }
        if (best->kind == StandardKind::Switch) {
            // The search has no bound, so the named table must be among tables.
            size_t to = 0;
            while (tables[to].id != best->table_id) ++to;
            // At 32 tables deep the new table takes the place of the innermost one, so the stack
            // grows no further.
            if (switched.size() == 32) switched.pop_back();
            switched.push_back({to, best->parameters});
        }
        at += taken;
    }
    return decoded;
}

