#include "table/lookup.h"

namespace {

struct CodeFit {
    bool fits = false;
    bool paired = false;  // a code that fits has a second byte
    ControlKind kind = ControlKind::None;
    std::string_view text;
    uint32_t sections = 0;
    uint32_t messages = 0;
};

// The three codes in the order line, section, message: the last that fits chooses the
// string, and each that fits is counted.
CodeFit fit_control_codes(const PreparedTable& table, uint8_t front, std::optional<uint8_t> ahead) {
    struct Code {
        uint8_t bit, pair_bit, code, code2;
        const char* text;
        uint32_t sections, messages;
        ControlKind kind;
    };
    const ControlCodeSet& cc = table.control_codes;
    const ControlStrings& strings = table.control_strings;
    const Code codes[] = {
        {CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2, strings.line_text, 0, 0, ControlKind::Line},
        {CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2, strings.section_text, 1, 0, ControlKind::Section},
        {CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2, strings.message_text, 1, 1, ControlKind::Message}};
    CodeFit fit;
    for (const Code& code : codes) {
        if (!(cc.cc_flags & code.bit) || code.code != front) continue;
        bool pair = cc.cc_flags & code.pair_bit;
        // A code with a second byte that does not follow does not fit at all.
        if (pair && (!ahead || *ahead != code.code2)) continue;
        fit.fits = true;
        fit.paired = fit.paired || pair;
        fit.text = code.text;
        fit.kind = code.kind;
        fit.sections += code.sections;
        fit.messages += code.messages;
    }
    return fit;
}

// The entry the window selects, or -1: the two-byte entry of the front byte's run whose
// second byte follows, else the run's first entry without a second byte.
int32_t select_entry(const PreparedTable& table, uint8_t front, std::optional<uint8_t> ahead, bool at_last_byte) {
    const CodeRun& run = table.index.runs[front];
    if (run.pair_block >= 0 && !at_last_byte && ahead) {
        int32_t pair = table.index.pair_entries[(size_t)run.pair_block * 256 + *ahead];
        if (pair >= 0) return pair;
    }
    return run.single;
}

// A text that opens with one of these bytes counts one character less.
int32_t adjustment_of(std::string_view text) {
    uint8_t first = (uint8_t)text[0];
    return first == 0xA1 || first == 0xA4 || first == 0xA5;
}

}  // namespace

WindowMatch match_window(const PreparedTable& table, uint8_t front, std::optional<uint8_t> ahead, bool at_last_byte) {
    WindowMatch match;
    if (table.index.starts_code[front]) {
        CodeFit fit = fit_control_codes(table, front, ahead);
        if (fit.fits) {
            // The second byte of a pair would lie beyond the block: the entries are not asked.
            if (fit.paired && at_last_byte) return match;
            match.handled = true;
            match.takes_ahead = fit.paired;
            match.control = fit.kind;
            match.text = fit.text;
            match.sections = fit.sections;
            match.messages = fit.messages;
            return match;
        }
    }
    int32_t index = select_entry(table, front, ahead, at_last_byte);
    if (index < 0) return match;
    const TableEntry& entry = table.entries[(size_t)index];
    if (entry.kind & KIND_PARAM) {
        // The parameter byte would lie beyond the block.
        if (at_last_byte) return match;
        match.parameter = true;
        match.takes_ahead = true;
        // The text's bytes are not counted, but the adjustment of its first byte is.
        match.chars = -adjustment_of(entry.text);
    } else {
        match.takes_ahead = entry.kind & KIND_TWO_BYTE;
        match.chars = (int32_t)entry.text.size() - adjustment_of(entry.text);
    }
    match.handled = true;
    match.entry = index;
    match.text = entry.text;
    return match;
}
