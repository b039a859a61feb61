// The TBL format: lines ended by CR (the byte after each CR is dropped, the LF of CR LF), or
// by LF in a file without a CR; the first character of a line decides its kind.
#include "table/table_reader.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

// What a line read left to say besides whether it was taken.
struct LineNote {
    std::optional<TableNote> note;
    std::string_view ignored;
};

// Each line reader: true when the line fits its form and was taken into the table or the
// settings; false when it fits no form, and then nothing has changed.

bool read_entry_line(const char* s, EntryTable& table, LineNote& note) {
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
    size_t digits = 0;
    while (is_hex_digit(s[digits])) ++digits;
    if (digits > 4) note = {TableNote::CodeTooLong, std::string_view(s + 4, digits - 4)};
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

bool read_short_control_line(const char* s, ControlCodeSet& cc, LineNote& note) {
    if (!is_hex_digit(s[1])) return false;
    CodeTarget target = target_for_letter(s[0] == '*' ? 'L' : 'M', cc);
    if (code_is_defined(target.bit, cc)) return false;
    *target.code = (uint8_t)parse_hex(s + 1, 2);
    cc.cc_flags |= target.bit;
    const char* rest = s + (is_hex_digit(s[2]) ? 3 : 2);
    if (*rest != '\0') note = {TableNote::IgnoredAfterCode, rest};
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

bool read_line(const char* s, EntryTable& table, TableSettings& settings, LineNote& note) {
    char first = s[0];
    if (is_hex_digit(first)) return read_entry_line(s, table, note);
    switch (first) {
    case 'l': case 's': case 'm': case 'L': case 'S': case 'M': return read_control_line(s, settings.control_codes);
    case 'p': case 'P': return read_parameter_line(s, table);
    case '?': return read_option_line(s, settings.options);
    case '*': case '/': return read_short_control_line(s, settings.control_codes, note);
    default: return false;
    }
}

// What the listener is told, kept until it is known whether the file's lines end with LF.
struct HeldReport {
    size_t number;
    std::string content;
    bool too_long;
    std::optional<TableNote> note;  // none: the line was rejected
    std::string ignored;
};

// The lines read one way (ended by CR, or by LF), into a table and settings of their own,
// with what they tell the listener: at once, or held until the way is known to be right.
struct LineReading {
    LineReading(const TableSettings& settings, const TableListener& listener, bool holds)
        : settings(settings), listener(listener), holds(holds) {}

    EntryTable table;
    TableSettings settings;
    const TableListener& listener;
    bool holds;
    std::vector<HeldReport> held;
    size_t lines = 0;
    std::string line;  // the line being read, up to TABLE_LINE_MAX bytes
    bool too_long = false;

    void add(uint8_t byte) {
        if (line.size() < TABLE_LINE_MAX)
            line.push_back((char)byte);
        else
            too_long = true;
    }

    void tell(const TableLine& at, std::optional<TableNote> note, std::string_view ignored) {
        if (holds) {
            held.push_back({at.number, std::string(at.content), at.too_long, note, std::string(ignored)});
        } else if (note) {
            if (listener.note) listener.note(at, *note, ignored);
        } else if (listener.rejected) {
            listener.rejected(at);
        }
    }

    void tell_held() {
        for (const HeldReport& report : held) {
            TableLine at{report.number, report.content, report.too_long};
            if (report.note && listener.note) listener.note(at, *report.note, report.ignored);
            if (!report.note && listener.rejected) listener.rejected(at);
        }
        held.clear();
    }

    // The line read so far is complete.
    void end_line() {
        ++lines;
        // Editors that save UTF-8 may put a byte-order mark before the first line.
        if (lines == 1 && line.starts_with(UTF8_BYTE_ORDER_MARK)) line.erase(0, UTF8_BYTE_ORDER_MARK.size());
        // A NUL ends the line's content: c_str() stops the grammar and the message there.
        const char* content = line.c_str();
        TableLine at{lines, content, too_long};
        LineNote note;
        if (too_long)
            tell(at, std::nullopt, "");
        else if (!line.empty() && !read_line(content, table, settings, note))
            tell(at, std::nullopt, "");
        else if (note.note)
            tell(at, note.note, note.ignored);
        line.clear();
        too_long = false;
    }
};

}  // namespace

TableLoad load_table(FileReader& tbl, TableSettings& settings, const TableListener& listener, int64_t size_max) {
    // Until a CR shows which way the lines end, the bytes are read both ways: as the first
    // line that a CR would end, and as lines ended by LF, whose reports wait.
    LineReading by_cr(settings, listener, false);
    LineReading by_lf(settings, listener, true);
    bool saw_cr = false;
    bool noted_cr_without_lf = false;
    int64_t read = 0;
    TableLoad load;
    for (int b; (b = tbl.read_byte()) >= 0;) {
        if (++read > size_max) {
            load.end = TableLoadEnd::TooLarge;
            return load;
        }
        if (b != '\r') {
            by_cr.add((uint8_t)b);
            if (saw_cr) continue;
            if (b == '\n')
                by_lf.end_line();
            else
                by_lf.add((uint8_t)b);
            continue;
        }
        saw_cr = true;
        by_cr.end_line();
        // The byte after a CR is dropped, whatever it is.
        int after = tbl.read_byte();
        if (after < 0) break;
        if (++read > size_max) {
            load.end = TableLoadEnd::TooLarge;
            return load;
        }
        if (after != '\n' && !noted_cr_without_lf && listener.note) {
            listener.note({by_cr.lines, "", false}, TableNote::CrWithoutLf, "");
            noted_cr_without_lf = true;
        }
    }
    if (tbl.failed()) {
        load.end = TableLoadEnd::ReadFailed;
        load.failure = tbl.failure();
        return load;
    }
    LineReading& chosen = saw_cr ? by_cr : by_lf;
    // Bytes after the last CR are never a line; after the last LF they are.
    if (!saw_cr && (!by_lf.line.empty() || by_lf.too_long)) by_lf.end_line();
    chosen.tell_held();
    settings = chosen.settings;
    load.table = std::move(chosen.table);
    return load;
}
