// The TBL format: lines ended by CR (the byte after each CR is dropped, the LF of CR LF);
// the first character of a line decides its kind.
#include "table/table_reader.h"

#include <cstring>
#include <string>

#include "table/scan.h"

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The character at index i, or NUL past the end of the line.
char char_at(const char* s, size_t length, size_t i) { return i < length ? s[i] : '\0'; }

// The text after the first '=' found from s on; nullptr when there is none or it is empty.
const char* text_after_equals(const char* s) {
    const char* equals = s + find_char(s, '=');
    if (*equals != '=' || equals[1] == '\0') return nullptr;
    return equals + 1;
}

// Each line reader: true when the line fits its form and was taken into the table or the
// settings; false when it fits no form, and then nothing has changed.

bool read_entry_line(const char* s, EntryTable& table) {
    size_t length = std::strlen(s);
    char c2 = char_at(s, length, 1);
    char c3 = char_at(s, length, 2);
    char c4 = char_at(s, length, 3);
    uint8_t kind = KIND_TEXT;
    uint8_t code = 0;
    uint8_t code2 = 0;
    if (c2 == '=') {
        code = (uint8_t)hex_value(s[0]);
    } else if (is_hex_digit(c2) && !is_hex_digit(c3)) {
        code = (uint8_t)parse_hex(s, 2);
    } else if (is_hex_digit(c2) && is_hex_digit(c3) && !is_hex_digit(c4)) {
        kind = KIND_TEXT | KIND_TWO_BYTE;
        code = (uint8_t)hex_value(s[0]);
        code2 = (uint8_t)parse_hex(s + 1, 2);
    } else if (is_hex_digit(c2) && is_hex_digit(c3)) {
        kind = KIND_TEXT | KIND_TWO_BYTE;
        code = (uint8_t)parse_hex(s, 2);
        code2 = (uint8_t)parse_hex(s + 2, 2);
    } else {
        return false;
    }
    const char* text = text_after_equals(s);
    if (text == nullptr) return false;
    table.entries.push_back({code, code2, kind, text});
    return true;
}

bool read_parameter_line(const char* s, EntryTable& table) {
    const char* colon = s + 1 + find_char(s + 1, ':');
    if (*colon != ':') return false;
    const char* digits = colon + 1 + skip_spaces(colon + 1);
    if (!is_hex_digit(*digits)) return false;
    const char* text = text_after_equals(digits);
    if (text == nullptr) return false;
    table.entries.push_back({(uint8_t)parse_hex(digits, 2), 0, KIND_PARAM, text});
    return true;
}

// The line, section or message code: its bit, pair bit and the fields of its two bytes.
struct CodeTarget {
    uint8_t bit;
    uint8_t pair_bit;
    uint8_t* code;
    uint8_t* code2;
};

CodeTarget target_for_letter(char letter, ControlCodeSet& cc) {
    switch (letter) {
    case 'l': case 'L': return {CC_LINE, CC_LINE_PAIR, &cc.line_code, &cc.line_code2};
    case 's': case 'S': return {CC_SECTION, CC_SECTION_PAIR, &cc.section_code, &cc.section_code2};
    default: return {CC_MESSAGE, CC_MESSAGE_PAIR, &cc.message_code, &cc.message_code2};
    }
}

bool code_is_defined(uint8_t bit, const ControlCodeSet& cc) {
    int n = bit == CC_LINE ? 0 : bit == CC_SECTION ? 1 : 2;
    return bit_is_set(cc.cc_flags, n);
}

bool read_control_line(const char* s, ControlCodeSet& cc) {
    const char* colon = s + find_char(s, ':');
    if (*colon != ':') return false;
    const char* d = colon + 1 + skip_spaces(colon + 1);
    if (!is_hex_digit(*d)) return false;
    CodeTarget target = target_for_letter(s[0], cc);
    if (code_is_defined(target.bit, cc)) return false;
    *target.code = (uint8_t)parse_hex(d, 2);
    cc.cc_flags |= target.bit;
    // Any two characters after the first digit make a pair, a blank included (second byte 00).
    if (d[1] != '\0' && d[2] != '\0') {
        *target.code2 = (uint8_t)parse_hex(d + 2, 2);
        cc.cc_flags |= target.pair_bit;
    }
    return true;
}

