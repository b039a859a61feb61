/*
 * Reads an editable script into its directives and parts, then turns the text of a part into one
 * of two forms that can be compared: the bytes it stands for, or the text it shows however it was
 * spelt. A TableTexts has to be built from the table first, since both conversions look their
 * texts up in it. Both pass through walk, which cuts a text into tokens and the stretches between
 * them and stops at the first stretch that the table cannot spell. Bytes written as <$XX> and
 * pieces of an image go the other way, through reference_decode, so both sides of a comparison are
 * worded alike.
 */
#include "support/script_reader.h"

#include <algorithm>
#include <cstdlib>

#include "support/reference_decoder.h"
#include "table/editable_form.h"

namespace {

// A line end after the last line adds no empty line, and an empty script gives no lines at all, so
// callers must check before taking the first.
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

// Capitals only: a lower-case digit gives -1, which makes <$4f> ordinary text to token_at and not
// a byte.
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
    // The prefix is 19 characters long, so a size of 20 leaves exactly one character, the format
    // digit at index 19, with nothing after it.
    if (lines.empty() || !lines[0].starts_with("#tblextract-script ") || lines[0].size() != 20 || lines[0][19] < '1' ||
        lines[0][19] > '3') {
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
            // Lines are joined with nothing between them, so a table text or token split over two
            // lines becomes whole again.
            piece->text += line;
            continue;
        }
        read.directives.push_back(line);
        // Each directive ends the part before it, including those that open none, so text after
        // such a directive is an error. The reset also means piece is not used again once pieces
        // grows, when the old pointer might no longer hold.
        piece = nullptr;
        if (line.starts_with("#block ")) {
            ScriptPiece block;
            char* end = nullptr;
            block.offset = std::strtoll(line.c_str() + 7, &end, 16);
            // The second number is the end, not included in the block: 0x100-0x180 gives offset
            // 256 and length 128.
            block.length = std::strtoll(end + 1, nullptr, 16) - block.offset;
            read.pieces.push_back(block);
            piece = &read.pieces.back();
        } else if (line.starts_with("#string ")) {
            ScriptPiece string;
            string.is_string = true;
            char* end = nullptr;
            string.offset = std::strtoll(line.c_str() + 8, &end, 16);
            // The offset is hexadecimal but the length is decimal. What follows stays in refs
            // unparsed, with its leading space: "#string 0x200 16 0:3" gives 512, 16 and " 0:3".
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
    // Longest first, because stretch_bytes keeps the first of equally cheap candidates: the order
    // here is what settles ties in favour of the longer text.
    for (auto& texts : by_first_byte)
        std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

namespace {

// A token at the start of rest: a byte, a marker or a control code; how long it is.
enum class TokenKind { None, Byte, Marker, Line, Section, Message };
struct TokenAt {
    TokenKind kind = TokenKind::None;
    size_t length = 0;
    uint8_t byte = 0;
};

TokenAt token_at(std::string_view rest) {
    if (rest.starts_with("<$") && rest.size() >= 5 && rest[4] == '>' && hex_digit(rest[2]) >= 0 && hex_digit(rest[3]) >= 0)
        return {TokenKind::Byte, 5, (uint8_t)(hex_digit(rest[2]) << 4 | hex_digit(rest[3]))};
    if (rest.starts_with("<@")) {
        size_t end = rest.find('>');
        // A marker without its closing bracket takes everything to the end of the text.
        return {TokenKind::Marker, end == std::string_view::npos ? rest.size() : end + 1, 0};
    }
    if (rest.starts_with(LINE_TOKEN)) return {TokenKind::Line, LINE_TOKEN.size(), 0};
    if (rest.starts_with(SECTION_TOKEN)) return {TokenKind::Section, SECTION_TOKEN.size(), 0};
    if (rest.starts_with(MESSAGE_TOKEN)) return {TokenKind::Message, MESSAGE_TOKEN.size(), 0};
    return {};
}

// A stretch of text between tokens, as table texts in the fewest bytes (as the encoder takes
// them). Result: false when no way through it has a code for every text.
bool stretch_bytes(const TableTexts& texts, std::string_view stretch, std::string& bytes) {
    constexpr size_t NONE = SIZE_MAX;
    std::vector<size_t> fewest(stretch.size() + 1, NONE);  // bytes from each place to the end
    // These point into the buckets of texts, which must stay unchanged until the bytes are
    // written.
    std::vector<const std::pair<std::string, Code>*> chosen(stretch.size(), nullptr);
    fewest[stretch.size()] = 0;
    // Works from the end backwards, so the cost of whatever follows a candidate is already known.
    // Say "ab", "a" and "c" take one byte and "bc" two: "c" costs 1 and "bc" 2, so at the front
    // "ab" gives 1 + 1 = 2 and beats "a" with 1 + 2 = 3.
    for (size_t at = stretch.size(); at-- > 0;)
        for (const auto& candidate : texts.by_first_byte[(uint8_t)stretch[at]]) {
            if (!stretch.substr(at).starts_with(candidate.first)) continue;
            size_t rest = fewest[at + candidate.first.size()];
            // NONE is tested first, as adding a length to it would wrap round to a small number
            // and look cheap.
            if (rest == NONE || rest + candidate.second.length >= fewest[at]) continue;
            fewest[at] = rest + candidate.second.length;
            chosen[at] = &candidate;
        }
    // Leaves before anything is appended, so a failed stretch adds nothing to bytes.
    if (fewest[0] == NONE) return false;
    for (size_t at = 0; at < stretch.size(); at += chosen[at]->first.size())
        bytes.append(reinterpret_cast<const char*>(chosen[at]->second.bytes), chosen[at]->second.length);
    return true;
}

// Walks a text: line ends are passed over, each token goes to on_token, each stretch between
// tokens to on_stretch. Result: false when one of them says so.
template <typename OnToken, typename OnStretch>
bool walk(const std::string& text, OnToken on_token, OnStretch on_stretch) {
    // Collected in a string of its own because skipped line ends can lie inside a stretch, which
    // then still matches as one piece.
    std::string stretch;
    auto end_stretch = [&] {
        bool fine = stretch.empty() || on_stretch(std::string_view(stretch));
        stretch.clear();
        return fine;
    };
    for (size_t at = 0; at < text.size();) {
        std::string_view rest = std::string_view(text).substr(at);
        if (rest[0] == '\n' || rest[0] == '\r') {
            ++at;
            continue;
        }
        TokenAt token = token_at(rest);
        if (token.kind == TokenKind::None) {
            stretch += rest[0];
            ++at;
            continue;
        }
        // The pending stretch goes out before the token, which keeps the callbacks in text order.
        if (!end_stretch() || !on_token(token, rest.substr(0, token.length))) return false;
        at += token.length;
    }
    return end_stretch();
}

}  // namespace

// Marker places count the bytes written before them. Markers are appended to the caller's list,
// and those met before a failure stay in it, so the list counts only when there is a result.
std::optional<std::string> bytes_of(const TableTexts& texts, const std::string& text, MarkerPlaces* markers) {
    const ControlCodeSet& cc = texts.table.control_codes;
    std::string bytes;
    bool read = walk(
        text,
        [&](const TokenAt& token, std::string_view written) {
            switch (token.kind) {
            case TokenKind::Byte: bytes += (char)token.byte; break;
            case TokenKind::Marker:
                // Drops the two opening characters and the closing bracket: "<@0:3>" has 6
                // characters, and 3 from index 2 are "0:3".
                if (markers) markers->push_back({std::string(written.substr(2, written.size() - 3)), bytes.size()});
                break;
            case TokenKind::Line: bytes += code_bytes(cc.line_code, cc.line_code2, cc.cc_flags & CC_LINE_PAIR); break;
            case TokenKind::Section:
                bytes += code_bytes(cc.section_code, cc.section_code2, cc.cc_flags & CC_SECTION_PAIR);
                break;
            case TokenKind::Message:
                bytes += code_bytes(cc.message_code, cc.message_code2, cc.cc_flags & CC_MESSAGE_PAIR);
                break;
            case TokenKind::None: break;
            }
            return true;
        },
        [&](std::string_view stretch) { return stretch_bytes(texts, stretch, bytes); });
    if (!read) return std::nullopt;
    return bytes;
}

namespace {

// The positions of length bytes of image from offset, as shown_text shows them.
std::string shown_positions(const PreparedTable& table, const std::string& image, size_t offset, size_t length) {
    ReferenceResult decoded = reference_decode(table, image, offset, (int32_t)length, true);
    std::string shown;
    for (const ReferencePosition& position : decoded.positions) {
        switch (position.kind) {
        case PositionKind::Line: shown += LINE_TOKEN; break;
        case PositionKind::Section: shown += SECTION_TOKEN; break;
        case PositionKind::Message: shown += MESSAGE_TOKEN; break;
        // A byte that nothing matched is shown as its <$XX> token, so it is not lost from the
        // comparison.
        case PositionKind::Unmatched: shown += byte_token((uint8_t)image[position.offset]); break;
        case PositionKind::Entry: shown += position.text; break;
        }
    }
    return shown;
}

}  // namespace

std::string shown_image(const PreparedTable& table, const std::string& image, size_t offset, size_t length) {
    // Alone, as a run of <$XX> bytes is shown: the byte after them cannot join the last.
    return shown_positions(table, image.substr(offset, length), 0, length);
}

// Consecutive <$XX> bytes are gathered and decoded together, so two that form one code show as
// that code's text. Unlike in bytes_of, marker places count characters of the shown text.
std::optional<std::string> shown_text(const TableTexts& texts, const std::string& text, MarkerPlaces* markers) {
    std::string shown;
    std::string run;  // <$XX> bytes not yet shown
    auto show_run = [&] {
        if (!run.empty()) shown += shown_positions(texts.table, run, 0, run.size());
        run.clear();
    };
    std::string ignored;
    bool read = walk(
        text,
        [&](const TokenAt& token, std::string_view written) {
            if (token.kind == TokenKind::Byte) {
                run += (char)token.byte;
                return true;
            }
            // A marker between the two bytes of a code leaves them one run; it stands where
            // the run's text begins.
            if (token.kind == TokenKind::Marker) {
                if (markers) markers->push_back({std::string(written.substr(2, written.size() - 3)), shown.size()});
                return true;
            }
            show_run();
            shown += written;
            return true;
        },
        [&](std::string_view stretch) {
            show_run();
            shown += stretch;
            // The stretch is shown as written; encoding it serves only to learn whether the table
            // can spell it, and the bytes are thrown away.
            return stretch_bytes(texts, stretch, ignored);
        });
    // Bytes at the very end have no later token or stretch to bring them out.
    show_run();
    if (!read) return std::nullopt;
    return shown;
}
