#include "support/script_edits.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "table/editable_form.h"

namespace {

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

// True when the string's room is filled after its text: one of the tables that lead to it or
// inside it gives it a fixed length or ends it where the next string begins, or no message
// code ends it.
bool filled_after(const ScriptPiece& piece, const std::vector<std::string>& items, const std::string& bytes,
                  const std::string& message) {
    // The tables of its pointers, and of those that lead inside it (its markers).
    std::string all_refs = piece.refs;
    for (size_t at = piece.text.find("<@"); at != std::string::npos; at = piece.text.find("<@", at + 2))
        all_refs += " " + piece.text.substr(at + 2, piece.text.find('>', at) - at - 2);
    std::istringstream refs(all_refs);
    for (std::string ref; refs >> ref;) {
        size_t table = (size_t)std::atoi(ref.c_str());
        // A fixed length, or the last of strings that end where the next begins, reaching to it.
        if (table < items.size() && (items[table].find("until=fixed") != std::string::npos ||
                                     items[table].find("until=next") != std::string::npos))
            return true;
    }
    return message.empty() || !bytes.ends_with(message);
}

// again shows text and then only what some run of fill bytes (00) shows; where text ends with
// bytes as <$XX>, those may read together with the fill.
bool shows_filled(const TableTexts& texts, const std::string& text, const std::string& again) {
    std::string fill;
    if (again.starts_with(text)) {
        std::string rest = again.substr(text.size());
        for (size_t bytes = 1; bytes <= rest.size(); ++bytes) {
            fill += "<$00>";
            if (shown_text(texts, fill) == rest) return true;
        }
    }
    if (!text.ends_with(">") || text.rfind("<$") == std::string::npos || text.rfind("<$") + 5 != text.size()) return false;
    fill.clear();
    for (size_t bytes = 1; bytes <= again.size(); ++bytes) {
        fill += "<$00>";
        if (shown_text(texts, text + fill) == again) return true;
    }
    return false;
}

// The message code's bytes, or nothing when the table has none.
std::string message_bytes(const PreparedTable& table) {
    const ControlCodeSet& cc = table.control_codes;
    if (!(cc.cc_flags & CC_MESSAGE)) return "";
    std::string bytes(1, (char)cc.message_code);
    if (cc.cc_flags & CC_MESSAGE_PAIR) bytes += (char)cc.message_code2;
    return bytes;
}

// Where one part of the new image's dump does not show what the script's part says.
std::string part_difference(const TableTexts& texts, const ScriptPiece& piece, const ScriptPiece& again,
                            const std::vector<std::string>& tables) {
    MarkerPlaces marked, marked_again;
    std::optional<std::string> bytes = bytes_of(texts, piece.text);
    std::optional<std::string> bytes_again = bytes_of(texts, again.text);
    std::optional<std::string> shown = shown_text(texts, piece.text, &marked);
    std::optional<std::string> shown_again = shown_text(texts, again.text, &marked_again);
    if (!bytes || !bytes_again || !shown || !shown_again) return "a text that reads back as no bytes";
    bool filled = !piece.is_string || filled_after(piece, tables, *bytes, message_bytes(texts.table));
    // (Bytes the script gives as <$XX> may read together with the fill after them.)
    std::string rest = bytes_again->size() >= bytes->size() ? bytes_again->substr(bytes->size()) : "x";
    bool filled_bytes = bytes_again->starts_with(*bytes) && rest.find_first_not_of('\0') == std::string::npos;
    if (*shown_again != *shown && !(filled && (shows_filled(texts, *shown, *shown_again) || filled_bytes)))
        return "shows\n" + *shown_again + "\ninstead of\n" + *shown;
    std::sort(marked.begin(), marked.end());
    std::sort(marked_again.begin(), marked_again.end());
    if (marked != marked_again) return "other markers";
    return "";
}

}  // namespace

std::string edited_script(Choices& choices, const std::string& script, const PreparedTable& editable_table) {
    std::vector<std::string> lines = lines_of(script);
    for (unsigned edits = choices.between(1, 3); edits > 0; --edits) edit(choices, lines, table_letters(editable_table));
    std::string edited = choices.one_in(20) ? joined(lines, "\r\n") : joined(lines);
    if (choices.one_in(20)) edited = "\xEF\xBB\xBF" + edited;
    return edited;
}

std::vector<std::string> items_of(const ReadScript& script) {
    std::vector<std::string> items;
    for (const std::string& directive : script.directives) {
        if (directive.starts_with("#pointers ")) items.push_back(directive.substr(directive.find(' ', 10) + 1));
        if (directive.starts_with("#block ")) items.push_back(directive.substr(7));
    }
    return items;
}

std::string difference(const TableTexts& texts, const ReadScript& wanted, const ReadScript& again) {
    std::vector<std::string> tables;
    for (const std::string& item : items_of(wanted))
        if (item.starts_with("ptr:")) tables.push_back(item);
    // The new image's parts by the pointers that lead to them; its blocks in order.
    std::map<std::string, const ScriptPiece*> by_pointer;
    std::vector<const ScriptPiece*> blocks;
    for (const ScriptPiece& piece : again.pieces) {
        if (!piece.is_string) {
            blocks.push_back(&piece);
            continue;
        }
        std::istringstream refs(piece.refs);
        for (std::string ref; refs >> ref;) by_pointer[ref] = &piece;
    }
    size_t block = 0;
    for (const ScriptPiece& piece : wanted.pieces) {
        const ScriptPiece* found = nullptr;
        if (piece.is_string) {
            std::istringstream refs(piece.refs);
            std::string first;
            refs >> first;
            found = by_pointer.count(first) ? by_pointer[first] : nullptr;
        } else if (block < blocks.size()) {
            found = blocks[block++];
        }
        std::string where = "the part at " + std::to_string(piece.offset) + " ";
        if (found == nullptr) return where + "is not in the new image's dump";
        std::string different = part_difference(texts, piece, *found, tables);
        if (!different.empty()) return where + different;
    }
    return "";
}

std::string translated_text(Choices& choices, const TableTexts& texts) {
    std::vector<const std::string*> all;
    for (const auto& bucket : texts.by_first_byte)
        for (const auto& [text, code] : bucket) all.push_back(&text);
    const std::string_view tokens[] = {LINE_TOKEN, SECTION_TOKEN, MESSAGE_TOKEN};
    std::vector<std::string_view> defined;
    for (int kind = 0; kind < 3; ++kind)
        if (control_code(texts.table.control_codes, (ControlKind)(kind + 1))) defined.push_back(tokens[kind]);
    std::string text;
    size_t pieces = choices.spread(1, 120);
    for (size_t i = 0; i < pieces && !all.empty(); ++i) {
        uint32_t kind = choices.below(400);
        if (kind < 340) {
            text += *all[choices.below((uint32_t)all.size())];
        } else if (kind < 370) {
            if (!defined.empty()) text += defined[choices.below((uint32_t)defined.size())];
        } else if (kind < 385) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "<$%02X>", choices.byte());
            text += byte;
        } else if (kind < 396) {
            text += "<@0:" + std::to_string(choices.below(5)) + ">";
        } else if (kind < 398) {
            text += choices.one_in(2) ? "\xE2\x82\xAC" : "~";
        } else if (kind == 398) {
            text += tokens[choices.below(3)];
        } else {
            text += "<";
        }
    }
    return text;
}
