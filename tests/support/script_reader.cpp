#include "support/script_reader.h"

#include <algorithm>
#include <cstdlib>

#include "support/reference_decoder.h"
#include "table/editable_form.h"

namespace {

std::vector<std::string> lines_of(const std::string& script) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        // A CR before the line end is not part of the line.
        size_t line_end = end > at && script[end - 1] == '\r' && end < script.size() ? end - 1 : end;
        lines.push_back(script.substr(at, line_end - at));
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
    if (lines.empty() || (lines[0] != "#tblextract-script 1" && lines[0] != "#tblextract-script 2")) {
        read.error = "no format line";
        return read;
    }
    ScriptPiece* piece = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("//") || line.empty()) continue;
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

std::optional<std::string> bytes_of(const TableTexts& texts, const std::string& text, MarkerPlaces* markers) {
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
            size_t end = text.find('>', at);
            if (markers) markers->push_back({text.substr(at + 2, end - at - 2), bytes.size()});
            at = end + 1;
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

namespace {

// The positions a run of bytes decodes to, as shown_text shows them.
std::string shown_bytes(const PreparedTable& table, const std::string& bytes) {
    ReferenceResult decoded = reference_decode(table, bytes, 0, (int32_t)bytes.size(), true);
    std::string shown;
    for (const ReferencePosition& position : decoded.positions) {
        switch (position.kind) {
        case PositionKind::Line: shown += LINE_TOKEN; break;
        case PositionKind::Section: shown += SECTION_TOKEN; break;
        case PositionKind::Message: shown += MESSAGE_TOKEN; break;
        case PositionKind::Unmatched: shown += byte_token((uint8_t)bytes[position.offset]); break;
        case PositionKind::Entry: shown += position.text; break;
        }
    }
    return shown;
}

}  // namespace

std::optional<std::string> shown_text(const TableTexts& texts, const std::string& text) {
    std::string shown;
    std::string run;  // <$XX> bytes not yet shown
    auto show_run = [&] {
        if (!run.empty()) shown += shown_bytes(texts.table, run);
        run.clear();
    };
    for (size_t at = 0; at < text.size();) {
        std::string_view rest = std::string_view(text).substr(at);
        if (rest[0] == '\n' || rest[0] == '\r') {
            ++at;
            continue;
        }
        if (rest.starts_with("<$") && rest.size() >= 5 && rest[4] == '>' && hex_digit(rest[2]) >= 0 &&
            hex_digit(rest[3]) >= 0) {
            run += (char)(hex_digit(rest[2]) << 4 | hex_digit(rest[3]));
            at += 5;
            continue;
        }
        if (rest.starts_with("<@")) {
            at = text.find('>', at) + 1;
            continue;
        }
        show_run();
        bool token = false;
        for (std::string_view each : {LINE_TOKEN, SECTION_TOKEN, MESSAGE_TOKEN})
            if (rest.starts_with(each)) {
                shown += each;
                at += each.size();
                token = true;
                break;
            }
        if (token) continue;
        const auto& candidates = texts.by_first_byte[(uint8_t)rest[0]];
        auto found = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const auto& candidate) { return rest.starts_with(candidate.first); });
        if (found == candidates.end()) return std::nullopt;
        shown += found->first;
        at += found->first.size();
    }
    show_run();
    return shown;
}
