#include "extract/matcher.h"

#include <cstring>

#include "dialogue/run_state.h"
#include "platform/files.h"
#include "table/table_model.h"

namespace {

void write_bytes(const char* bytes, size_t count) { file_write(run_state.output_file, bytes, count); }

// The look-ahead byte moves to the front and the next image byte is read behind it.
void take_look_ahead(Window& window) {
    window.bytes[0] = window.bytes[1];
    int b = file_read_byte(run_state.image_file);
    if (b < 0)
        window.image_ended = 1;
    else
        window.bytes[1] = (uint8_t)b;
    run_state.bytes_left -= 1;
}

int code_fits(uint8_t bit, uint8_t pair_bit, uint8_t code, uint8_t code2, const Window& window, int& paired) {
    uint8_t flags = control_codes.cc_flags;
    if (!(flags & bit) || code != window.bytes[0]) return 0;
    if (flags & pair_bit) {
        if (window.image_ended || window.bytes[1] != code2) return 0;
        paired = 1;
    }
    return 1;
}

// Result: -1 when no control code fits, else the result of the decode.
int match_control_codes(Window& window) {
    const ControlCodeSet& cc = control_codes;
    const char* chosen = nullptr;
    int paired = 0;
    uint32_t sections = 0;
    uint32_t messages = 0;
    if (code_fits(CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2, window, paired))
        chosen = control_strings.line_text;
    if (code_fits(CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2, window, paired)) {
        chosen = control_strings.section_text;
        sections += 1;
    }
    if (code_fits(CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2, window, paired)) {
        chosen = control_strings.message_text;
        sections += 1;
        messages += 1;
    }
    if (chosen == nullptr) return -1;
    // The second byte of a pair would lie beyond the block.
    if (paired && run_state.at_last_byte) return 1;
    if (paired) take_look_ahead(window);
    add_to_count(run_state.section_count, sections);
    add_to_count(run_state.message_count, messages);
    write_bytes(chosen, std::strlen(chosen));
    return 0;
}

// The entry that the window selects, or -1: the two-byte entry of the front byte's run whose
// second byte follows, else the run's first entry without a second byte.
int32_t select_entry(const Window& window) {
    const CodeRun& run = lookup_index.runs[window.bytes[0]];
    if (run.pair_block >= 0 && !run_state.at_last_byte) {
        int32_t pair = lookup_index.pair_entries[(size_t)run.pair_block * 256 + window.bytes[1]];
        if (pair >= 0) return pair;
    }
    return run.single;
}

void write_text(int32_t index, const ShortText& short_text) {
    if (short_text.length > 0) {
        file_write_padded(run_state.output_file, short_text.text, short_text.length);
    } else {
        const std::string& text = entry_table.texts[index];
        write_bytes(text.data(), text.size());
    }
}

int write_entry(int32_t index, Window& window) {
    uint8_t kind = entry_table.kinds[index];
    const ShortText& text = lookup_index.short_texts[(size_t)index];
    if (kind & KIND_TEXT) {
        write_text(index, text);
        run_state.char_count += text.chars;
    }
    if (kind & KIND_PARAM) {
        if (run_state.at_last_byte) return 1;
        write_bytes("<", 1);
        write_text(index, text);
        write_bytes(" ", 1);
        take_look_ahead(window);
        write_hex_byte(window.bytes[0]);
        write_bytes(">", 1);
        // The text's bytes are not counted, but the one-character adjustment of its first
        // byte still applies.
        run_state.char_count -= (uint32_t)entry_table.texts[index].size() - text.chars;
    }
    if (kind & KIND_TWO_BYTE) take_look_ahead(window);
    return 0;
}

}  // namespace

int decode_window_in_table(Window& window) {
    if (lookup_index.starts_code[window.bytes[0]]) {
        int result = match_control_codes(window);
        if (result >= 0) return result;
    }
    int32_t taken = select_entry(window);
    if (taken < 0) return 1;
    return write_entry(taken, window);
}

void write_hex_byte(uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    write_bytes(&digits[byte >> 4], 1);
    write_bytes(&digits[byte & 0x0F], 1);
}
