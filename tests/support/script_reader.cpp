#include "support/script_reader.h"

#include <algorithm>
#include <cstdlib>

#include "table/editable_form.h"

namespace {

std::vector<std::string> lines_of(const std::string& script) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        lines.push_back(script.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string code_bytes(uint8_t code, uint8_t code2, bool pair) {
    std::string bytes(1, (char)code);
    if (pair) bytes += (char)code2;
    return bytes;
}

}  // namespace

ReadScript read_script(const std::string& script) {
    ReadScript read;
    std::vector<std::string> lines = lines_of(script);
    if (lines.empty() || lines[0] != "#tblextract-script 1") {
        read.error = "no format line";
        return read;
    }
    ScriptPiece* piece = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("//")) continue;
        if (!line.starts_with("#")) {
            if (piece == nullptr) {
                read.error = "text outside a block or a string: " + line;
                return read;
            }
            piece->text += line;
            continue;
        }
        read.directives.push_back(line);
        piece = nullptr;
        if (line.starts_with("#block ")) {
            ScriptPiece block;
            char* end = nullptr;
            block.offset = std::strtoll(line.c_str() + 7, &end, 16);
            block.length = std::strtoll(end + 1, nullptr, 16) - block.offset;
            read.pieces.push_back(block);
            piece = &read.pieces.back();
        } else if (line.starts_with("#string ")) {
            ScriptPiece string;
            string.is_string = true;
            char* end = nullptr;
            string.offset = std::strtoll(line.c_str() + 8, &end, 16);
            string.length = std::strtoll(end, &end, 10);
            string.refs = end;
            read.pieces.push_back(string);
            piece = &read.pieces.back();
        }
    }
    return read;
}

TableTexts::TableTexts(const PreparedTable& editable_table) : table(editable_table) {
    for (const auto& [text, code] : table.editable->best) by_first_byte[(uint8_t)text[0]].emplace_back(text, code);
    for (auto& texts : by_first_byte)
        std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::optional<std::string> bytes_of(const TableTexts& texts, const std::string& text) {
    const ControlCodeSet& cc = texts.table.control_codes;
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        std::string_view rest = std::string_view(text).substr(at);
        // Line ends are never part of the text: lines are joined.
        if (rest[0] == '\n' || rest[0] == '\r') {
            ++at;
            continue;
        }
        if (rest.starts_with("<$") && rest.size() >= 5 && rest[4] == '>' && hex_digit(rest[2]) >= 0 &&
            hex_digit(rest[3]) >= 0) {
            bytes += (char)(hex_digit(rest[2]) << 4 | hex_digit(rest[3]));
            at += 5;
            continue;
        }
        if (rest.starts_with("<@")) {
            at = text.find('>', at) + 1;
            continue;
        }
        if (rest.starts_with(LINE_TOKEN)) {
            bytes += code_bytes(cc.line_code, cc.line_code2, cc.cc_flags & CC_LINE_PAIR);
            at += LINE_TOKEN.size();
            continue;
        }
        if (rest.starts_with(SECTION_TOKEN)) {
            bytes += code_bytes(cc.section_code, cc.section_code2, cc.cc_flags & CC_SECTION_PAIR);
            at += SECTION_TOKEN.size();
            continue;
        }
        if (rest.starts_with(MESSAGE_TOKEN)) {
            bytes += code_bytes(cc.message_code, cc.message_code2, cc.cc_flags & CC_MESSAGE_PAIR);
            at += MESSAGE_TOKEN.size();
            continue;
        }
        const auto& candidates = texts.by_first_byte[(uint8_t)rest[0]];
        auto found = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const auto& candidate) { return rest.starts_with(candidate.first); });
        if (found == candidates.end()) return std::nullopt;
        bytes.append(reinterpret_cast<const char*>(found->second.bytes), found->second.length);
        at += found->first.size();
    }
    return bytes;
}
