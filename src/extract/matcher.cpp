#include "extract/matcher.h"

#include "table/editable_form.h"
#include "table/lookup.h"

namespace {

// Writes the position as the editable form shows it where it stands.
void write_editable(Decoder& decoder, const WindowMatch& match, uint8_t front, uint8_t ahead) {
    EditablePosition position = editable_position(decoder.table, match, front, ahead);
    if (position.at_line_start && decoder.line_start) {
        position.text = escaped_bytes(match, front, ahead);
        position.escaped = true;
    }
    if (position.escaped) decoder.counts.escaped_bytes += match.takes_ahead ? 2 : 1;
    decoder.output.write(position.text.data(), position.text.size());
    decoder.line_start = position.text.back() == '\n';
}

}  // namespace

bool decode_window(Decoder& decoder) {
    if (decoder.bytes_left < 1) return false;
    int front = decoder.image.read_byte();
    if (front < 0) return false;
    decoder.bytes_left -= 1;
    int next = decoder.image.read_byte();
    bool at_last_byte = next < 0 || decoder.bytes_left < 1;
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
    if (match.takes_ahead)
        decoder.bytes_left -= 1;
    else if (next >= 0)
        decoder.image.unread();
    return !at_last_byte;
}
