/*
 * Decodes a block one position at a time, a position being a front byte and sometimes the byte
 * after it. decode_window reads both, then either writes the front byte's prepared step, when its
 * class says the next byte does not matter, or has match_window decide and writes that match. A
 * look-ahead byte that was not taken is unread, so the next call starts on it. read_position makes
 * the same match but writes and counts nothing.
 */
#include "extract/matcher.h"

#include "table/editable_form.h"
#include "table/lookup.h"

#include <cstring>
#include <string>

namespace {

// Writes the position as the editable form shows it where it stands.
void write_editable(Decoder& decoder, const WindowMatch& match, uint8_t front, uint8_t ahead) {
    EditablePosition position = editable_position(decoder.table, match, front, ahead);
    // Depends on the text written last, which is why the choice falls here and not in
    // editable_position.
    if (position.at_line_start && decoder.line_start) {
        position.text = escaped_bytes(match, front, ahead);
        position.escaped = true;
    }
    if (position.escaped) decoder.counts.escaped_bytes += match.takes_ahead ? 2 : 1;
    decoder.output.write(position.text.data(), position.text.size());
    decoder.line_start = position.text.back() == '\n';
}

// A byte that decodes the same whatever follows it, the block's last too: its step.
void write_single(Decoder& decoder, uint8_t front) {
    const StepTable& steps = decoder.table.steps;
    const Step& step = steps.singles[front];
    uint32_t word = step.word;
    std::string_view text(step.text, word >> STEP_LENGTH_SHIFT);
    // Declared outside the branch because text may view it until the write below.
    std::string tokens;
    if (word & STEP_SLOW) {
        SlowStep slow;
        // A slow step's text field holds a SlowStep record instead of text; its offset and length
        // point into slow_bytes.
        std::memcpy(&slow, step.text, sizeof slow);
        uint32_t flags = slow.length_and_flags;
        text = std::string_view(steps.slow_bytes).substr(slow.offset, flags & SLOW_LENGTH_MASK);
        if ((flags & SLOW_AT_LINE_START) && decoder.line_start) {
            tokens = byte_token(front);
            text = tokens;
        }
        if ((flags & SLOW_ESCAPED) || !tokens.empty()) decoder.counts.escaped_bytes += 1;
        decoder.counts.char_count += (uint32_t)slow.chars;
    } else {
        decoder.counts.char_count += word >> STEP_CHARS_SHIFT & STEP_CHARS_MASK;
        add_to_count(decoder.counts.section_count, word >> STEP_SECTIONS_SHIFT & STEP_SECTIONS_MASK);
        add_to_count(decoder.counts.message_count, word >> STEP_MESSAGES_SHIFT & STEP_MESSAGES_MASK);
    }
    decoder.output.write(text.data(), text.size());
    // An empty text leaves line_start as the previous position set it.
    if (!text.empty()) decoder.line_start = text.back() == '\n';
}

}  // namespace

bool decode_window(Decoder& decoder) {
    if (decoder.bytes_left < 1) return false;
    int front = decoder.image.read_byte();
    if (front < 0) return false;
    decoder.bytes_left -= 1;
    int next = decoder.image.read_byte();
    // With bytes_left 1 on entry it is 0 here, so front is the last byte even if the image still
    // yields another.
    bool at_last_byte = next < 0 || decoder.bytes_left < 1;
    if (!(decoder.table.steps.classes[front] & BYTE_DEPENDS)) {
        write_single(decoder, (uint8_t)front);
        if (next >= 0) decoder.image.unread();
        return !at_last_byte;
    }
    std::optional<uint8_t> ahead;
    if (next >= 0) ahead = (uint8_t)next;
    WindowMatch match = match_window(decoder.table, (uint8_t)front, ahead, at_last_byte);
    uint8_t ahead_byte = (uint8_t)(next < 0 ? 0 : next);
    if (decoder.table.form == ScriptForm::Editable)
        write_editable(decoder, match, (uint8_t)front, ahead_byte);
    else
        write_match(decoder.output, match, decoder.table.unmatched_mode, (uint8_t)front, ahead_byte);
    decoder.counts.char_count += (uint32_t)match.chars;
    add_to_count(decoder.counts.section_count, match.sections);
    add_to_count(decoder.counts.message_count, match.messages);
    // A pair uses two bytes: 2 on entry leaves 0, and the next call then stops at its first check.
    if (match.takes_ahead)
        decoder.bytes_left -= 1;
    else if (next >= 0)
        decoder.image.unread();
    return !at_last_byte;
}

std::optional<PositionRead> read_position(const PreparedTable& table, FileReader& image, int64_t bytes_left) {
    int front = image.read_byte();
    if (front < 0) return std::nullopt;
    int next = image.read_byte();
    // Front is not yet subtracted here, hence 2 where decode_window compares with 1.
    bool at_last_byte = next < 0 || bytes_left < 2;
    std::optional<uint8_t> ahead;
    if (next >= 0) ahead = (uint8_t)next;
    PositionRead read{match_window(table, (uint8_t)front, ahead, at_last_byte), (uint8_t)front,
                      (uint8_t)(next < 0 ? 0 : next)};
    if (!read.match.takes_ahead && next >= 0) image.unread();
    return read;
}