bool read_short_control_line(const char* s, ControlCodeSet& cc) {
    if (!is_hex_digit(s[1])) return false;
    CodeTarget target = target_for_letter(s[0] == '*' ? 'L' : 'M', cc);
    if (code_is_defined(target.bit, cc)) return false;
    *target.code = (uint8_t)parse_hex(s + 1, 2);
    cc.cc_flags |= target.bit;
    return true;
}

// The value part of an option line: after a ':' somewhere past the selector, then blanks.
const char* option_value(const char* s) {
    const char* colon = s + 2 + find_char(s + 2, ':');
    if (*colon != ':') return nullptr;
    return colon + 1 + skip_spaces(colon + 1);
}

bool read_option_line(const char* s, TableOptions& options) {
    char selector = s[1];
    switch (selector) {
    case '0': options.unmatched_mode = UnmatchedMode::Dropped; return true;
    case '1': options.unmatched_mode = UnmatchedMode::Bracketed; return true;
    case '2': options.unmatched_mode = UnmatchedMode::Copied; return true;
    case 'A': case 'a':
        options.append_output = true;
        return true;
    case 'B': case 'b': {
        const char* value = option_value(s);
        if (value == nullptr || *value < '0' || *value > '2') return false;
        const BreakStyle styles[] = {BreakStyle::Lines, BreakStyle::Paragraphs, BreakStyle::Compact};
        options.break_style = styles[*value - '0'];
        return true;
    }
    case 'L': case 'l': case 'S': case 's': case 'M': case 'm': {
        const char* value = option_value(s);
        return value != nullptr && parse_decimal(value, 4) != 0;
    }
    case 'P': case 'p': {
        const char* value = option_value(s);
        return value != nullptr && is_hex_digit(*value);
    }
    default:
        return false;
    }
}

bool read_line(const char* s, EntryTable& table, TableSettings& settings) {
    char first = s[0];
    if (is_hex_digit(first)) return read_entry_line(s, table);
    switch (first) {
    case 'l': case 's': case 'm': case 'L': case 'S': case 'M': return read_control_line(s, settings.control_codes);
    case 'p': case 'P': return read_parameter_line(s, table);
    case '?': return read_option_line(s, settings.options);
    case '*': case '/': return read_short_control_line(s, settings.control_codes);
    default: return false;
    }
}

}  // namespace

TableLoad load_table(FileReader& tbl, TableSettings& settings, const RejectedLineSink& on_rejected) {
    TableLoad load;
    bool saw_cr = false;
    bool saw_lf = false;
    std::string line;  // the current line without its CR; grows to the longest line
    for (bool first_line = true;; first_line = false) {
        line.clear();
        int b;
        while ((b = tbl.read_byte()) >= 0 && b != '\r') {
            saw_lf = saw_lf || b == '\n';
            line.push_back((char)b);
        }
        if (b < 0) break;  // bytes after the last CR are never read as a line
        saw_cr = true;
        int after_cr = tbl.read_byte();
        // Editors that save UTF-8 may put a byte-order mark before the first line.
        if (first_line && line.starts_with(UTF8_BYTE_ORDER_MARK)) line.erase(0, UTF8_BYTE_ORDER_MARK.size());
        // A NUL ends the line's content: c_str() stops the grammar and the message there.
        const char* content = line.c_str();
        if (!line.empty() && !read_line(content, load.table, settings)) on_rejected(content);
        if (after_cr < 0) break;
    }
    load.lf_without_cr = saw_lf && !saw_cr;
    return load;
}
