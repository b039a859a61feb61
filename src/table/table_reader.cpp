// The TBL format: lines ended by CR (the byte after each CR is dropped, the LF of CR LF);
// the first character of a line decides its kind.
#include "table/table_reader.h"

#include <cstring>
#include <string>

#include "dialogue/run_state.h"
#include "platform/console.h"
#include "platform/files.h"
#include "table/scan.h"
#include "table/table_model.h"

namespace {

struct TableReader {
    std::string line;   // the current line, without its CR; grows to the longest line
    int32_t rejected;   // a line of this load has been rejected
};

TableReader reader;

void print_text(const char* text) { console_write(text, std::strlen(text)); }

// The character at index i, or NUL past the end of the line.
char char_at(const char* s, size_t length, size_t i) { return i < length ? s[i] : '\0'; }

// The text after the first '=' found from s on; nullptr when there is none or it is empty.
const char* text_after_equals(const char* s) {
    const char* equals = s + find_char(s, '=');
    if (*equals != '=' || equals[1] == '\0') return nullptr;
    return equals + 1;
}

int read_entry_line(const char* s) {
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
        return 0;
    }
    const char* text = text_after_equals(s);
    if (text == nullptr) return 0;
    commit_entry(kind, code, code2, text);
    return 1;
}

int read_parameter_line(const char* s) {
    const char* colon = s + 1 + find_char(s + 1, ':');
    if (*colon != ':') return 0;
    const char* digits = colon + 1 + skip_spaces(colon + 1);
    if (!is_hex_digit(*digits)) return 0;
    const char* text = text_after_equals(digits);
    if (text == nullptr) return 0;
    commit_entry(KIND_PARAM, (uint8_t)parse_hex(digits, 2), 0, text);
    return 1;
}

// The line, section or message code: its bit, pair bit and the fields of its two bytes.
struct CodeTarget {
    uint8_t bit;
    uint8_t pair_bit;
    uint8_t* code;
    uint8_t* code2;
};

CodeTarget target_for_letter(char letter) {
    switch (letter) {
    case 'l': case 'L': return {CC_LINE, CC_LINE_PAIR, &control_codes.line_code, &control_codes.line_code2};
    case 's': case 'S': return {CC_SECTION, CC_SECTION_PAIR, &control_codes.section_code, &control_codes.section_code2};
    default: return {CC_MESSAGE, CC_MESSAGE_PAIR, &control_codes.message_code, &control_codes.message_code2};
    }
}

int code_is_defined(uint8_t bit) {
    int n = bit == CC_LINE ? 0 : bit == CC_SECTION ? 1 : 2;
    return bit_is_set(control_codes.cc_flags, n);
}

int read_control_line(const char* s) {
    const char* colon = s + find_char(s, ':');
    if (*colon != ':') return 0;
    const char* d = colon + 1 + skip_spaces(colon + 1);
    if (!is_hex_digit(*d)) return 0;
    CodeTarget target = target_for_letter(s[0]);
    if (code_is_defined(target.bit)) return 0;
    *target.code = (uint8_t)parse_hex(d, 2);
    control_codes.cc_flags |= target.bit;
    // Any two characters after the first digit make a pair, a blank included (second byte 00).
    if (d[1] != '\0' && d[2] != '\0') {
        *target.code2 = (uint8_t)parse_hex(d + 2, 2);
        control_codes.cc_flags |= target.pair_bit;
    }
    return 1;
}

int read_short_control_line(const char* s) {
    if (!is_hex_digit(s[1])) return 0;
    CodeTarget target = target_for_letter(s[0] == '*' ? 'L' : 'M');
    if (code_is_defined(target.bit)) return 0;
    *target.code = (uint8_t)parse_hex(s + 1, 2);
    control_codes.cc_flags |= target.bit;
    return 1;
}

// The value part of an option line: after a ':' somewhere past the selector, then blanks.
const char* option_value(const char* s) {
    const char* colon = s + 2 + find_char(s + 2, ':');
    if (*colon != ':') return nullptr;
    return colon + 1 + skip_spaces(colon + 1);
}

int read_option_line(const char* s) {
    char selector = s[1];
    switch (selector) {
    case '0': case '1': case '2':
        table_options.unmatched_mode = selector - '0';
        return 1;
    case 'A': case 'a':
        table_options.append_output = 1;
        return 1;
    case 'B': case 'b': {
        const char* value = option_value(s);
        if (value == nullptr || *value < '0' || *value > '2') return 0;
        table_options.break_style = *value - '0';
        return 1;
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
        return 0;
    }
}

// Result: 1 when the line was accepted, 0 when it fits no grammar.
int read_line(const char* s) {
    char first = s[0];
    if (is_hex_digit(first)) return read_entry_line(s);
    switch (first) {
    case 'l': case 's': case 'm': case 'L': case 'S': case 'M': return read_control_line(s);
    case 'p': case 'P': return read_parameter_line(s);
    case '?': return read_option_line(s);
    case '*': case '/': return read_short_control_line(s);
    default: return 0;
    }
}

void report_rejected_line(const char* s) {
    if (!reader.rejected) print_text("\n");
    reader.rejected = 1;
    print_text("Impossibile interpretare \"");
    print_text(s);
    print_text("\".\n");
}

}  // namespace

void load_table() {
    begin_table();
    reader.rejected = 0;
    int fd = run_state.tbl_file;
    for (;;) {
        reader.line.clear();
        int b;
        while ((b = file_read_byte(fd)) >= 0 && b != '\r') reader.line.push_back((char)b);
        if (b < 0) break;  // bytes after the last CR are never read as a line
        int after_cr = file_read_byte(fd);
        // A NUL ends the line's content: c_str() stops the grammar and the message there.
        if (!reader.line.empty() && !read_line(reader.line.c_str())) report_rejected_line(reader.line.c_str());
        if (after_cr < 0) break;
    }
    if (reader.rejected) print_text("\n");
}
