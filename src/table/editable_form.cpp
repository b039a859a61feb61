/*
 * Decides how a decoded position is written so that reading the script back gives the same bytes.
 * editable_texts goes through a table's codes of one and two bytes and keeps, for each text, the
 * one a reader would choose. editable_position compares a position's own code with that choice, or
 * with control_code for a control token, and falls back to byte tokens when they differ. It reads
 * the choices through table.editable, which must be set before a position with a table entry is
 * asked for.
 */
#include "table/editable_form.h"

#include <cstring>

namespace {

// Indexed by a ControlKind's value less one, so the order has to agree with the arrays in
// control_code.
const std::string_view CONTROL_TOKENS[] = {LINE_TOKEN, SECTION_TOKEN, MESSAGE_TOKEN};

}  // namespace

// A parameter entry with the text wait and 0x3F ahead gives "<wait 3F>"; for other entries ahead
// is not used.
std::string entry_text(const WindowMatch& match, uint8_t ahead) {
    if (!match.parameter) return std::string(match.text);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "<";
    text.append(match.text);
    text += ' ';
    text += digits[ahead >> 4];
    text += digits[ahead & 15];
    text += '>';
    return text;
}

namespace {

Code code_of(const WindowMatch& match, uint8_t front, uint8_t ahead) {
    Code code;
    code.bytes[0] = front;
    code.bytes[1] = match.takes_ahead ? ahead : 0;
    code.length = match.takes_ahead ? 2 : 1;
    return code;
}

bool same_code(const Code& a, const Code& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

void offer(EditableTexts& texts, const std::string& text, const Code& code) {
    if (!can_stand_as_it_is(text)) return;
    auto [at, added] = texts.best.try_emplace(text, code);
    // The result does not depend on the order of the offers: with 41 and 80 both giving "A", 41
    // stays.
    if (!added && precedes(code, at->second)) at->second = code;
}

}  // namespace

std::string byte_token(uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string token = "<$";
    token += digits[byte >> 4];
    token += digits[byte & 15];
    token += '>';
    return token;
}

bool precedes(const Code& a, const Code& b) {
    // Length decides before value, so FF alone precedes 00 01.
    if (a.length != b.length) return a.length < b.length;
    return std::memcmp(a.bytes, b.bytes, a.length) < 0;
}

bool can_stand_as_it_is(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::string_view rest = text.substr(at);
        // What follows the text could complete a token that begins here.
        if (rest.size() == 1 || rest[1] == '$' || rest[1] == '@') return false;
        // Both directions matter: "<li" at the end of a text could grow into "<line>" with what
        // follows, and "<line>x" already holds the token. "<wait 3F>" passes, as it is neither.
        for (std::string_view token : CONTROL_TOKENS)
            if (token.starts_with(rest) || rest.starts_with(token)) return false;
    }
    return true;
}

std::optional<Code> control_code(const ControlCodeSet& codes, ControlKind kind) {
    const uint8_t bits[] = {CC_LINE, CC_SECTION, CC_MESSAGE};
    const uint8_t pair_bits[] = {CC_LINE_PAIR, CC_SECTION_PAIR, CC_MESSAGE_PAIR};
    const uint8_t firsts[] = {codes.line_code, codes.section_code, codes.message_code};
    const uint8_t seconds[] = {codes.line_code2, codes.section_code2, codes.message_code2};
    int k = (int)kind - 1;
    // The range of k is tested first, so that a kind without a token never indexes the arrays.
    if (k < 0 || k > 2 || !(codes.cc_flags & bits[k])) return std::nullopt;
    bool pair = codes.cc_flags & pair_bits[k];
    return Code{{firsts[k], pair ? seconds[k] : (uint8_t)0}, (uint8_t)(pair ? 2 : 1)};
}

EditableTexts editable_texts(const PreparedTable& table) {
    EditableTexts texts;
    for (unsigned front = 0; front < 256; ++front) {
        WindowMatch alone = match_window(table, (uint8_t)front, std::nullopt, true);
        if (alone.entry >= 0) offer(texts, entry_text(alone, 0), code_of(alone, (uint8_t)front, 0));
        if (!depends_on_ahead(table, (uint8_t)front)) continue;  // no entry takes a second byte
        for (unsigned ahead = 0; ahead < 256; ++ahead) {
            WindowMatch pair = match_window(table, (uint8_t)front, (uint8_t)ahead, false);
            if (pair.entry >= 0 && pair.takes_ahead)
                offer(texts, entry_text(pair, (uint8_t)ahead), code_of(pair, (uint8_t)front, (uint8_t)ahead));
        }
    }
    return texts;
}

std::string escaped_bytes(const WindowMatch& match, uint8_t front, uint8_t ahead) {
    std::string tokens = byte_token(front);
    if (match.takes_ahead) tokens += byte_token(ahead);
    return tokens;
}

EditablePosition editable_position(const PreparedTable& table, const WindowMatch& match, uint8_t front,
                                   uint8_t ahead) {
    EditablePosition position;
    if (!match.handled) {
        position.text = byte_token(front);
        return position;
    }
    if (match.control != ControlKind::None) {
        // Where two codes share a byte, the token would read back as its own code alone.
        std::optional<Code> token_code = control_code(table.control_codes, match.control);
        if (!token_code || !same_code(*token_code, code_of(match, front, ahead))) {
            position.text = escaped_bytes(match, front, ahead);
            position.escaped = true;
            return position;
        }
        position.text = std::string(CONTROL_TOKENS[(int)match.control - 1]) + "\n";
        return position;
    }
    std::string text = entry_text(match, ahead);
    auto found = table.editable->best.find(text);
    // With 41 kept for "A", a position of 80 is written as "<$80>", since a plain "A" would read
    // back as 41. A text that can_stand_as_it_is refused is not in the map and goes the same way.
    if (found == table.editable->best.end() || !same_code(found->second, code_of(match, front, ahead))) {
        position.text = escaped_bytes(match, front, ahead);
        position.escaped = true;
        return position;
    }
    // Has to come before the move, which gives the text away. For an empty text, text[0] is '\0'
    // and the flag stays false.
    position.at_line_start = text[0] == '#' || text[0] == '/';
    position.text = std::move(text);
    return position;
}
