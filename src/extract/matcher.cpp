#include "extract/matcher.h"

#include <cstring>

namespace {

void write_bytes(Decoder& decoder, const char* bytes, size_t count) { decoder.output.write(bytes, count); }

// The look-ahead byte moves to the front and the next image byte is read behind it.
void take_look_ahead(Decoder& decoder, Window& window) {
    window.bytes[0] = window.bytes[1];
    int b = decoder.image.read_byte();
    if (b < 0)
        window.image_ended = true;
    else
        window.bytes[1] = (uint8_t)b;
    decoder.bytes_left -= 1;
}

bool code_fits(const ControlCodeSet& cc, uint8_t bit, uint8_t pair_bit, uint8_t code, uint8_t code2,
               const Window& window, bool& paired) {
    if (!(cc.cc_flags & bit) || code != window.bytes[0]) return false;
    if (cc.cc_flags & pair_bit) {
        if (window.image_ended || window.bytes[1] != code2) return false;
        paired = true;
    }
    return true;
}

enum class CodeMatch { NoCode, Handled, NotHandled };

CodeMatch match_control_codes(Decoder& decoder, Window& window) {
    const ControlCodeSet& cc = decoder.table.control_codes;
    const ControlStrings& strings = decoder.table.control_strings;
    const char* chosen = nullptr;
    bool paired = false;
    uint32_t sections = 0;
    uint32_t messages = 0;
    if (code_fits(cc, CC_LINE, CC_LINE_PAIR, cc.line_code, cc.line_code2, window, paired))
        chosen = strings.line_text;
    if (code_fits(cc, CC_SECTION, CC_SECTION_PAIR, cc.section_code, cc.section_code2, window, paired)) {
        chosen = strings.section_text;
        sections += 1;
    }
    if (code_fits(cc, CC_MESSAGE, CC_MESSAGE_PAIR, cc.message_code, cc.message_code2, window, paired)) {
        chosen = strings.message_text;
        sections += 1;
        messages += 1;
    }
    if (chosen == nullptr) return CodeMatch::NoCode;
    // The second byte of a pair would lie beyond the block.
    if (paired && decoder.at_last_byte) return CodeMatch::NotHandled;
    if (paired) take_look_ahead(decoder, window);
    add_to_count(decoder.counts.section_count, sections);
    add_to_count(decoder.counts.message_count, messages);
    write_bytes(decoder, chosen, std::strlen(chosen));
    return CodeMatch::Handled;
}

// The entry that the window selects, or -1: the two-byte entry of the front byte's run whose
// second byte follows, else the run's first entry without a second byte.
int32_t select_entry(const Decoder& decoder, const Window& window) {
    const LookupIndex& index = decoder.table.index;
    const CodeRun& run = index.runs[window.bytes[0]];
    if (run.pair_block >= 0 && !decoder.at_last_byte) {
        int32_t pair = index.pair_entries[(size_t)run.pair_block * 256 + window.bytes[1]];
        if (pair >= 0) return pair;
    }
    return run.single;
}

// A short text is one padded copy; a longer one is taken from the entry itself.
void write_text(Decoder& decoder, int32_t index, const ShortText& short_text) {
    if (short_text.length > 0) {
        decoder.output.write_padded(short_text.text, short_text.length);
        return;
    }
    const std::string& text = decoder.table.entries[(size_t)index].text;
    write_bytes(decoder, text.data(), text.size());
}

bool write_entry(Decoder& decoder, int32_t index, Window& window) {
    const EntryDecode& entry = decoder.table.index.entry_decodes[(size_t)index];
    if (entry.kind & KIND_TEXT) {
        write_text(decoder, index, entry.text);
        decoder.counts.char_count += entry.text.chars;
    }
    if (entry.kind & KIND_PARAM) {
        if (decoder.at_last_byte) return false;
        write_bytes(decoder, "<", 1);
        write_text(decoder, index, entry.text);
        write_bytes(decoder, " ", 1);
        take_look_ahead(decoder, window);
        write_hex_byte(decoder.output, window.bytes[0]);
        write_bytes(decoder, ">", 1);
        // The text's bytes are not counted, but the one-character adjustment of its first
        // byte still applies.
        decoder.counts.char_count -= entry.adjustment;
    }
    if (entry.kind & KIND_TWO_BYTE) take_look_ahead(decoder, window);
    return true;
}

}  // namespace

bool decode_window_in_table(Decoder& decoder, Window& window) {
    if (decoder.table.index.starts_code[window.bytes[0]]) {
        CodeMatch match = match_control_codes(decoder, window);
        if (match != CodeMatch::NoCode) return match == CodeMatch::Handled;
    }
    int32_t taken = select_entry(decoder, window);
    if (taken < 0) return false;
    return write_entry(decoder, taken, window);
}

void write_hex_byte(FileWriter& output, uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    output.write(&digits[byte >> 4], 1);
    output.write(&digits[byte & 0x0F], 1);
}
